#include "startnote.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace kirimo {

namespace {

// Backs up from `at` to the start of the UTF-8 character it falls in.
qsizetype CharStart(const QByteArray& bytes, qsizetype at) {
  while (at > 0 && at < bytes.size() && (uchar(bytes[at]) & 0xC0) == 0x80) --at;
  return at;
}

// Up to limit + 1 bytes (one more: it is longer); false unless it is the user's own plain file.
bool ReadOwn(const QString& path, qsizetype limit, QByteArray* bytes) {
#ifdef Q_OS_UNIX
  // Not through a link, and without waiting on a FIFO or a device put in its place.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st;
  // Our note is the user's, written under a name of its own and renamed into place: one of
  // someone else's, or with a second name (a hard link), is not ours to show.
  bool own = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
  if (own) {
    bytes->resize(limit + 1);
    qsizetype got = 0;
    while (got < bytes->size()) {
      const ssize_t n = ::read(fd, bytes->data() + got, size_t(bytes->size() - got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        own = n == 0;
        break;
      }
      got += n;
    }
    bytes->truncate(got);
  }
  ::close(fd);
  return own;
#else
  // The state folder is in the user's own profile.
  const HeadRead read = ReadHead(path, limit + 1, false);
  *bytes = read.head;
  return read.ok;
#endif
}

}  // namespace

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
