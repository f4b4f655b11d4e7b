#pragma once
// The entry file "todo.dat": 101 records of 300 bytes, record r (from 1) at (r−1)·300,
// no header. Bytes past record 101 belong to nobody and are carried over unchanged, on
// disk: they are never read into memory.

#include "atomicfile.h"
#include "record.h"
#include "todo.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QString>

namespace kirimo {

constexpr int kTodoFileSize = kSlotCount * kRecordSize;  // 30,300 bytes
inline const QString kTodoFileName = QStringLiteral("todo.dat");

// ---- bytes -------------------------------------------------------------------------

// Fills the table from the bytes of an entry file. Missing bytes read as zero. The
// records in use go, in file order, into slots 0 … n−1 and the free ones after them,
// so a file with free records between entries loses and misplaces none; a file whose
// entries are contiguous loads record r into slot r−1. Returns the bytes past record 101.
QByteArray DecodeTodo(QByteArrayView bytes, TodoTable& table);

// The 30,300 bytes of the table followed by `trailing`.
QByteArray EncodeTodo(const TodoTable& table, QByteArrayView trailing = {});

// ---- the file ----------------------------------------------------------------------

// What the load learnt that the save needs.
struct TodoFileState {
  bool unreadable = false;  // the file existed but could not be read: never write over it
  // Another program held the file through the whole wait at load (Windows): neither read
  // nor unreadable. Nothing is saved over it until it has been loaded again.
  bool locked = false;
  FileStamp stamp;  // the file as read, or as last written
  QByteArray head;  // its first 30,300 bytes then, to tell a touched file from a changed one
};

// The first 30,300 bytes of the entry file at path (see ReadHead). A link is followed
// only to a file whose size is a whole number of records (0 included): a link to a file
// of notes or a program is no list, and fails as NotAList.
HeadRead ReadTodoHead(const QString& path, bool createIfMissing);

// Reads the first 30,300 bytes of the entry file at path into the table (one read),
// whatever the file's size; the bytes past them stay on disk. An absent file is created
// empty and yields a table of free slots; failing to create it is no failure, the save
// tries again. A file that cannot be opened or read, or is no plain file (a folder, a
// FIFO, a device, a link to another user's file, a link to a file that is no list),
// leaves the table of free slots, marks the state unreadable and fails with the reason.
FileResult LoadTodo(const QString& path, TodoTable& table, TodoFileState& state);

struct TodoSaveResult : FileResult {
  QString keptAs;         // where an unreadable file was moved aside before saving, if it was
  bool replaced = false;  // the new file is in place (also when only the folder's sync failed)
  bool changed = false;   // another program's version was found in place: nothing written
};

// Writes `bytes` (the table as EncodeTodo gives it) to path through ReplaceFile, followed
// by the bytes past record 101 of the file being replaced (copied on disk): a crash leaves
// the old or the new file whole, a failed save the old one as it was. A file unreadable at
// load is first moved aside beside it (nothing is written if that fails); one locked at
// load is not written (InUse). Another program's version found in place at the last look
// is not written over (`changed`), for the caller to merge in and save again. A link is
// written through only to a file whose size is a whole number of records.
TodoSaveResult SaveTodo(const QString& path, const QByteArray& bytes, TodoFileState& state);

// True when some text of the table is not as it was read: writing it needs a converter.
bool NeedsConverter(const TodoTable& table);

}  // namespace kirimo
