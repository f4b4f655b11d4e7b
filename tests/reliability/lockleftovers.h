#pragma once
// What a crash, an older program or a stranger may leave where the folder's lock file
// goes, and a process of another user (nobody) to hold things from outside. The other user
// needs root to be had; tests that need one skip only when not run as root.

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QByteArray>
#include <QList>
#include <QtTest>
#include <cerrno>
#include <csignal>
#include <functional>

namespace leftover {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

enum Kind {
  Nothing,
  Empty,    // what a kill right after the file was made leaves
  Garbage,  // bytes of no meaning, a megabyte of them
  OldPid,   // the process id of a running process, as an older lock file held it
  Folder,
  DanglingLink,
  LinkToDevZero,  // endless bytes when read
  Fifo,           // blocks whoever opens it to read
  Unreadable,     // mode 000
  OthersFile,     // another user's, not held
  OthersHeld,     // another user's, locked by that user's process
};

// Runs body in a child process as nobody; the child ends when body returns, or when the
// test ends, however it ends. -1 on failure.
inline pid_t AsNobody(const std::function<void()>& body) {
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (::setgroups(0, nullptr) != 0 || ::setresgid(kNogroup, kNogroup, kNogroup) != 0 ||
      ::setresuid(kNobody, kNobody, kNobody) != 0)
    ::_exit(2);
  // After the change of user, which clears it.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(2);
  body();
  ::_exit(0);
}

// Ends a child of AsNobody.
inline void End(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  int status;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Makes `kind` under name (a path). Returns the process holding it (OthersHeld), 0 when
// none, -1 on failure.
inline pid_t Make(Kind kind, const QByteArray& name) {
  const char* path = name.constData();
  auto write = [path](const QByteArray& bytes, mode_t mode) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (fd < 0) return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && ok && ::chmod(path, mode) == 0;
  };
  switch (kind) {
    case Nothing: return 0;
    case Empty: return write({}, 0644) ? 0 : -1;
    case Garbage: {
      QByteArray bytes(1 << 20, '\0');
      for (int i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 7919) ^ (i >> 8));
      return write(bytes, 0644) ? 0 : -1;
    }
    case OldPid: return write(QByteArray::number(qint64(::getpid())) + "\nkirimo\nlocalhost\n", 0644) ? 0 : -1;
    case Folder: return ::mkdir(path, 0755) == 0 ? 0 : -1;
    case DanglingLink: return ::symlink("no-such-file", path) == 0 ? 0 : -1;
    case LinkToDevZero: return ::symlink("/dev/zero", path) == 0 ? 0 : -1;
    case Fifo: return ::mkfifo(path, 0644) == 0 ? 0 : -1;
    case Unreadable: return write("1\n", 0000) ? 0 : -1;
    case OthersFile:
    case OthersHeld: {
      if (!write("1\n", 0644) || ::chown(path, kNobody, kNogroup) != 0) return -1;
      if (kind == OthersFile) return 0;
      const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
      if (fd < 0) return -1;
      int ready[2];
      if (::pipe(ready) != 0) return -1;
      const pid_t holder = AsNobody([fd, &ready] {
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) ::_exit(3);
        [[maybe_unused]] ssize_t n = ::write(ready[1], "x", 1);
        for (;;) ::pause();
      });
      ::close(fd);
      ::close(ready[1]);
      char c;
      const bool held = holder > 0 && ::read(ready[0], &c, 1) == 1;
      ::close(ready[0]);
      if (!held) End(holder);
      return held ? holder : -1;
    }
  }
  return -1;
}

inline bool NeedsRoot(Kind kind) { return kind == OthersFile || kind == OthersHeld; }

// The rows every test of the lock file runs through.
inline QList<QPair<const char*, Kind>> Rows() {
  return {{"nothing there", Nothing},
          {"empty file left by a kill", Empty},
          {"a megabyte of garbage", Garbage},
          {"process id of a running process", OldPid},
          {"a folder", Folder},
          {"dangling symbolic link", DanglingLink},
          {"symbolic link to /dev/zero", LinkToDevZero},
          {"FIFO", Fifo},
          {"unreadable, mode 000", Unreadable},
          {"another user's stale file", OthersFile},
          {"another user's file, locked by that user", OthersHeld}};
}

}  // namespace leftover
