#include "atomicfile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace kirimo {

namespace {
bool SomethingAt(const QString& path) {
  const QFileInfo info(path);
  return info.exists() || info.isSymLink();
}
}  // namespace

FileResult CreateIfMissing(const QString& path, bool* created) {
  if (created) *created = false;
  if (SomethingAt(path)) return FileResult::Success();
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
    // Made by someone else in the meantime: there is a file, which is all that was asked.
    if (SomethingAt(path)) return FileResult::Success();
    return FileResult::Failure(file.errorString());
  }
  file.close();
  if (created) *created = true;
  return FileResult::Success();
}

FileResult ReplaceFile(const QString& path, const ContentWriter& write) {
  const QFileInfo info(path);
  if (info.exists() && info.isFile() && !info.isWritable())
    return FileResult::Failure(QStringLiteral("the file is read-only"));
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return FileResult::Failure(file.errorString());
  QString error;
  if (!write(file, &error)) {
    if (error.isEmpty()) error = file.errorString();
    file.cancelWriting();
    return FileResult::Failure(error);
  }
  // Flushes, syncs the data to disk and renames over the old file; on failure the
  // temporary file is removed.
  if (!file.commit()) return FileResult::Failure(file.errorString());
  return FileResult::Success();
}

FileResult ReplaceFile(const QString& path, QByteArrayView bytes) {
  return ReplaceFile(path, [bytes](QIODevice& device, QString* error) {
    if (device.write(bytes.data(), bytes.size()) == bytes.size()) return true;
    *error = device.errorString();
    return false;
  });
}

}  // namespace kirimo
