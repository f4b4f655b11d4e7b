#pragma once
// The main window's list as a model over the table: row k is slot k for each entry, then the
// new-entry row "新規追加". Every change the list shows goes through here, for row signals.

#include "todo.h"

#include <QAbstractListModel>

namespace kirimo {

class TodoListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  TodoListModel(TodoTable& table, QObject* parent);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  // The title as stored (32 characters, padding included), or "新規追加" on the last row.
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  const TodoTable& Table() const { return table_; }
  // The number of entries, which is also the row of the new-entry row.
  int EntryCount() const { return table_.CountInUse(); }
  // The last row, known by its place: an entry titled "新規追加" is an entry like any other.
  bool IsNewEntryRow(int row) const { return row == EntryCount(); }
  // The entries' rows, and the new-entry row while the table has a free slot.
  bool CanOpen(int row) const { return row >= 0 && row <= EntryCount() && row < kSlotCount; }

  // Writes item into slot `row`; on the new-entry row the entry is appended and that row
  // moves down. False, and nothing changed, for a row CanOpen refuses.
  bool Store(int row, const TodoItem& item);
  // Erases the entry at `row` and its row, the entries after it moving up; on the new-entry
  // row the free slots move up and no row changes. False for a row CanOpen refuses.
  bool Erase(int row);
  // Puts a whole table in place of the one shown: the file read at start-up, or a change
  // from elsewhere (then row by row, so views keep their current row and scroll position).
  void Replace(const TodoTable& table);
  // Writes the check mark of the entry at `row` alone. False for a row without an entry.
  bool Mark(int row, qint16 check);

 private:
  TodoTable& table_;
};

}  // namespace kirimo
