#include "todofile.h"

#include "cp932.h"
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
  auto place = [&](QByteArrayView record, TodoItem item) {
    TodoTable::Origin& origin = table.origin[size_t(next)];
    origin.record = QByteArray(kRecordSize, '\0');
    if (!record.isEmpty()) std::memcpy(origin.record.data(), record.data(), size_t(record.size()));
    origin.title = item.Title;
    origin.contains = item.Contains;
    table.entries[size_t(next++)] = std::move(item);
  };
  // The entries first, in file order; the free records keep their bytes after them.
  std::vector<std::pair<QByteArrayView, TodoItem>> freeRecords;
  for (int r = 0; r < kSlotCount; ++r) {
    QByteArrayView record = RecordAt(bytes, qsizetype(r) * kRecordSize);
    TodoItem item = DecodeRecord(cp, record);
    if (item.InUse())
      place(record, std::move(item));
    else
      freeRecords.emplace_back(record, std::move(item));
  }
  for (auto& [record, item] : freeRecords) place(record, std::move(item));
  return bytes.size() > kTodoFileSize ? bytes.sliced(kTodoFileSize).toByteArray() : QByteArray();
}

QByteArray EncodeTodo(const TodoTable& table, QByteArrayView trailing) {
  Cp932 cp;
  QByteArray out(kTodoFileSize + trailing.size(), '\0');
  for (int i = 0; i < kSlotCount; ++i)
    EncodeRecord(cp, table.entries[size_t(i)], table.origin[size_t(i)], out.data() + qsizetype(i) * kRecordSize);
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

// True when every text is as it was read (or blank in a slot never read): all that can
// be written without a code page 932 converter, which would write any other as spaces.
bool OnlyTextsAsRead(const TodoTable& table) {
  for (int i = 0; i < kSlotCount; ++i) {
    const TodoItem& item = table.entries[size_t(i)];
    const TodoTable::Origin& origin = table.origin[size_t(i)];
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
