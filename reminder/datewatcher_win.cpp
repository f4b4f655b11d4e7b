#include "datewatcher_win.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace kirimo {

bool IsDateChangeMessage(const void* message) {
  const MSG* msg = static_cast<const MSG*>(message);
  if (!msg) return false;
  if (msg->message == WM_TIMECHANGE) return true;
  return msg->message == WM_POWERBROADCAST &&
         (msg->wParam == PBT_APMRESUMEAUTOMATIC || msg->wParam == PBT_APMRESUMESUSPEND);
}

}  // namespace kirimo
