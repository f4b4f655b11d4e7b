#pragma once
// The X11 side of attention.h, straight on the program's own X connection (Qt's xcb
// platform); without that connection nothing happens.

#include <qwindowdefs.h>

namespace kirimo::x11 {

// Sets _NET_WM_DESKTOP to the root's _NET_CURRENT_DESKTOP (if any), before the window is mapped.
void PutOnCurrentDesktop(WId window);

// Sets or clears the urgency hint (WM_HINTS) and, for a mapped window, asks the window
// manager to add or remove _NET_WM_STATE_DEMANDS_ATTENTION.
void SetUrgent(WId window, bool urgent);

}  // namespace kirimo::x11
