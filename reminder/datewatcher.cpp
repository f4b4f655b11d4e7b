#include "datewatcher.h"

#include <QTimeZone>
#include <limits>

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
