// The POSIX half of shutdownsignals.h: the signals' handler writes into a pipe the event
// loop watches.

#include "shutdownsignals.h"

#include "shutdownsignals_shared.h"

#include <fcntl.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace kirimo {

using shutdownsignals::gRequested;

namespace {

volatile std::sig_atomic_t gDeadline = 0;
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
// Made at the first listening and never closed: a handler can still be running on another
// thread (Qt's X event reader, say) when the listening stops, and its write must find the
// pipe whole. With the reading end gone, SIGPIPE would end the process; with both gone, the
// byte could land in whatever took the descriptor's number next.
int gPipe[2] = {-1, -1};

extern "C" void OnShutdownSignal(int number) {
  const int saved = errno;
  if (!gRequested && gDeadline > 0) ::alarm(unsigned(gDeadline));  // SIGALRM's default action ends the process
  gRequested = 1;
  const char byte = char(number);
  [[maybe_unused]] ssize_t n = ::write(gPipe[1], &byte, 1);  // a full pipe already says it
  errno = saved;
}

bool MakePipe() {
  if (gPipe[0] >= 0) return true;
  if (::pipe(gPipe) != 0) return false;
  for (int fd : gPipe) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  return true;
}

}  // namespace

void ShutdownSignals::Listen(int deadlineSeconds) {
  gDeadline = deadlineSeconds;
  if (!MakePipe()) return;
  TakeWakeUp();  // what a handler wrote after the previous listening stopped
  auto* notifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, &ShutdownSignals::OnSignal);
  struct sigaction action = {};
  action.sa_handler = OnShutdownSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int number : kSignals) ::sigaction(number, &action, nullptr);
}

void ShutdownSignals::StopListening() {
  // After a shutdown signal, more of them are ignored to the process's end: a storm of them
  // must not cut the way out short (the lock still to give back) and end the process by
  // the signal instead of its own exit.
  // The pipe stays (see gPipe); its notifier goes with this object.
  for (int number : kSignals) std::signal(number, gRequested ? SIG_IGN : SIG_DFL);
  gDeadline = 0;
}

void ShutdownSignals::TakeWakeUp() {
  char bytes[64];
  while (::read(gPipe[0], bytes, sizeof bytes) > 0) {
  }
}

}  // namespace kirimo
