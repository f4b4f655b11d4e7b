#pragma once
// Keeping a top-level window above all others, or releasing it, without hiding, moving or
// re-creating it.

class QWidget;

namespace kirimo {

// On Windows through SetWindowPos on the window's handle; elsewhere through the window's
// stays-on-top flag (on X11 the window manager's _NET_WM_STATE_ABOVE). Before the window
// is shown the choice goes with it when it is mapped; on a shown window only its
// stacking changes. Does nothing where the platform refuses (see PlatformPlacesWindows).
void KeepOnTop(QWidget* window, bool on);

}  // namespace kirimo
