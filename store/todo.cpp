/*
 * Edits the fixed table of entries and supplies the values of a new one. A due date of 0 marks a
 * slot free, so storing 0 in the middle of the list ends the run that CountInUse counts there.
 */
#include "todo.h"

#include "oadate.h"

#include <algorithm>

namespace kirimo {

namespace {
bool ValidSlot(int k) { return k >= 0 && k < kSlotCount; }
}  // namespace

QString FixedWidth(const QString& text, int width) {
  if (text.size() >= width) return text.left(width);
  return text + QString(width - text.size(), QLatin1Char(' '));
}

int TodoTable::CountInUse() const {
  int n = 0;
  while (n < kSlotCount && entries[size_t(n)].InUse()) ++n;
  return n;
}

TodoItem NewEntryDefaults(const QDate& today) {
  TodoItem item;
  item.Title = QString();
  item.Contains = QString();
  // An invalid date gives 0 here, which would make the entry count as free.
  item.DueDate = OaFromDate(today);
  item.Priority = 5;
  item.Check = 0;
  return item;
}

bool IsTitleAcceptable(const QString& title) { return !title.isEmpty() && title != kTitlePlaceholder; }

bool StoreSlot(TodoTable& table, int k, const QString& title, const QString& contents, double due, qint16 priority,
               qint16 check) {
  if (!ValidSlot(k)) return false;
  TodoItem& slot = table.entries[size_t(k)];
  slot.Title = FixedWidth(title, kTitleWidth);
  slot.Contains = FixedWidth(contents, kContainsWidth);
  slot.DueDate = due;
  slot.Priority = priority;
  slot.Check = check;
  return true;
}

bool EraseSlot(TodoTable& table, int k) {
  if (!ValidSlot(k)) return false;
  // For k = 100 the range is empty and only the reset below acts.
  std::move(table.entries.begin() + k + 1, table.entries.end(), table.entries.begin() + k);
  // Moving leaves the old due date in the last slot, so without this it would still count as in
  // use.
  table.entries[kSlotCount - 1] = TodoItem();
  return true;
}

const TodoItem& Slot(const TodoTable& table, int k) {
  Q_ASSERT(ValidSlot(k));
  // Where asserts are compiled out, the index is clamped: -1 reads slot 0, 101 reads slot 100.
  return table.entries[size_t(qBound(0, k, kSlotCount - 1))];
}

bool SetCheck(TodoTable& table, int k, qint16 value) {
  if (!ValidSlot(k)) return false;
  table.entries[size_t(k)].Check = value;
  return true;
}

}  // namespace kirimo
