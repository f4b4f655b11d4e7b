#include "startnote.h"

#include "startnote_shared.h"

#include <QFile>

namespace kirimo {

namespace {

// Backs up from `at` to the start of the UTF-8 character it falls in.
qsizetype CharStart(const QByteArray& bytes, qsizetype at) {
  while (at > 0 && at < bytes.size() && (uchar(bytes[at]) & 0xC0) == 0x80) --at;
  return at;
}

}  // namespace

using startnote::ReadOwn;

FileResult LeaveNote(const QString& path, const QString& text) {
  QByteArray note;
  if (ReadOwn(path, kNoteLimit, &note))
    note.truncate(CharStart(note, qMin(note.size(), kNoteLimit)));
  else
    note.clear();
  if (!note.isEmpty() && !note.endsWith('\n')) note += '\n';
  note += text.toUtf8();
  if (!note.endsWith('\n')) note += '\n';
  if (note.size() > kNoteLimit) {
    // The newest paragraphs are kept, from the start of a line (the note ends with one).
    qsizetype from = note.size() - kNoteLimit;
    const qsizetype line = note.indexOf('\n', from - 1);
    if (line + 1 < note.size())
      from = line + 1;
    else
      while ((uchar(note[from]) & 0xC0) == 0x80) ++from;
    note = note.mid(from);
  }
  return ReplaceFile(path, note);
}

QString ReadNote(const QString& path) {
  QByteArray bytes;
  if (!ReadOwn(path, kNoteLimit, &bytes)) return QString();
  const bool cut = bytes.size() > kNoteLimit;
  if (cut) bytes.truncate(CharStart(bytes, kNoteLimit));
  const QString note = QString::fromUtf8(bytes).trimmed();
  if (!cut || note.isEmpty()) return note;
  return note + QLatin1Char('\n') + kNoteCutMark;
}

void RemoveNote(const QString& path) { QFile::remove(path); }

}  // namespace kirimo
