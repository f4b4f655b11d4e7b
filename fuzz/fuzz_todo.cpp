// The whole entry file as bytes: any bytes decode into a table whose entries run from
// slot 0, and encoding the unchanged table gives back every record's bytes (the entries
// first, in file order) and the bytes past record 101.

#include "common.h"
#include "items.h"
#include "todofile.h"

using namespace kirimo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
  TodoTable table;
  const QByteArray trailing = DecodeTodo(input, table);
  fuzz::Check(trailing == (input.size() > fuzz::kFile ? input.sliced(fuzz::kFile) : QByteArrayView()),
              "bytes past record 101 are handed back");

  int entries = 0;
  for (int r = 0; r < fuzz::kRecords; ++r) entries += fuzz::IsEntry(fuzz::RecordOf(input, r));
  const int n = table.CountInUse();
  fuzz::Check(n == entries, "every entry record is in the table");
  for (int k = n; k < kSlotCount; ++k) fuzz::Check(!Slot(table, k).InUse(), "entries run from slot 0");

  const QByteArray out = EncodeTodo(table, trailing);
  fuzz::Check(out == fuzz::Expected(input), "an unchanged table is written back byte for byte");

  TodoTable again;
  const QByteArray trailing2 = DecodeTodo(out, again);
  fuzz::Check(EncodeTodo(again, trailing2) == out, "a file the program wrote reads and writes back the same bytes");
  for (int k = 0; k < kSlotCount; ++k)
    fuzz::Check(fixture::SameItem(Slot(table, k), Slot(again, k)), "the written file reads back to the same table");
  return 0;
}
