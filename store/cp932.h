#pragma once
// Code page 932, the encoding of the texts in the entry file, and which texts the file
// can therefore store. The rules both platforms share are in cp932_text.h and
// cp932.cpp; the converter for the double-byte characters comes from the platform's
// backend, chosen in CMake: cp932_icu.cpp (Qt's ICU-backed "windows-31j", everywhere
// but Windows) and cp932_win.cpp (the system's code page 932). The two backends write
// and read the same bytes.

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

// ---- what the entry file can store -------------------------------------------------
// Each call makes one converter. Without a converter nothing is storable.

// text with each look-alike that input methods and other programs produce but code page
// 932 has no form for (the wave dash, the minus sign, the yen sign, …) replaced by the
// character the file holds in its place (the full-width tilde, hyphen-minus, yen sign,
// …), and every other character without a form left out; *dropped tells whether any
// was left out.
QString StorableText(QStringView text, bool* dropped = nullptr);

// The number of code points of text that the entry file would not give back unchanged.
int UnstorableCount(QStringView text);

}  // namespace kirimo
