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
bool AllBytes(QByteArrayView bytes, char c) {
  static const QByteArray zeros(kRecordSize, '\0'), spaces(kRecordSize, ' ');
  const QByteArray& same = c == '\0' ? zeros : spaces;
  Q_ASSERT(c == '\0' || c == ' ');
  return bytes.size() <= same.size() && std::memcmp(bytes.data(), same.constData(), size_t(bytes.size())) == 0;
}

// A free slot's record as it is nearly always found: zero bytes, one copy shared.
const QByteArray& ZeroRecord() {
  static const QByteArray record(kRecordSize, '\0');
  return record;
}
}  // namespace

QString DecodeText(Cp932& cp, QByteArrayView field, int width) {
  // A free slot's zero bytes and an empty text's spaces come back in nearly every record:
  // their texts are made once and shared.
  const bool fieldWide = field.size() == width && (width == kTitleWidth || width == kContainsWidth);
  if (fieldWide && AllBytes(field, '\0')) return width == kTitleWidth ? FreeTitle() : FreeContains();
  if (fieldWide && AllBytes(field, ' ')) {
    static const QString spaces[] = {QString(kTitleWidth, u' '), QString(kContainsWidth, u' ')};
    return spaces[width == kContainsWidth];
  }
  return FixedWidth(cp.decode(field), width);
}

void EncodeRecord(Cp932& cp, const TodoItem& item, char* out) {
  const TodoItem::Origin& origin = item.origin;
  const bool fromOrigin = origin.record.size() == kRecordSize;
  if (fromOrigin && item.Title == origin.title)
    std::memcpy(out + kTitleOffset, origin.record.constData() + kTitleOffset, kTitleBytes);
  else
    EncodeText(cp, item.Title, out + kTitleOffset, kTitleBytes);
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
  return TodoItem{title,
                  contains,
                  qFromLittleEndian<double>(buffer + kDueDateOffset),
                  qFromLittleEndian<qint16>(buffer + kPriorityOffset),
                  qFromLittleEndian<qint16>(buffer + kCheckOffset),
                  {AllBytes(QByteArrayView(buffer, kRecordSize), '\0') ? ZeroRecord() : QByteArray(buffer, kRecordSize),
                   title, contains}};
}

}  // namespace kirimo
