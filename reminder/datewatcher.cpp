#include "datewatcher.h"

#include <QTimeZone>
#include <ctime>
#include <limits>

#if defined(Q_OS_LINUX)
#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdint>
#elif defined(Q_OS_WIN)
#include "datewatcher_win.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#endif

namespace kirimo {

QDateTime NextMidnight(const QDateTime& now) {
  const QDate next = now.date().addDays(1);
  switch (now.timeSpec()) {
    case Qt::TimeZone: return next.startOfDay(now.timeZone());
    case Qt::OffsetFromUTC: return next.startOfDay(Qt::OffsetFromUTC, now.offsetFromUtc());
    default: return next.startOfDay(now.timeSpec());
  }
}

int MsecsToNextMidnight(const QDateTime& now) {
  // A clock that tells no time the next midnight can be found for is asked again in an hour.
  constexpr int kHour = 3600 * 1000;
  const QDateTime next = now.isValid() ? NextMidnight(now) : QDateTime();
  if (!next.isValid()) return kHour;
  const qint64 msecs = now.msecsTo(next);
  return msecs < 1 ? 1 : int(qMin<qint64>(msecs, std::numeric_limits<int>::max()));
}

namespace {

// The C library keeps the time zone it read; a changed zone is read again here.
void ReadTimeZone() {
#ifdef Q_OS_WIN
  _tzset();
#else
  tzset();
#endif
}

}  // namespace

#if defined(Q_OS_LINUX)

// A timer on the real-time clock that the kernel cancels when that clock is set (by
// hand, by a time server's step, or on resume from sleep). It is armed ten years ahead,
// so it never runs out in practice; when it is read, it is armed again.
// And an inotify watch on the zone file's folder, for the file replaced or rewritten:
// the kernel's own, as QFileSystemWatcher costs a fifth of a megabyte more at start.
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

  // True when one of the events waiting names the zone file.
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
  platform_ = std::make_unique<Platform>();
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

#elif defined(Q_OS_WIN)

// WM_TIMECHANGE (the clock or the zone set) and WM_POWERBROADCAST's resume, as they reach
// the program's windows. The notice is queued: a native event is no place to open
// dialogs from.
struct DateWatcher::Platform : QAbstractNativeEventFilter {
  explicit Platform(DateWatcher* owner) : owner_(owner) {
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  ~Platform() override {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
  }
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
    if (eventType == "windows_generic_MSG" && IsDateChangeMessage(message))
      QMetaObject::invokeMethod(owner_, &DateWatcher::Notice, Qt::QueuedConnection);
    return false;
  }
  DateWatcher* owner_;
};

void DateWatcher::Start() {
  Arm();
  if (!platform_ && QCoreApplication::instance()) platform_ = std::make_unique<Platform>(this);
}

#else

struct DateWatcher::Platform {};

void DateWatcher::Start() { Arm(); }

#endif

DateWatcher::DateWatcher(Clock clock, QObject* parent, const QString& zoneFile)
    : QObject(parent), clock_(std::move(clock)), zoneFile_(zoneFile) {
  midnight_.setSingleShot(true);
  // Coarse: Qt keeps a timer this long to the second, and lets the system batch wake-ups.
  midnight_.setTimerType(Qt::CoarseTimer);
  connect(&midnight_, &QTimer::timeout, this, &DateWatcher::Notice);
}

DateWatcher::~DateWatcher() = default;

void DateWatcher::Arm() { midnight_.start(MsecsToNextMidnight(clock_())); }

void DateWatcher::Notice() {
  ReadTimeZone();
  Arm();
  emit DateMayHaveChanged();
}

}  // namespace kirimo
