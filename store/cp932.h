#pragma once
// Code page 932, the encoding of the entry file's texts, and which texts it can store. The
// shared rules are in cp932_text.h and cp932.cpp; the double-byte characters come from the
// platform's converter, chosen in CMake: cp932_icu.cpp (Qt's ICU "windows-31j", all but
// Windows) or cp932_win.cpp (Windows' code page 932). Both write and read the same bytes.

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

  // The bytes of text (`out` may be null). False when some character has no code page 932
  // form (no best-fit substitute): it is written as '?' (and nothing without a converter).
  bool encode(QStringView text, QByteArray* out);

  // The characters of bytes: U+FFFD for bytes that form none, nothing for a lead byte at the end.
  QString decode(QByteArrayView bytes);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// What the entry file can store: each call makes one converter; without one nothing is storable.

// text with each look-alike that code page 932 has no form for (the wave dash, the minus
// sign, the yen sign, …) replaced by the one the file holds (full-width tilde, hyphen-minus,
// yen sign, …), and any other character without a form left out (*dropped then true).
QString StorableText(QStringView text, bool* dropped = nullptr);

// The number of code points of text that the entry file would not give back unchanged.
int UnstorableCount(QStringView text);

}  // namespace kirimo
