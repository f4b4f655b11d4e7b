#pragma once
// Dates as the entry file stores them: a double counting days since 1899-12-30 00:00,
// the fraction being the time of day. For negative values the whole part still gives
// the day and the fraction's magnitude the time: -1.25 is 1899-12-29 06:00.

#include <QDate>
#include <QTime>

namespace kirimo {

// The range the program shows and edits: 1601-01-01 00:00 up to the end of 9999-12-31.
constexpr double kOaFirst = -109205.0;     // 1601-01-01
constexpr double kOaPastLast = 2958466.0;  // 10000-01-01, excluded

struct OaDateTime {
  QDate date;
  QTime time;
  bool isValid() const { return date.isValid() && time.isValid(); }
};

bool OaIsShowable(double value);

// The day and time of a date value, to the millisecond; both invalid outside the range above.
OaDateTime OaToDateTime(double value);

// The date value of a day at 00:00, or of a day and time of day.
double OaFromDate(const QDate& date);
double OaFromDateTime(const QDate& date, const QTime& time);

}  // namespace kirimo
