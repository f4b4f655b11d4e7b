#pragma once
// Code page 932, the encoding of the texts in the entry file. Each platform supplies
// its own converter in a backend of its own: cp932_icu.cpp (Qt's ICU-backed
// "windows-31j") and cp932_win.cpp (the system's code page 932).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <memory>

namespace kirimo {

// Conversion between characters and code page 932, one field at a time. Stateless:
// a lead byte at the end of one field never pairs with the next field's first byte.
class Cp932 {
 public:
  Cp932();
  ~Cp932();
  Cp932(const Cp932&) = delete;
  Cp932& operator=(const Cp932&) = delete;

  bool isValid() const;  // false when this platform has no converter

  // The bytes of text. False when some character has no code page 932 form (no silent
  // or best-fit substitute); *out then holds what the converter wrote anyway.
  bool encode(QStringView text, QByteArray* out);

  // The characters of bytes. Bytes that form no character become U+FFFD, or nothing
  // for a lead byte cut off by the end of bytes.
  QString decode(QByteArrayView bytes);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kirimo
