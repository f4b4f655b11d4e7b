#pragma once
// Tells the program when today's date may have changed while it runs: at the next local
// midnight, and whenever the system says the clock jumped — set by hand or by a time
// server, the machine waking from sleep or hibernation, the time zone changed. It only
// says "look again"; whether the date really changed is the listener's to decide, so a
// notice too many costs one comparison.
//
// One single-shot timer, armed for the next local midnight by the clock it is given and
// re-armed after every notice; nothing polls. The timer alone would come late after a
// sleep (it counts the time the machine was awake) and wrong after a clock change, so
// the platform's notices re-arm it too:
//  - Linux: a timerfd on the real-time clock with TFD_TIMER_CANCEL_ON_SET, which the
//    kernel wakes when the clock is set and when the machine resumes, and a watch on
//    the zone file (/etc/localtime) for a changed time zone.
//  - Windows: WM_TIMECHANGE and WM_POWERBROADCAST (resume) seen by a native event filter.
// The zone file means nothing on Windows, where WM_TIMECHANGE tells of a new zone too.
//
// datewatcher.cpp holds what both share; each platform's half (datewatcher_linux.cpp,
// datewatcher_win.cpp, chosen in CMake) supplies Platform, Start and ReadTimeZone.

#include "clock.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

namespace kirimo {

class DateWatcher : public QObject {
  Q_OBJECT

 public:
  // `clock` tells the time the midnight timer is armed by. `zoneFile` is the file whose
  // replacement means a new time zone (an empty name watches none; Linux only).
  explicit DateWatcher(Clock clock, QObject* parent = nullptr,
                       const QString& zoneFile = QStringLiteral("/etc/localtime"));
  ~DateWatcher() override;

  // Arms the midnight timer and starts listening to the platform. Nothing is told
  // before.
  void Start();
  bool Started() const { return midnight_.isActive(); }

  // The interval the midnight timer was last armed with, in milliseconds.
  int MidnightInterval() const { return midnight_.interval(); }

  // What every notice does: re-reads the time zone, re-arms the midnight timer from the
  // clock, then emits DateMayHaveChanged.
  void Notice();

 signals:
  void DateMayHaveChanged();

 private:
  void Arm();
  // Has the C library read the time zone again (tzset, _tzset): it keeps the one it read.
  static void ReadTimeZone();

  Clock clock_;
  QString zoneFile_;
  QTimer midnight_;
  // The platform half's own state, complete only in that half.
  struct Platform;
  struct DeletePlatform {
    void operator()(Platform* platform) const;
  };
  std::unique_ptr<Platform, DeletePlatform> platform_;
};

// The first moment of the day after `now`'s, in `now`'s own time zone: a midnight the
// zone skips is the first moment the day has.
QDateTime NextMidnight(const QDateTime& now);

// Milliseconds from `now` to NextMidnight(now), at least 1; as a timer takes them.
int MsecsToNextMidnight(const QDateTime& now);

}  // namespace kirimo
