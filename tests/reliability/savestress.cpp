// Test helper for the kill test: loads "todo.dat" in the given folder through the store,
// then saves it over and over, each save turning the file into the other of its two
// contents. Writes one line to its standard output after the first save, then never
// stops by itself.

#include "items.h"
#include "todo.h"
#include "todofile.h"

#include <QDir>
#include <cstdio>

using namespace kirimo;

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: savestress FOLDER\n");
    return 2;
  }
  const QString path = QDir(QString::fromLocal8Bit(argv[1])).filePath(kTodoFileName);
  TodoTable table;
  TodoFileState state;
  if (const FileResult loaded = LoadTodo(path, table, state); !loaded) {
    std::fprintf(stderr, "savestress: %s\n", qPrintable(loaded.Describe()));
    return 1;
  }
  for (bool first = true;; first = false) {
    // The two contents differ in the first and the last entry, so a file that mixes
    // them is told apart from both.
    const bool toB = Slot(table, 0).Title.startsWith(QLatin1Char('A'));
    const QString mark = toB ? QStringLiteral("B") : QStringLiteral("A");
    StoreSlot(table, 0, mark + QStringLiteral(" 最初の予定"), mark.repeated(200), 46376.0, 1, 0);
    StoreSlot(table, 100, mark + QStringLiteral(" 最後の予定"), mark.repeated(200), 46476.0, 5, toB ? 1 : 0);
    TodoSaveResult result = fixture::SaveTodo(path, table, state);
    if (!result.ok) {
      std::fprintf(stderr, "savestress: %s\n", qPrintable(result.Describe()));
      return 1;
    }
    if (first) {
      std::fputs("saving\n", stdout);
      std::fflush(stdout);
    }
  }
}
