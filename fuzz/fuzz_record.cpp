// One 300-byte record of the entry file: any bytes decode to fixed-width texts, an
// unchanged record is written back byte for byte, and a record the program wrote reads
// back to the same bytes.

#include "common.h"
#include "items.h"
#include "oadate.h"
#include "record.h"

using namespace kirimo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Cp932 cp;
  const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
  const QByteArray record = fuzz::RecordOf(input, 0);

  TodoItem item = DecodeRecord(cp, input);
  fuzz::Check(item.Title.size() == kTitleWidth, "title width");
  fuzz::Check(item.Contains.size() == kContainsWidth, "body width");
  fuzz::Check(fixture::SameItem(item, DecodeRecord(cp, record)), "a short record reads as if filled up with zeros");

  // Unchanged texts go back as the bytes they came from.
  fuzz::Check(item.origin.record == record, "the item keeps the bytes it was read from");
  QByteArray back(kRecordSize, 'X');
  EncodeRecord(cp, item, back.data());
  fuzz::Check(back == record, "an unchanged record is written back byte for byte");

  // Converted afresh (as after an edit), the record reads back to the same bytes.
  TodoItem edited = item;
  edited.origin = {};
  QByteArray fresh(kRecordSize, 'X');
  EncodeRecord(cp, edited, fresh.data());
  TodoItem again = DecodeRecord(cp, fresh);
  again.origin = {};
  QByteArray fresh2(kRecordSize, 'X');
  EncodeRecord(cp, again, fresh2.data());
  fuzz::Check(fresh2 == fresh, "a record the program wrote reads and writes back the same bytes");
  fuzz::Check(std::memcmp(fresh.constData() + kDueDateOffset, record.constData() + kDueDateOffset, 12) == 0,
              "date, priority and check are written back unchanged");

  // The date as the windows show it: unshowable values are refused, showable ones land
  // inside the range.
  OaDateTime shown = OaToDateTime(item.DueDate);
  if (shown.isValid())
    fuzz::Check(shown.date.year() >= 1601 && shown.date.year() <= 9999, "shown date inside 1601 … 9999");
  else
    fuzz::Check(!OaIsShowable(item.DueDate) || !shown.date.isValid(), "showable date refused");
  return 0;
}
