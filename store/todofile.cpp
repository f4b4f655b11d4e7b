#include "todofile.h"

#include "record.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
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

bool LoadTodo(const QString& path, TodoTable& table, TodoFileState& state, QString* error) {
  table = TodoTable();
  state = TodoFileState();
  QFileInfo info(path);
  if (!info.exists() && !info.isSymLink()) {
    // First start: the file is created empty. Failing to create it is no loss; the
    // save at close tries again.
    QFile create(path);
    if (create.open(QIODevice::WriteOnly | QIODevice::NewOnly)) create.close();
    return true;
  }
  QFile file(path);
  QString reason;
  bool ok = file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  if (!ok)
    reason = file.errorString();
  else
    ok = ReadTodo(file, table, &state.trailing, &reason);
  if (!ok) {
    table = TodoTable();
    state = TodoFileState();
    state.unreadable = true;
    if (error) *error = reason;
  }
  return ok;
}

namespace {

QString AsideName(const QString& path) {
  QString base = path + QStringLiteral(".unreadable-") +
                 QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QString name = base;
  for (int i = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++i)
    name = base + QLatin1Char('-') + QString::number(i);
  return name;
}

}  // namespace

TodoSaveResult SaveTodo(const QString& path, const TodoTable& table, TodoFileState& state) {
  TodoSaveResult result;
  QFileInfo info(path);
  if (state.unreadable && (info.exists() || info.isSymLink())) {
    QString aside = AsideName(path);
    if (!QDir().rename(path, aside)) {
      result.error = QStringLiteral("the unreadable file could not be moved aside");
      return result;
    }
    result.keptAs = aside;
    info.refresh();
  }
  state.unreadable = false;
  if (info.exists() && info.isFile() && !info.isWritable()) {
    result.error = QStringLiteral("the file is read-only");
    return result;
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    result.error = file.errorString();
    return result;
  }
  if (!WriteTodo(file, table, state.trailing, &result.error)) {
    file.cancelWriting();
    return result;
  }
  if (!file.commit()) {
    result.error = file.errorString();
    return result;
  }
  result.saved = true;
  return result;
}

}  // namespace kirimo
