// The POSIX half of startnote.h: the note read through a descriptor, after a look at what
// it is.

#include "startnote_shared.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <cerrno>

namespace kirimo::startnote {

bool ReadOwn(const QString& path, qsizetype limit, QByteArray* bytes) {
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
}

}  // namespace kirimo::startnote
