#pragma once
// Windows only, without Qt, so it builds with any Windows compiler on its own.

namespace kirimo {

// SetWindowPos(hwnd, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE):
// only the z-order changes. The result is ignored.
void SetTopMost(void* hwnd, bool on);

}  // namespace kirimo
