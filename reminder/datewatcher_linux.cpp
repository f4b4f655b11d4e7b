#include "datewatcher.h"

#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdint>
#include <ctime>

namespace kirimo {

// A real-time timer the kernel cancels when the clock is set (by hand, a time server's step,
// a resume), armed ten years ahead and again whenever read; and an inotify watch on the
// zone file's folder, as QFileSystemWatcher costs a fifth of a megabyte more at start.
struct DateWatcher::Platform {
  int clockFd = -1;
  int zoneFd = -1;
  QByteArray zoneName;  // the zone file's name in its folder
  std::unique_ptr<QSocketNotifier> clockNotifier;
  std::unique_ptr<QSocketNotifier> zoneNotifier;

  ~Platform() {
    clockNotifier.reset();
    zoneNotifier.reset();
    for (int fd : {clockFd, zoneFd})
      if (fd >= 0) ::close(fd);
  }

  bool ArmClock() const {
    timespec now = {};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
    itimerspec spec = {};
    spec.it_value.tv_sec = now.tv_sec + time_t(10) * 366 * 24 * 3600;
    return ::timerfd_settime(clockFd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr) == 0;
  }

  // True when the clock was set (or the far expiry came): the timer is then armed again.
  bool ClockWasSet() const {
    std::uint64_t ticks = 0;
    const ssize_t n = ::read(clockFd, &ticks, sizeof ticks);
    if (n < 0 && errno == EAGAIN) return false;
    ArmClock();
    return true;
  }

  bool WatchZone(const QString& file) {
    const QFileInfo info(file);
    zoneName = QFile::encodeName(info.fileName());
    zoneFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    return zoneFd >= 0 && ::inotify_add_watch(zoneFd, QFile::encodeName(info.absolutePath()).constData(),
                                              IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE) >= 0;
  }

  bool ZoneChanged() const {
    alignas(inotify_event) char buffer[4096];
    bool changed = false;
    ssize_t n;
    while ((n = ::read(zoneFd, buffer, sizeof buffer)) > 0) {
      for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        // A full queue lost events: the zone file may have been among them.
        if ((event->mask & IN_Q_OVERFLOW) || (event->len > 0 && zoneName == event->name)) changed = true;
        at += ssize_t(sizeof(inotify_event) + event->len);
      }
    }
    return changed;
  }
};

void DateWatcher::Start() {
  Arm();
  if (platform_) return;
  platform_.reset(new Platform);
  Platform& p = *platform_;
  p.clockFd = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
  if (p.clockFd >= 0 && p.ArmClock()) {
    p.clockNotifier = std::make_unique<QSocketNotifier>(p.clockFd, QSocketNotifier::Read);
    connect(p.clockNotifier.get(), &QSocketNotifier::activated, this, [this] {
      if (platform_->ClockWasSet()) Notice();
    });
  }
  if (!zoneFile_.isEmpty() && p.WatchZone(zoneFile_)) {
    p.zoneNotifier = std::make_unique<QSocketNotifier>(p.zoneFd, QSocketNotifier::Read);
    connect(p.zoneNotifier.get(), &QSocketNotifier::activated, this, [this] {
      if (platform_->ZoneChanged()) Notice();
    });
  }
}

void DateWatcher::DeletePlatform::operator()(Platform* platform) const { delete platform; }

void DateWatcher::ReadTimeZone() { tzset(); }

}  // namespace kirimo
