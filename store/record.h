#pragma once
// One 300-byte record of the entry file, little-endian:
//   0   32 bytes  Title     code page 932, space-padded
//   32  256 bytes Contains  code page 932, space-padded
//   288 8 bytes   DueDate   IEEE 754 double (date value)
//   296 2 bytes   Priority  signed 16-bit
//   298 2 bytes   Check     signed 16-bit

#include "cp932.h"
#include "todo.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace kirimo {

constexpr int kRecordSize = 300;
constexpr int kTitleOffset = 0;
constexpr int kTitleBytes = 32;
constexpr int kContainsOffset = 32;
constexpr int kContainsBytes = 256;
constexpr int kDueDateOffset = 288;
constexpr int kPriorityOffset = 296;
constexpr int kCheckOffset = 298;

// The functions taking a Cp932 use that converter, made once per file operation.

// The code page 932 bytes of text written into a field of `size` bytes: cut at the
// field size (a double-byte character that would straddle the end is left out) and
// filled up with spaces.
void EncodeText(Cp932& cp, const QString& text, char* field, int size);

// The characters of a field of `size` bytes padded with spaces to `width` characters.
// Zero bytes decode to NUL characters.
QString DecodeText(Cp932& cp, QByteArrayView field, int width);

// Writes item as 300 bytes at out. Texts equal to those the item's origin decoded to are
// copied from the origin's record bytes instead of being converted again.
void EncodeRecord(Cp932& cp, const TodoItem& item, char* out);
// The same through a converter made for the one record.
QByteArray EncodeRecord(const TodoItem& item);

// Reads 300 bytes; a shorter view is taken as if filled up with zero bytes. The item's
// origin holds the 300 bytes and the texts they decoded to.
TodoItem DecodeRecord(Cp932& cp, QByteArrayView record);

}  // namespace kirimo
