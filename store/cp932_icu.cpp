// Code page 932 through Qt's ICU-backed "windows-31j" converter.

#include "cp932.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace kirimo {

struct Cp932::Impl {
  QStringEncoder encoder{"windows-31j", QStringConverter::Flag::Stateless};
  QStringDecoder decoder{"windows-31j", QStringConverter::Flag::Stateless};
};

Cp932::Cp932() : impl_(std::make_unique<Impl>()) {}
Cp932::~Cp932() = default;

bool Cp932::isValid() const { return impl_->encoder.isValid() && impl_->decoder.isValid(); }

bool Cp932::encode(QStringView text, QByteArray* out) {
  // The converter's error flag, once set, stays set (resetting the state does not clear
  // it for ICU's converters), so a converter that has refused a text is replaced.
  if (impl_->encoder.hasError())
    impl_->encoder = QStringEncoder("windows-31j", QStringConverter::Flag::Stateless);
  QByteArray bytes = impl_->encoder.encode(text);
  const bool ok = !impl_->encoder.hasError();
  if (out) *out = std::move(bytes);
  return ok;
}

QString Cp932::decode(QByteArrayView bytes) {
  return impl_->decoder.decode(bytes);
}

bool Cp932::canEncode(QStringView text) { return encode(text, nullptr); }

}  // namespace kirimo
