#pragma once

class QWidget;

namespace kirimo {

// Keeps a top-level window above all others, or releases it, without hiding, moving or
// re-creating it: on Windows by SetWindowPos, elsewhere by its stays-on-top flag (on X11
// _NET_WM_STATE_ABOVE), which a window not shown yet takes along when it is mapped. Does
// nothing where the platform refuses (PlatformPlacesWindows).
void KeepOnTop(QWidget* window, bool on);

}  // namespace kirimo
