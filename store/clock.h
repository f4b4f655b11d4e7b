#pragma once
// The clock the program asks the date of: the system's from main(), a fixed day in tests.

#include <QDateTime>
#include <functional>

namespace kirimo {

// The current date and time, local.
using Clock = std::function<QDateTime()>;

inline Clock SystemClock() {
  return [] { return QDateTime::currentDateTime(); };
}

}  // namespace kirimo
