#pragma once
// Windows only: which window messages say that today's date may have changed. No Qt
// here, so the piece builds with any Windows compiler on its own.

namespace kirimo {

// True for the MSG `message` points to when it is WM_TIMECHANGE (the clock or the time
// zone was set) or WM_POWERBROADCAST with PBT_APMRESUMEAUTOMATIC or PBT_APMRESUMESUSPEND
// (the machine woke from sleep or hibernation).
bool IsDateChangeMessage(const void* message);

}  // namespace kirimo
