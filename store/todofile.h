#pragma once
// The entry file "todo.dat": 101 records of 300 bytes, record r (from 1) at (r−1)·300,
// no header. Bytes past record 101 belong to nobody and are carried over unchanged.

#include "todo.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QString>

namespace kirimo {

constexpr int kTodoFileSize = kSlotCount * 300;  // 30,300 bytes
inline const QString kTodoFileName = QStringLiteral("todo.dat");

// ---- bytes -------------------------------------------------------------------------

// Fills the table from the bytes of an entry file. Missing bytes read as zero. The
// records in use go, in file order, into slots 0 … n−1 and the free ones after them,
// so a file with free records between entries loses and misplaces none; a file whose
// entries are contiguous loads record r into slot r−1. Returns the bytes past record 101.
QByteArray DecodeTodo(QByteArrayView bytes, TodoTable& table);

// The 30,300 bytes of the table followed by `trailing`.
QByteArray EncodeTodo(const TodoTable& table, QByteArrayView trailing = {});

// ---- devices -----------------------------------------------------------------------

bool ReadTodo(QIODevice& device, TodoTable& table, QByteArray* trailing, QString* error);
bool WriteTodo(QIODevice& device, const TodoTable& table, QByteArrayView trailing, QString* error);

// ---- the file ----------------------------------------------------------------------

// What the load learnt that the save needs.
struct TodoFileState {
  bool unreadable = false;  // the file existed but could not be read: never write over it
  QByteArray trailing;      // bytes past record 101
};

// Reads the entry file at path into the table (one read). An absent file is created
// empty and yields a table of free slots. A file that cannot be opened or read leaves
// the table of free slots, marks the state unreadable and returns false with the reason.
bool LoadTodo(const QString& path, TodoTable& table, TodoFileState& state, QString* error);

struct TodoSaveResult {
  bool saved = false;
  QString keptAs;  // where an unreadable file was moved aside before saving, if it was
  QString error;   // why the save failed
};

// Writes all 101 records and the trailing bytes to path in one write, through a
// temporary file in the same folder that replaces the old file in one rename: a crash
// leaves the old or the new file whole. A file that could not be read at load is first
// moved aside under a new name beside it; if that fails nothing is written. A failed
// save leaves the old file as it was.
TodoSaveResult SaveTodo(const QString& path, const TodoTable& table, TodoFileState& state);

}  // namespace kirimo
