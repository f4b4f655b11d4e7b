/*
 * Defines write, fdatasync, fsync and close under the system's own names, so the program's calls
 * arrive here first. Each wrapper looks up the next definition once with dlsym and asks Hit
 * whether the armed call and the descriptor's path match; it then reports the armed errno or
 * passes the call on. Fail and During keep separate process-wide state, so a failure and an act
 * can be armed together.
 */
#include "syncfault.h"

#include <dlfcn.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

std::atomic<syncfault::Call> g_call{syncfault::Call::None};
char g_path[PATH_MAX];
std::atomic<int> g_failures{0};
std::atomic<int> g_error{EIO};

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

bool Hit(syncfault::Call call, int fd) {
  if (g_call.load() != call) return false;
  char link[64], target[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  // readlink adds no terminator, so one byte is kept free for it. A descriptor whose link cannot
  // be read counts as no match.
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  if (!std::strstr(target, g_path)) return false;
  ++g_failures;
  return true;
}

std::atomic<syncfault::Call> g_duringCall{syncfault::Call::None};
char g_duringPath[PATH_MAX];
std::atomic<void (*)()> g_during{nullptr};

bool PathHas(int fd, const char* part) {
  char link[64], target[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  return std::strstr(target, part) != nullptr;
}

// Runs the act waiting for this call on this descriptor, once.
void RunDuring(syncfault::Call call, int fd) {
  if (g_duringCall.load() != call || !g_during.load() || !PathHas(fd, g_duringPath)) return;
  // The exchange takes the act out before running it, so a sync made by the act itself cannot
  // start it again.
  if (void (*act)() = g_during.exchange(nullptr)) act();
}

}  // namespace

namespace syncfault {

void During(Call call, const char* path, void (*act)()) {
  std::snprintf(g_duringPath, sizeof g_duringPath, "%s", path ? path : "");
  g_duringCall = call;
  g_during = act;
}

void Fail(Call call, const char* path, int error) {
  std::snprintf(g_path, sizeof g_path, "%s", path ? path : "");
  g_failures = 0;
  g_error = error;
  // Stored last, so a wrapper that sees the new call also finds its path and error in place.
  g_call = call;
}

int Failures() { return g_failures.load(); }

}  // namespace syncfault

extern "C" {

ssize_t write(int fd, const void* buffer, size_t count) {
  static const auto next = Next<ssize_t (*)(int, const void*, size_t)>("write");
  if (Hit(syncfault::Call::Write, fd)) {
    errno = g_error;
    return -1;
  }
  return next(fd, buffer, count);
}

int fdatasync(int fd) {
  static const auto next = Next<int (*)(int)>("fdatasync");
  // Runs before Hit, so a Fail made by the act already applies to this call.
  RunDuring(syncfault::Call::Fdatasync, fd);
  if (Hit(syncfault::Call::Fdatasync, fd)) {
    errno = g_error;
    return -1;
  }
  return next(fd);
}

int fsync(int fd) {
  static const auto next = Next<int (*)(int)>("fsync");
  if (Hit(syncfault::Call::Fsync, fd)) {
    errno = g_error;
    return -1;
  }
  return next(fd);
}

int close(int fd) {
  static const auto next = Next<int (*)(int)>("close");
  // Checked before the real close, since the /proc link is gone afterwards; errno is set after it,
  // so the real call cannot overwrite it.
  const bool fail = Hit(syncfault::Call::Close, fd);
  const int result = next(fd);
  if (!fail) return result;
  errno = g_error;
  return -1;
}

}  // extern "C"
