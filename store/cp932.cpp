#include "cp932.h"

#include <utility>

namespace kirimo {
namespace {

constexpr std::pair<char16_t, char16_t> kLookalikes[] = {
    {u'\u301C', u'\uFF5E'},  // wave dash → full-width tilde
    {u'\u2016', u'\u2225'},  // double vertical line → parallel to
    {u'\u2212', u'\uFF0D'},  // minus sign → full-width hyphen-minus
    {u'\u2014', u'\u2015'},  // em dash → horizontal bar
    {u'\u00A2', u'\uFFE0'},  // cent sign → full-width cent sign
    {u'\u00A3', u'\uFFE1'},  // pound sign → full-width pound sign
    {u'\u00A5', u'\uFFE5'},  // yen sign → full-width yen sign
    {u'\u00AC', u'\uFFE2'},  // not sign → full-width not sign
    {u'\u00A0', u' '},       // no-break space → space
};

// A surrogate pair stays together; a lone surrogate is a code point of its own.
template <typename F>
void ForEachCodePoint(QStringView text, F f) {
  for (qsizetype i = 0; i < text.size();) {
    const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
    f(text.sliced(i, length));
    i += length;
  }
}

}  // namespace

// encode() is true only when every run it converts decodes back to itself, so a text it
// accepts comes back unchanged.
QString StorableText(QStringView text, bool* dropped) {
  if (dropped) *dropped = false;
  Cp932 cp;
  if (cp.encode(text, nullptr)) return text.toString();
  QString result;
  result.reserve(text.size());
  ForEachCodePoint(text, [&](QStringView c) {
    QChar replaced;
    for (const auto& [from, to] : kLookalikes)
      if (c.size() == 1 && c[0] == QChar(from)) replaced = QChar(to);
    if (!replaced.isNull()) c = QStringView(&replaced, 1);
    if (cp.encode(c, nullptr))
      result += c;
    else if (dropped)
      *dropped = true;
  });
  return result;
}

int UnstorableCount(QStringView text) {
  Cp932 cp;
  if (cp.encode(text, nullptr)) return 0;
  int count = 0;
  ForEachCodePoint(text, [&](QStringView c) { count += cp.encode(c, nullptr) ? 0 : 1; });
  return count;
}

}  // namespace kirimo
