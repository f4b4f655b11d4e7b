// Code page 932 by the system's converter (MultiByteToWideChar, WideCharToMultiByte), there
// on every Windows whatever its locale: nothing leans on the ANSI code page. It converts
// the double-byte characters; cp932_text.h does the rest, as on Linux.

#include "cp932.h"
#include "cp932_text.h"

#include <qt_windows.h>

#include <limits>

namespace kirimo {

namespace {

constexpr UINT kCodePage = 932;
constexpr int kMaxRun = std::numeric_limits<int>::max() / 4;

// One character's bytes that form no character give U+FFFD.
QString DecodePairs(QByteArrayView pairs) {
  auto strict = [](const char* bytes, int size, QString* out) {
    const int length = MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, bytes, size, nullptr, 0);
    if (length <= 0) return false;
    out->resize(length);
    return MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, bytes, size, reinterpret_cast<wchar_t*>(out->data()),
                               length) == length;
  };
  QString text;
  if (pairs.size() <= kMaxRun && strict(pairs.data(), int(pairs.size()), &text)) return text;
  text.clear();
  QString one;
  for (qsizetype i = 0; i + 1 < pairs.size(); i += 2)
    text += strict(pairs.data() + i, 2, &one) ? one : QString(QChar::ReplacementCharacter);
  return text;
}

// No best-fit look-alikes (U+00A5 is not written as a backslash, U+301C not as U+FF5E):
// a character without a form of its own is reported through the used-default flag.
bool EncodeRun(QStringView text, QByteArray* out) {
  out->clear();
  if (text.size() > kMaxRun) return false;
  const auto* wide = reinterpret_cast<const wchar_t*>(text.utf16());
  const int size = int(text.size());
  BOOL usedDefault = FALSE;
  const int length = WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, wide, size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return false;
  out->resize(length);
  if (WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, wide, size, out->data(), length, nullptr, &usedDefault) !=
      length)
    return false;
  return !usedDefault;
}

}  // namespace

struct Cp932::Impl {
  bool valid = false;
};

Cp932::Cp932() : impl_(std::make_unique<Impl>()) {
  CPINFO info;
  impl_->valid = IsValidCodePage(kCodePage) && GetCPInfo(kCodePage, &info) && info.MaxCharSize == 2;
}

Cp932::~Cp932() = default;

bool Cp932::isValid() const { return impl_->valid; }

bool Cp932::encode(QStringView text, QByteArray* out) {
  if (!impl_->valid) {
    if (out) out->clear();
    return false;
  }
  return cp932::Encode(text, out, EncodeRun, DecodePairs);
}

QString Cp932::decode(QByteArrayView bytes) {
  if (!impl_->valid) return QString();
  return cp932::Decode(bytes, DecodePairs);
}

}  // namespace kirimo
