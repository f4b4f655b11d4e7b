#pragma once
// A window that comes unasked while the user may be typing elsewhere: it must not take the
// keyboard, must be seen on the user's workspace, and asks for attention until dealt with.

class QWidget;

namespace kirimo {

// Before `window` is first shown: it will show without being activated, above other
// windows, as a window of its own (nobody's transient) on the user's current workspace
// (on X11 its _NET_WM_DESKTOP set to the current desktop).
void ComeUnasked(QWidget* window);

// Once `window` is on the screen: asks for attention on it and on `owner` (may be null): on
// X11 the urgency hint and _NET_WM_STATE_DEMANDS_ATTENTION, elsewhere QApplication::alert.
void AskForAttention(QWidget* window, QWidget* owner);

// `window` has been seen (activated or closed): on X11 takes back what AskForAttention
// asked on both; elsewhere the platform ends the alert when the window is activated.
void EndAttention(QWidget* window, QWidget* owner);

}  // namespace kirimo
