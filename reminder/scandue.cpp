#include "scandue.h"

#include "oadate.h"

#include <cmath>

namespace kirimo {

bool IsDue(const TodoItem& item, const QDate& today) {
  if (item.Check != 0 || !std::isfinite(item.DueDate)) return false;
  return OaFromDate(today) >= item.DueDate;
}

int ScanDueEntries(TodoTable& table, const QDate& today, const ShowDueEntry& show) {
  int shown = 0;
  for (int i = 0; i < kSlotCount; ++i) {
    const TodoItem& item = Slot(table, i);
    if (!item.InUse()) break;  // the first free slot ends the entries
    if (!IsDue(item, today)) continue;
    SetCheck(table, i, 1);  // marked before it is shown, so it is announced once
    ++shown;
    if (show) show(i, item);
  }
  return shown;
}

}  // namespace kirimo
