#include "startnote.h"

#include <QFile>

namespace kirimo {

namespace {
constexpr qsizetype kNoteLimit = 64 * 1024;
}

FileResult LeaveNote(const QString& path, const QString& text) {
  QString note = ReadNote(path);
  if (!note.isEmpty() && !note.endsWith(QLatin1Char('\n'))) note += QLatin1Char('\n');
  note += text;
  if (!note.endsWith(QLatin1Char('\n'))) note += QLatin1Char('\n');
  return ReplaceFile(path, note.toUtf8().right(kNoteLimit));
}

QString ReadNote(const QString& path) {
  const HeadRead read = ReadHead(path, kNoteLimit, false);
  return read.ok ? QString::fromUtf8(read.head).trimmed() : QString();
}

void RemoveNote(const QString& path) { QFile::remove(path); }

}  // namespace kirimo
