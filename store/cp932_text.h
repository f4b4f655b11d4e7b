#pragma once
// What both code page 932 backends share, so both platforms read and write the same bytes:
// the single bytes (ASCII as itself, 0x5C a backslash, 0x7E a tilde; half-width katakana),
// how bytes are cut into characters, which form none, and the round trip that decides
// whether a text has a form. The backend converts only runs of double-byte characters.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace kirimo::cp932 {

inline bool IsLeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
inline bool IsTrailByte(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }
inline bool IsKatakanaByte(unsigned char b) { return b >= 0xA1 && b <= 0xDF; }
inline bool IsKatakana(char16_t c) { return c >= 0xFF61 && c <= 0xFF9F; }

// The characters of bytes; decodePairs converts a run of lead + trail byte pairs, U+FFFD for
// a pair that is none. A lead byte before one that cannot follow it is U+FFFD alone, one cut
// off by the end nothing; 0x80, 0xA0 and 0xFD-0xFF are U+FFFD.
template <typename DecodePairs>
QString Decode(QByteArrayView bytes, DecodePairs decodePairs) {
  QString text;
  text.reserve(bytes.size());
  qsizetype i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      // A run of single bytes at once: the padding of every field is spaces.
      const qsizetype start = i;
      while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
      text += QLatin1String(bytes.data() + start, i - start);
    } else if (IsKatakanaByte(b)) {
      text += QChar(char16_t(0xFF61 + (b - 0xA1)));
      ++i;
    } else if (IsLeadByte(b)) {
      const qsizetype start = i;
      while (i + 1 < bytes.size() && IsLeadByte(static_cast<unsigned char>(bytes[i])) &&
             IsTrailByte(static_cast<unsigned char>(bytes[i + 1])))
        i += 2;
      if (i > start) {
        text += decodePairs(bytes.sliced(start, i - start));
      } else if (i + 1 >= bytes.size()) {
        ++i;  // cut off by the end
      } else {
        text += QChar::ReplacementCharacter;
        ++i;
      }
    } else {
      text += QChar::ReplacementCharacter;
      ++i;
    }
  }
  return text;
}

// The bytes of text, '?' for a character without a form (as Windows writes it), false when
// there is one. encodeRun converts a run of other characters and says whether each had a
// form; a form that does not decode back to the same character (a look-alike) is none.
template <typename EncodeRun, typename DecodePairs>
bool Encode(QStringView text, QByteArray* out, EncodeRun encodeRun, DecodePairs decodePairs) {
  QByteArray bytes;
  bytes.reserve(text.size() * 2);
  bool holdable = true;
  QByteArray run;
  auto convertRun = [&](QStringView chars) {
    if (chars.isEmpty()) return;
    if (encodeRun(chars, &run) && Decode(run, decodePairs) == chars) {
      bytes += run;
      return;
    }
    holdable = false;
    // One code point at a time, to write '?' for just the ones without a form.
    for (qsizetype k = 0; k < chars.size();) {
      qsizetype length = 1;
      if (chars[k].isHighSurrogate() && k + 1 < chars.size() && chars[k + 1].isLowSurrogate()) length = 2;
      const QStringView one = chars.sliced(k, length);
      if (one[0] != QChar::ReplacementCharacter && encodeRun(one, &run) && Decode(run, decodePairs) == one)
        bytes += run;
      else
        bytes += '?';
      k += length;
    }
  };
  qsizetype runStart = 0;
  for (qsizetype k = 0; k < text.size(); ++k) {
    const char16_t c = text[k].unicode();
    const bool single = c < 0x80 || IsKatakana(c);
    const bool refused = c == QChar::ReplacementCharacter;
    if (!single && !refused) continue;
    convertRun(text.sliced(runStart, k - runStart));
    runStart = k + 1;
    if (refused) {
      holdable = false;
      bytes += '?';
    } else {
      bytes += c < 0x80 ? char(c) : char(0xA1 + (c - 0xFF61));
    }
  }
  convertRun(text.sliced(runStart));
  if (out) *out = std::move(bytes);
  return holdable;
}

}  // namespace kirimo::cp932
