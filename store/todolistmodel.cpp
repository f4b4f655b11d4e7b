#include "todolistmodel.h"

#include "cp932.h"
#include "record.h"

#include <algorithm>
#include <vector>

namespace kirimo {

TodoListModel::TodoListModel(TodoTable& table, QObject* parent) : QAbstractListModel(parent), table_(table) {}

int TodoListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : EntryCount() + 1; }

QVariant TodoListModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
  const int row = index.row();
  return IsNewEntryRow(row) ? kNewEntryRowText : Slot(table_, row).Title;
}

bool TodoListModel::Store(int row, const TodoItem& item) {
  if (!CanOpen(row)) return false;
  const bool append = IsNewEntryRow(row);
  if (append) beginInsertRows(QModelIndex(), row, row);
  StoreSlot(table_, row, item.Title, item.Contains, item.DueDate, item.Priority, item.Check);
  if (append) {
    endInsertRows();
  } else {
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed);
  }
  return true;
}

bool TodoListModel::Erase(int row) {
  if (!CanOpen(row)) return false;
  if (IsNewEntryRow(row)) return EraseSlot(table_, row);
  beginRemoveRows(QModelIndex(), row, row);
  EraseSlot(table_, row);
  endRemoveRows();
  return true;
}

void TodoListModel::Replace(const TodoTable& table) {
  // The entries both tables have, in the same order, stay; between them the old rows change
  // in place, and what is left over is removed or inserted.
  if (table_.CountInUse() == 0) {  // nothing shown yet (the start): the rows come in at once
    if (const int added = table.CountInUse(); added > 0) {
      beginInsertRows(QModelIndex(), 0, added - 1);
      table_ = table;
      endInsertRows();
    } else {
      table_ = table;
    }
    return;
  }
  Cp932 cp;
  auto encoded = [&cp](const TodoTable& t) {
    std::vector<QByteArray> records;
    for (int i = 0, n = t.CountInUse(); i < n; ++i) {
      QByteArray record(kRecordSize, '\0');
      EncodeRecord(cp, t.entries[size_t(i)], record.data());
      records.push_back(std::move(record));
    }
    return records;
  };
  const std::vector<QByteArray> before = encoded(table_), after = encoded(table);
  const size_t n = before.size(), m = after.size();
  std::vector<std::vector<unsigned char>> common(n + 1, std::vector<unsigned char>(m + 1, 0));
  for (size_t i = n; i-- > 0;)
    for (size_t j = m; j-- > 0;)
      common[i][j] = before[i] == after[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);

  // The runs that differ: old rows [i, i1) become new rows [j, j1).
  struct Run {
    size_t i, i1, j, j1;
  };
  std::vector<Run> runs;
  bool fits = true;
  for (size_t i = 0, j = 0; i < n || j < m;) {
    if (i < n && j < m && before[i] == after[j]) {
      ++i, ++j;
      continue;
    }
    size_t i1 = i, j1 = j;
    while ((i1 < n || j1 < m) && !(i1 < n && j1 < m && before[i1] == after[j1])) {
      if (j1 == m || (i1 < n && common[i1 + 1][j1] >= common[i1][j1 + 1]))
        ++i1;
      else
        ++j1;
    }
    runs.push_back({i, i1, j, j1});
    fits = fits && j1 + (n - i1) <= size_t(kSlotCount);  // rows shown meanwhile
    i = i1, j = j1;
  }
  std::vector<QPersistentModelIndex> tracked;
  std::vector<QByteArray> trackedBytes;
  for (const QModelIndex& p : persistentIndexList()) {
    tracked.emplace_back(p);
    trackedBytes.push_back(p.row() < int(n) ? before[size_t(p.row())] : QByteArray());
  }
  if (!fits) {
    beginResetModel();
    table_ = table;
    endResetModel();
    return;
  }

  TodoTable shown = table_;  // the table as the rows announced so far show it
  for (const Run& run : runs) {
    const int row = int(run.j);  // new rows before it are in place
    const int removed = int(run.i1 - run.i), added = int(run.j1 - run.j), changed = std::min(removed, added);
    for (int k = 0; k < changed; ++k) shown.entries[size_t(row + k)] = table.entries[run.j + size_t(k)];
    if (changed > 0) {
      table_ = shown;
      emit dataChanged(index(row), index(row + changed - 1));
    }
    if (removed > changed) {
      const int d = removed - changed;
      beginRemoveRows(QModelIndex(), row + changed, row + removed - 1);
      for (int k = row + changed; k < kSlotCount; ++k)
        shown.entries[size_t(k)] = k + d < kSlotCount ? shown.entries[size_t(k + d)] : TodoItem();
      table_ = shown;
      endRemoveRows();
    } else if (added > changed) {
      const int d = added - changed;
      beginInsertRows(QModelIndex(), row + changed, row + added - 1);
      for (int k = kSlotCount - 1; k >= row + added; --k) shown.entries[size_t(k)] = shown.entries[size_t(k - d)];
      for (int k = changed; k < added; ++k) shown.entries[size_t(row + k)] = table.entries[run.j + size_t(k)];
      table_ = shown;
      endInsertRows();
    }
  }
  // The free slots, and anything the rows do not show, as the new table has them.
  table_ = table;
  // A row whose entry changed in place keeps its entry when the entry is found elsewhere.
  for (size_t k = 0; k < tracked.size(); ++k) {
    const QModelIndex now = tracked[k];
    const QByteArray& was = trackedBytes[k];
    if (was.isEmpty() || !now.isValid()) continue;
    if (now.row() < int(m) && after[size_t(now.row())] == was) continue;
    const auto found = std::find(after.begin(), after.end(), was);
    if (found != after.end()) changePersistentIndex(now, index(int(found - after.begin())));
  }
}

bool TodoListModel::Mark(int row, qint16 check) {
  if (row < 0 || row >= EntryCount()) return false;
  SetCheck(table_, row, check);
  const QModelIndex changed = index(row);
  emit dataChanged(changed, changed);
  return true;
}

}  // namespace kirimo
