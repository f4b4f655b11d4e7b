#pragma once
// A window that comes unasked, while the user may be typing in another program: it must
// not take the keyboard, must be seen on the workspace the user is on, and asks for the
// user's attention until it is dealt with.

class QWidget;

namespace kirimo {

// Before `window` (a top-level widget) is first shown: it will be shown without being
// activated (the keys keep going where they went), kept above other windows, and as a
// window of its own, on the workspace the user is on when it comes (on X11 its
// _NET_WM_DESKTOP is set to the current desktop; it is nobody's transient).
void ComeUnasked(QWidget* window);

// Once `window` is on the screen: asks for the user's attention on it and on `owner` (the
// main window; may be null). On X11 the urgency hint and _NET_WM_STATE_DEMANDS_ATTENTION;
// elsewhere QApplication::alert (on Windows the task-bar button flashes).
void AskForAttention(QWidget* window, QWidget* owner);

// `window` has been seen (activated or closed): takes back what AskForAttention asked on
// both.
void EndAttention(QWidget* window, QWidget* owner);

}  // namespace kirimo
