#include "todolistmodel.h"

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
  beginResetModel();
  table_ = table;
  endResetModel();
}

bool TodoListModel::Mark(int row, qint16 check) {
  if (row < 0 || row >= EntryCount()) return false;
  SetCheck(table_, row, check);
  const QModelIndex changed = index(row);
  emit dataChanged(changed, changed);
  return true;
}

}  // namespace kirimo
