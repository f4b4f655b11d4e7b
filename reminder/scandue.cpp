#include "scandue.h"

#include "oadate.h"

#include <cmath>

namespace kirimo {

bool IsDue(const TodoItem& item, const QDate& today) {
  if (item.Check != 0 || !std::isfinite(item.DueDate)) return false;
  return OaFromDate(today) >= item.DueDate;
}

int ScanDueEntries(TodoListModel& entries, const QDate& today, const ShowDueEntry& show) {
  int shown = 0;
  const int count = entries.EntryCount();  // the first free slot ends the entries
  for (int i = 0; i < count; ++i) {
    const TodoItem& item = Slot(entries.Table(), i);
    if (!IsDue(item, today)) continue;
    entries.Mark(i, 1);  // marked before it is shown, so it is announced once
    ++shown;
    if (show) show(i, item);
  }
  return shown;
}

}  // namespace kirimo
