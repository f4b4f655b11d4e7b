// The folder lock on Linux and other POSIX systems: flock() on a regular file of this user's.
#include "folderlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace kirimo {

FolderLock::Result FolderLock::Take(const char* name, std::string* why) {
  Release();
  // A few rounds at most: each is lost only when the holder removed the file in between.
  for (int round = 0; round < 16; ++round) {
    // Read-only: flock() needs no more, and the file is never read or cut. O_NONBLOCK: a
    // FIFO in its place must not hold the start up.
    const int fd = ::open(name, O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
      *why = errno == ELOOP ? "is a symbolic link" : std::strerror(errno);
      return Result::Unusable;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      ::close(fd);
      *why = "is not a regular file";
      return Result::Unusable;
    }
    if (opened.st_uid != ::geteuid() && opened.st_uid != 0) {
      ::close(fd);
      *why = "belongs to another user";
      return Result::Unusable;
    }
    int r;
    do r = ::flock(fd, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
      const int error = errno;
      ::close(fd);
      if (error == EWOULDBLOCK) return Result::Busy;
      *why = std::string("cannot be locked: ") + std::strerror(error);
      return Result::Unusable;
    }
    // Still the file of that name? Someone may have removed or replaced it meanwhile.
    struct stat now {};
    if (::fstatat(AT_FDCWD, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == opened.st_dev &&
        now.st_ino == opened.st_ino) {
      fd_ = fd;
      name_ = name;
      return Result::Held;
    }
    ::close(fd);
  }
  *why = "keeps being replaced";
  return Result::Unusable;
}

void FolderLock::Release() {
  if (fd_ < 0) return;
  // The file stays: in a folder a sync engine keeps in step with another computer, its
  // removal would travel there and delete the lock under that computer's running program.
  ::close(fd_);  // the lock goes with the last descriptor
  fd_ = -1;
}

}  // namespace kirimo
