#pragma once
// A lock on a file of the current folder that the system holds for this process and drops
// however the process ends (a crash, SIGKILL, a power cut), so nothing left in the folder
// stops the next start. The file is opened by its relative name (a folder name that is not
// valid text works too), never through a symbolic link; it must be a regular file and is
// never read. No Qt: it builds for Windows with the system's headers alone.
//
// The halves, chosen in CMake: folderlock_posix.cpp takes flock() on a file of this user's
// (or root's), and tries again when the file was replaced between the open and the lock;
// folderlock_win.cpp takes LockFileEx on a hidden file every process may open, and has no
// owner rule (the folder's rights decide who can open it).

#include <string>

namespace kirimo {

class FolderLock {
 public:
  enum class Result {
    Held,      // this process holds it now
    Busy,      // another process holds it
    Unusable,  // the file cannot serve as a lock (see why)
  };

  FolderLock() = default;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock() { Release(); }

  // Locks the file `name` (plain ASCII, no folder part) in the current folder, making it
  // when missing. On Linux a file that belongs to another user (not root) is Unusable: its
  // owner could hold it for ever. why: what was wrong, for a message.
  Result Take(const char* name, std::string* why);

  // Gives the lock back. The file stays where it is, for the next start to lock.
  void Release();

 private:
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
  std::string name_;
#endif
};

}  // namespace kirimo
