#pragma once
// Tells the program when today's date may have changed: at the next local midnight, and
// whenever the system says the clock jumped (set by hand or a time server, a wake from
// sleep or hibernation, a new time zone). It only says "look again": the listener decides,
// so a notice too many costs one comparison. One single-shot timer, armed for the next
// midnight by the given clock and re-armed after every notice; nothing polls. The timer
// alone would come late after a sleep (it counts waking time) and wrong after a clock
// change, so the platform re-arms it too: on Linux a timerfd with TFD_TIMER_CANCEL_ON_SET
// (the clock set, a resume) and a watch on the zone file; on Windows WM_TIMECHANGE (the
// clock or the zone) and WM_POWERBROADCAST's resume. The platform halves
// (datewatcher_linux.cpp, datewatcher_win.cpp) supply Platform, Start and ReadTimeZone.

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

  // Arms the midnight timer and listens to the platform; nothing is told before.
  void Start();
  bool Started() const { return midnight_.isActive(); }

  // The interval the midnight timer was last armed with, in milliseconds.
  int MidnightInterval() const { return midnight_.interval(); }

  // What every notice does: re-reads the time zone, re-arms the timer, emits the signal.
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
