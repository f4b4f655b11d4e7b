// Load → edit → save → load → save, the edits being those the windows make: register a
// new entry after the last, change or erase an entry, set a check mark. Whatever the
// file and the edits, the file the program writes must read back and write back the same
// bytes (entries moved up ahead of free records where an edit freed one in the middle),
// and the entries read back must be the ones written.

#include "common.h"
#include "todofile.h"

#include <fuzzer/FuzzedDataProvider.h>

using namespace kirimo;

namespace {

QString TextFrom(FuzzedDataProvider& in, size_t maxBytes) {
  const std::string bytes = in.ConsumeRandomLengthString(maxBytes);
  if (in.ConsumeBool()) return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
  QString text;  // raw UTF-16 units, lone surrogates included
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    text += QChar(char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
  return text;
}

void Edit(FuzzedDataProvider& in, TodoTable& table) {
  const int edits = in.ConsumeIntegralInRange(0, 6);
  for (int e = 0; e < edits && in.remaining_bytes() > 0; ++e) {
    const int n = table.CountInUse();
    switch (in.ConsumeIntegralInRange(0, 2)) {
      case 0: {  // register or change slot k ≤ n (the new-entry row is n; row 101 never opens)
        const int k = in.ConsumeIntegralInRange(0, qMin(n, kSlotCount - 1));
        const QString title = TextFrom(in, 40);
        const QString contents = TextFrom(in, 300);
        const double due =
            in.ConsumeBool() ? double(in.ConsumeIntegralInRange(-109205, 2958465)) : in.ConsumeFloatingPoint<double>();
        StoreSlot(table, k, title, contents, due, in.ConsumeIntegral<qint16>(), in.ConsumeIntegral<qint16>());
        break;
      }
      case 1: EraseSlot(table, in.ConsumeIntegralInRange(0, qMin(n, kSlotCount - 1))); break;
      default:
        if (n > 0) SetCheck(table, in.ConsumeIntegralInRange(0, n - 1), in.ConsumeIntegralInRange<qint16>(0, 2));
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string file = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<size_t>(0, 40000));
  TodoTable table;
  const QByteArray trailing = DecodeTodo(QByteArrayView(file.data(), qsizetype(file.size())), table);
  Edit(in, table);

  const QByteArray written = EncodeTodo(table, trailing);
  TodoTable read;
  const QByteArray trailingRead = DecodeTodo(written, read);
  fuzz::Check(trailingRead == trailing, "bytes past record 101 survive");
  const QByteArray rewritten = EncodeTodo(read, trailingRead);
  fuzz::Check(rewritten == fuzz::Expected(written), "the written file reads and writes back the same bytes");

  // Nothing is lost: the entries read back are the table's entries, in order, with the
  // same date, priority and check.
  int written_entries = 0;
  for (int k = 0; k < kSlotCount; ++k) {
    const TodoItem& item = Slot(table, k);
    if (!item.InUse()) continue;
    const TodoItem& back = Slot(read, written_entries++);
    fuzz::Check(std::memcmp(&back.DueDate, &item.DueDate, sizeof item.DueDate) == 0, "due date kept");
    fuzz::Check(back.Priority == item.Priority && back.Check == item.Check, "priority and check kept");
  }
  fuzz::Check(read.CountInUse() == written_entries, "every entry written is read back");

  // A second round changes nothing at all.
  TodoTable third;
  fuzz::Check(EncodeTodo(third, DecodeTodo(rewritten, third)) == rewritten, "a second round changes nothing");
  return 0;
}
