// Code page 932 by Qt's ICU "windows-31j" converter, for the double-byte characters only
// (cp932_text.h does the rest): ICU's single bytes differ from Windows' (it swaps the
// control bytes 0x1A, 0x1C and 0x7F, and reads a lead byte before a byte that cannot follow
// it as U+001A). The converters live in Impl, which never moves: Qt 6.4's ICU converters
// count errors through a pointer to where they were made (not relied on: the round trip is).

#include "cp932.h"
#include "cp932_text.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace kirimo {

struct Cp932::Impl {
  QStringEncoder encoder{"windows-31j", QStringConverter::Flag::Stateless};
  QStringDecoder decoder{"windows-31j", QStringConverter::Flag::Stateless};

  QString decodePairs(QByteArrayView pairs) { return decoder.decode(pairs); }
  bool encodeRun(QStringView text, QByteArray* out) {
    *out = encoder.encode(text);
    return true;  // decided by the round trip
  }
};

Cp932::Cp932() : impl_(std::make_unique<Impl>()) {}
Cp932::~Cp932() = default;

bool Cp932::isValid() const { return impl_->encoder.isValid() && impl_->decoder.isValid(); }

bool Cp932::encode(QStringView text, QByteArray* out) {
  if (!isValid()) {
    if (out) out->clear();
    return false;
  }
  Impl& d = *impl_;
  return cp932::Encode(
      text, out, [&d](QStringView run, QByteArray* bytes) { return d.encodeRun(run, bytes); },
      [&d](QByteArrayView pairs) { return d.decodePairs(pairs); });
}

QString Cp932::decode(QByteArrayView bytes) {
  if (!isValid()) return QString();
  Impl& d = *impl_;
  return cp932::Decode(bytes, [&d](QByteArrayView pairs) { return d.decodePairs(pairs); });
}

}  // namespace kirimo
