// Another program changing "todo.dat" while the list is open: the input is the file as
// loaded and the file another program leaves in its place (written anew, rewritten in
// place, or only touched). After a change and the save, nothing of either is lost: the
// other version is kept beside ours byte for byte, or it held the very records that were
// loaded and its bytes past record 101 are carried into ours.

#include "common.h"
#include "items.h"  // tests/support
#include "todofile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace kirimo;

namespace {

void WriteFile(const QString& path, QByteArrayView bytes, bool inPlace) {
  const QString target = inPlace ? path : path + QStringLiteral(".new");
  QFile file(target);
  fuzz::Check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "write a file");
  fuzz::Check(file.write(bytes.data(), bytes.size()) == bytes.size(), "write a file");
  file.close();
  if (!inPlace) fuzz::Check(QFile::remove(path) && QFile::rename(target, path), "put the other file in place");
}

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  fuzz::Check(file.open(QIODevice::ReadOnly), "read a file");
  return file.readAll();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  // Byte 0: how the other program changes the file; bytes 1-2: where the loaded file ends.
  const int how = data[0] % 3;  // 0 a new file, 1 rewritten in place, 2 only touched
  const size_t split = qMin<size_t>(size - 3, size_t(data[1] | data[2] << 8) * 2);
  const QByteArrayView rest(reinterpret_cast<const char*>(data + 3), qsizetype(size - 3));
  const QByteArrayView loadedBytes = rest.first(qsizetype(split));
  const QByteArrayView otherBytes = how == 2 ? loadedBytes : rest.sliced(qsizetype(split));

  QTemporaryDir dir;
  fuzz::Check(dir.isValid(), "temporary folder");
  const QString path = dir.filePath(QStringLiteral("todo.dat"));
  WriteFile(path, loadedBytes, true);
  TodoTable table;
  TodoFileState state;
  fuzz::Check(LoadTodo(path, table, state).ok, "a plain file always loads");

  if (how == 2) {
    const timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
    fuzz::Check(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), later, 0) == 0, "touch the file");
  } else {
    WriteFile(path, otherBytes, how == 1);
  }
  const int n = table.CountInUse();
  if (n < kSlotCount) StoreSlot(table, n, QStringLiteral("ours"), QString(), 46376.0, 3, 0);

  const TodoSaveResult result = fixture::SaveTodo(path, table, state);
  const QByteArray now = ReadFile(path);
  const auto head = [](QByteArrayView bytes) { return bytes.first(qMin<qsizetype>(bytes.size(), fuzz::kFile)); };
  if (result.changed) {
    fuzz::Check(!result.ok, "a save that found another version says it failed");
    fuzz::Check(now == otherBytes, "another program's version is never written over");
    fuzz::Check(head(otherBytes) != head(loadedBytes), "only a version with other records counts as another");
  } else {
    fuzz::Check(result.ok, "the save succeeds");
    fuzz::Check(now.left(fuzz::kFile) == EncodeTodo(table), "our list is on disk");
    fuzz::Check(head(otherBytes) == head(loadedBytes), "only a file holding the loaded records is replaced");
    fuzz::Check(now.sliced(fuzz::kFile) ==
                    (otherBytes.size() > fuzz::kFile ? otherBytes.sliced(fuzz::kFile) : QByteArrayView()),
                "the other file's bytes past record 101 are carried over");
  }
  const QStringList names =
      QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  fuzz::Check(names.size() == 1, "no temporary file and no side file is left behind");
  return 0;
}
