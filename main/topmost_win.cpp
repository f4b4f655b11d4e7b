/*
 * Switches a native window between the topmost and ordinary z-order bands.
 */
#include "topmost_win.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace kirimo {

void SetTopMost(void* hwnd, bool on) {
  // The flags make Windows ignore the four zeros, which would otherwise move and shrink the
  // window.
  SetWindowPos(static_cast<HWND>(hwnd), on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

}  // namespace kirimo
