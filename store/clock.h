#pragma once
// The time of day as the program asks for it. main() hands the windows the system clock;
// tests hand them a fixed day, so nothing depends on when they run.

#include <QDateTime>
#include <functional>

namespace kirimo {

// The current date and time, local.
using Clock = std::function<QDateTime()>;

// The system's clock.
inline Clock SystemClock() {
  return [] { return QDateTime::currentDateTime(); };
}

}  // namespace kirimo
