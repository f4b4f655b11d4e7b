#include "todofile.h"

#include "cp932.h"
#include "record.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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
  table = TodoTable();
  int next = 0;
  // The entries first, in file order; the free records, each with its bytes, after them.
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

bool ReadTodo(QIODevice& device, TodoTable& table, QByteArray* trailing, QString* error) {
  QByteArray bytes = device.readAll();
  if (auto* file = qobject_cast<QFileDevice*>(&device); file && file->error() != QFileDevice::NoError) {
    if (error) *error = file->errorString();
    table = TodoTable();
    return false;
  }
  QByteArray rest = DecodeTodo(bytes, table);
  if (trailing) *trailing = std::move(rest);
  return true;
}

bool WriteTodo(QIODevice& device, const TodoTable& table, QByteArrayView trailing, QString* error) {
  QByteArray bytes = EncodeTodo(table, trailing);
  if (device.write(bytes) != bytes.size()) {
    if (error) *error = device.errorString();
    return false;
  }
  return true;
}

FileResult LoadTodo(const QString& path, TodoTable& table, TodoFileState& state) {
  table = TodoTable();
  state = TodoFileState();
  bool created = false;
  if (!CreateIfMissing(path, &created) || created) return FileResult::Success();
  QFile file(path);
  QString reason;
  bool ok = file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  if (!ok)
    reason = file.errorString();
  else
    ok = ReadTodo(file, table, &state.trailing, &reason);
  if (ok) return FileResult::Success();
  table = TodoTable();
  state = TodoFileState();
  state.unreadable = true;
  return FileResult::Failure(reason);
}

bool LoadTodo(const QString& path, TodoTable& table, TodoFileState& state, QString* error) {
  FileResult result = LoadTodo(path, table, state);
  if (!result && error) *error = result.error;
  return result.ok;
}

namespace {

QString AsideName(const QString& path) {
  QString base =
      path + QStringLiteral(".unreadable-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QString name = base;
  for (int i = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++i)
    name = base + QLatin1Char('-') + QString::number(i);
  return name;
}

// True when every text is as it was read (or blank in a slot never read): all that can
// be written without a code page 932 converter, which would write any other as spaces.
bool OnlyTextsAsRead(const TodoTable& table) {
  for (int i = 0; i < kSlotCount; ++i) {
    const TodoItem& item = table.entries[size_t(i)];
    const TodoItem::Origin& origin = item.origin;
    if (origin.record.size() == kRecordSize) {
      if (item.Title != origin.title || item.Contains != origin.contains) return false;
    } else if (!item.Title.trimmed().isEmpty() || !item.Contains.trimmed().isEmpty()) {
      return false;
    }
  }
  return true;
}

}  // namespace

TodoSaveResult SaveTodo(const QString& path, const TodoTable& table, TodoFileState& state) {
  TodoSaveResult result;
  if (!Cp932().isValid() && !OnlyTextsAsRead(table)) {
    result.error = QStringLiteral("this system has no code page 932 converter for the changed texts");
    return result;
  }
  QFileInfo info(path);
  if (state.unreadable && (info.exists() || info.isSymLink())) {
    QString aside = AsideName(path);
    if (!QDir().rename(path, aside)) {
      result.error = QStringLiteral("the unreadable file could not be moved aside");
      return result;
    }
    result.keptAs = aside;
  }
  state.unreadable = false;
  FileResult replaced = ReplaceFile(
      path, [&](QIODevice& device, QString* error) { return WriteTodo(device, table, state.trailing, error); });
  result.ok = result.saved = replaced.ok;
  result.error = replaced.error;
  return result;
}

}  // namespace kirimo
