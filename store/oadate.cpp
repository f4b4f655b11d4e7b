#include "oadate.h"

#include <cmath>

namespace kirimo {
namespace {

constexpr qint64 kEpochJulianDay = 2415019;  // 1899-12-30
constexpr qint64 kMsPerDay = 86400000;

}  // namespace

bool OaIsShowable(double value) { return std::isfinite(value) && value >= kOaFirst && value < kOaPastLast; }

OaDateTime OaToDateTime(double value) {
  if (!OaIsShowable(value)) return {};
  double whole = std::trunc(value);
  auto day = static_cast<qint64>(whole);
  auto ms = static_cast<qint64>(std::llround(std::fabs(value - whole) * double(kMsPerDay)));
  if (ms >= kMsPerDay) {  // rounded up to the next midnight, away from the epoch
    ms = 0;
    day += value < 0 ? -1 : 1;
  }
  OaDateTime result{QDate::fromJulianDay(kEpochJulianDay + day), QTime::fromMSecsSinceStartOfDay(int(ms))};
  if (!OaIsShowable(OaFromDate(result.date))) return {};
  return result;
}

double OaFromDate(const QDate& date) { return date.isValid() ? double(date.toJulianDay() - kEpochJulianDay) : 0.0; }

double OaFromDateTime(const QDate& date, const QTime& time) {
  double day = OaFromDate(date);
  if (!time.isValid()) return day;
  double fraction = double(time.msecsSinceStartOfDay()) / double(kMsPerDay);
  // Before the epoch the time of day still counts forward from the day's midnight,
  // so its fraction is subtracted from the (negative) day number.
  return day < 0 ? day - fraction : day + fraction;
}

}  // namespace kirimo
