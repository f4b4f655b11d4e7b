// The entry file through the program's own load and save: any file content loads (a
// plain file never fails to read), and saving the unchanged table writes every byte
// back, with the folder left holding only "todo.dat".

#include "common.h"
#include "items.h"  // tests/support
#include "todofile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace kirimo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QTemporaryDir dir;
  static const QString path = dir.filePath(QStringLiteral("todo.dat"));
  fuzz::Check(dir.isValid(), "temporary folder");
  const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
  {
    QFile file(path);
    fuzz::Check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "write the input");
    fuzz::Check(file.write(input.data(), input.size()) == input.size(), "write the input");
  }

  TodoTable table;
  TodoFileState state;
  fuzz::Check(LoadTodo(path, table, state).ok, "a plain file always loads");
  fuzz::Check(!state.unreadable, "a plain file is readable");
  const int n = table.CountInUse();
  for (int k = 0; k < n; ++k) fuzz::Check(Slot(table, k).Title.size() == kTitleWidth, "list row text");

  TodoSaveResult result = fixture::SaveTodo(path, table, state);
  fuzz::Check(result.ok && result.keptAs.isEmpty(), "the save succeeds");
  QFile file(path);
  fuzz::Check(file.open(QIODevice::ReadOnly), "read the saved file");
  fuzz::Check(file.readAll() == fuzz::Expected(input), "load and save give back every byte");
  fuzz::Check(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot) ==
                  QStringList{QStringLiteral("todo.dat")},
              "no temporary file is left behind");
  return 0;
}
