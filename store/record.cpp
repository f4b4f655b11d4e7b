#include "record.h"

#include "cp932_text.h"

#include <QtEndian>
#include <cstring>

namespace kirimo {

void EncodeText(Cp932& cp, const QString& text, char* field, int size) {
  QByteArray bytes;
  // A character without a code page 932 form comes out as '?', as Windows writes it (the
  // entry dialog keeps such characters out).
  cp.encode(text, &bytes);
  // Steps by whole characters: with 31 of 32 bytes used, a lead byte ends the loop and the last
  // byte becomes a space.
  int used = 0;
  while (used < bytes.size()) {
    int length = cp932::IsLeadByte(static_cast<unsigned char>(bytes[used])) ? 2 : 1;
    if (used + length > size || used + length > bytes.size()) break;
    used += length;
  }
  if (used > 0) std::memcpy(field, bytes.constData(), size_t(used));
  std::memset(field + used, ' ', size_t(size - used));
}

namespace {
// A free slot's record as it is nearly always found: zero bytes, one copy shared.
const QByteArray& ZeroRecord() {
  static const QByteArray record(kRecordSize, '\0');
  return record;
}

const QByteArray& Spaces() {
  static const QByteArray spaces(kRecordSize, ' ');
  return spaces;
}

// Whether bytes (a record or a part of one) are the filler's first bytes.
bool AllOf(QByteArrayView bytes, const QByteArray& filler) {
  return bytes.size() <= filler.size() && std::memcmp(bytes.data(), filler.constData(), size_t(bytes.size())) == 0;
}
}  // namespace

QString DecodeText(Cp932& cp, QByteArrayView field, int width) {
  // A free slot's zero bytes and an empty text's spaces come back in nearly every record:
  // their texts are made once and shared.
  const bool fieldWide = field.size() == width && (width == kTitleWidth || width == kContainsWidth);
  if (fieldWide && AllOf(field, ZeroRecord())) return width == kTitleWidth ? FreeTitle() : FreeContains();
  if (fieldWide && AllOf(field, Spaces())) {
    static const QString spaces[] = {QString(kTitleWidth, u' '), QString(kContainsWidth, u' ')};
    return spaces[width == kContainsWidth];
  }
  return FixedWidth(cp.decode(field), width);
}

void EncodeRecord(Cp932& cp, const TodoItem& item, char* out) {
  const TodoItem::Origin& origin = item.origin;
  // An entry that never came from the file has an empty record; the size test keeps the copies
  // below from reading past it.
  const bool fromOrigin = origin.record.size() == kRecordSize;
  if (fromOrigin && item.Title == origin.title)
    std::memcpy(out + kTitleOffset, origin.record.constData() + kTitleOffset, kTitleBytes);
  else
    EncodeText(cp, item.Title, out + kTitleOffset, kTitleBytes);
  // Tested apart from the title, so editing one text leaves the other's bytes alone.
  if (fromOrigin && item.Contains == origin.contains)
    std::memcpy(out + kContainsOffset, origin.record.constData() + kContainsOffset, kContainsBytes);
  else
    EncodeText(cp, item.Contains, out + kContainsOffset, kContainsBytes);
  qToLittleEndian(item.DueDate, out + kDueDateOffset);
  qToLittleEndian(item.Priority, out + kPriorityOffset);
  qToLittleEndian(item.Check, out + kCheckOffset);
}

QByteArray EncodeRecord(const TodoItem& item) {
  Cp932 cp;
  QByteArray out(kRecordSize, '\0');
  EncodeRecord(cp, item, out.data());
  return out;
}

TodoItem DecodeRecord(Cp932& cp, QByteArrayView record) {
  char buffer[kRecordSize] = {};
  if (!record.isEmpty()) std::memcpy(buffer, record.data(), size_t(qMin<qsizetype>(record.size(), kRecordSize)));
  // Every field given, so the empty default texts are never made only to be replaced.
  const QString title = DecodeText(cp, QByteArrayView(buffer + kTitleOffset, kTitleBytes), kTitleWidth);
  const QString contains = DecodeText(cp, QByteArrayView(buffer + kContainsOffset, kContainsBytes), kContainsWidth);
  return TodoItem{
      title,
      contains,
      qFromLittleEndian<double>(buffer + kDueDateOffset),
      qFromLittleEndian<qint16>(buffer + kPriorityOffset),
      qFromLittleEndian<qint16>(buffer + kCheckOffset),
      {AllOf(QByteArrayView(buffer, kRecordSize), ZeroRecord()) ? ZeroRecord() : QByteArray(buffer, kRecordSize), title,
       contains}};
}

}  // namespace kirimo
