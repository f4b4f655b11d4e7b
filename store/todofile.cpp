#include "todofile.h"

#include "cp932.h"
#include "record.h"

#include <cstring>
#include <utility>
#include <vector>

namespace kirimo {

namespace {
// The bytes of the record starting at `start`, fewer at the end of the file.
QByteArrayView RecordAt(QByteArrayView bytes, qsizetype start) {
  if (start >= bytes.size()) return {};
  return bytes.sliced(start, qMin<qsizetype>(kRecordSize, bytes.size() - start));
}
}  // namespace

QByteArray DecodeTodo(QByteArrayView bytes, TodoTable& table) {
  Cp932 cp;
  int next = 0;
  // The entries first, in file order; the free records, each with its bytes, after them:
  // every slot is written.
  std::vector<TodoItem> freeRecords;
  for (int r = 0; r < kSlotCount; ++r) {
    TodoItem item = DecodeRecord(cp, RecordAt(bytes, qsizetype(r) * kRecordSize));
    if (item.InUse())
      table.entries[size_t(next++)] = std::move(item);
    else
      freeRecords.push_back(std::move(item));
  }
  for (TodoItem& item : freeRecords) table.entries[size_t(next++)] = std::move(item);
  return bytes.size() > kTodoFileSize ? bytes.sliced(kTodoFileSize).toByteArray() : QByteArray();
}

QByteArray EncodeTodo(const TodoTable& table, QByteArrayView trailing) {
  Cp932 cp;
  QByteArray out(kTodoFileSize + trailing.size(), '\0');
  for (int i = 0; i < kSlotCount; ++i)
    EncodeRecord(cp, table.entries[size_t(i)], out.data() + qsizetype(i) * kRecordSize);
  if (!trailing.isEmpty()) std::memcpy(out.data() + kTodoFileSize, trailing.data(), size_t(trailing.size()));
  return out;
}

HeadRead ReadTodoHead(const QString& path, bool createIfMissing) {
  return ReadHead(path, kTodoFileSize, createIfMissing, kRecordSize);
}

FileResult LoadTodo(const QString& path, TodoTable& table, TodoFileState& state) {
  table = TodoTable();
  state = TodoFileState();
  HeadRead read = ReadTodoHead(path, true);
  if (read.ok) {
    DecodeTodo(read.head, table);
    state.stamp = read.stamp;
    state.head = std::move(read.head);
    return FileResult::Success();
  }
  if (read.absent) {
    state.stamp.known = true;  // nothing there: whatever appears later is another's
    return FileResult::Success();
  }
  if (read.locked) {
    state.locked = true;
    return read;
  }
  state.unreadable = true;
  return read;
}

// A text as it was read (or blank in a slot never read) is written from its record's own
// bytes; without a converter any other would be written as spaces.
bool NeedsConverter(const TodoTable& table) {
  for (int i = 0; i < kSlotCount; ++i) {
    const TodoItem& item = table.entries[size_t(i)];
    const TodoItem::Origin& origin = item.origin;
    if (origin.record.size() == kRecordSize) {
      if (item.Title != origin.title || item.Contains != origin.contains) return true;
    } else if (!item.Title.trimmed().isEmpty() || !item.Contains.trimmed().isEmpty()) {
      return true;
    }
  }
  return false;
}

TodoSaveResult SaveTodo(const QString& path, const QByteArray& bytes, TodoFileState& state) {
  if (state.locked) {
    TodoSaveResult refused;
    static_cast<FileResult&>(refused) = FileResult::Failure(FileStep::Read, FileProblem::InUse);
    return refused;
  }
  ReplaceOptions options;
  options.carryFrom = kTodoFileSize;
  options.expected = state.stamp;
  options.expectedHead = state.head;
  options.moveAsideFirst = state.unreadable;
  options.linkedSizeUnit = kRecordSize;
  const ReplaceResult replaced = ReplaceFile(
      path, [&bytes](QIODevice& device) { return device.write(bytes) == bytes.size(); }, options);
  if (!replaced.keptAs.isEmpty()) state.unreadable = false;  // moved: nothing unreadable is there now
  if (replaced.written.known) {
    state.unreadable = false;
    state.stamp = replaced.written;
    state.head = bytes;
  }
  TodoSaveResult result;
  static_cast<FileResult&>(result) = replaced;
  result.keptAs = replaced.keptAs;
  result.replaced = replaced.written.known;
  result.changed = replaced.changed;
  return result;
}

}  // namespace kirimo
