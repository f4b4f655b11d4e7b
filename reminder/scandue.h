#pragma once
// The scan for entries fallen due, at start and whenever the date changes. It only decides
// and marks; showing an entry is the caller's, so the rules run without a dialog.

#include "todo.h"
#include "todolistmodel.h"

#include <QDate>
#include <functional>

namespace kirimo {

// True when the entry is not reminded yet (Check 0) and `today` at 00:00 has reached its
// due date: the due day itself when that is at midnight, else the day after. Never for a
// due date that is not finite.
bool IsDue(const TodoItem& item, const QDate& today);

// Shows one entry and returns when it has been dismissed.
using ShowDueEntry = std::function<void(int slot, const TodoItem& item)>;

// Walks the entries from slot 0 and stops at the first free slot. Each due entry is
// marked as reminded (Check 1) through the list model and then handed to `show`, in slot
// order, the next only after `show` has returned. Returns the number of entries shown.
int ScanDueEntries(TodoListModel& entries, const QDate& today, const ShowDueEntry& show);

}  // namespace kirimo
