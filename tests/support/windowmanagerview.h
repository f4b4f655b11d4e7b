#pragma once
// The window manager's view of the X server, for the tests of the real program: whether it
// has caught up with a program that went away, so that the next program's windows find
// nothing of the last one's there. The X server hands the ids of a client that went to
// the next client that connects, so the next start of the program gets the same window
// ids as the last one; a window manager that still lists one of the old windows takes the
// new window for it.

#include <QString>
#include <QtGlobal>
#include <memory>

namespace x11 {

class WindowManagerView {
 public:
  // Connects to $DISPLAY. Made before the programs it waits for start, its connection's
  // ids are never one of theirs.
  WindowManagerView();
  ~WindowManagerView();
  WindowManagerView(const WindowManagerView&) = delete;
  WindowManagerView& operator=(const WindowManagerView&) = delete;

  // False when there is no X server to ask.
  bool Ok() const;

  // Waits until the X server has closed every connection of process pid (it asks the
  // server's X-Resource extension, version 1.2 or later), the window manager has dealt with
  // everything that happened before (a round trip through it: _NET_REQUEST_FRAME_EXTENTS,
  // which openbox, xfwm4, kwin and mutter answer) and its client list (_NET_CLIENT_LIST)
  // names no window that no longer exists. A listed window that is gone is reported to the
  // window manager as destroyed, as the X server would have (see the .cpp for the one that
  // misses it), and said on the test's output. False, with the reason in *why, when any of
  // it has not happened within ms.
  bool WaitLetGo(qint64 pid, int ms, QString* why);

  // Waits until the window manager has dealt with everything asked of it before (the same
  // round trip). A window it moved has then been told so: the synthetic ConfigureNotify a
  // move sends comes after the frame has moved, so a look at the window's place alone can
  // return before it. False when it has not answered within ms.
  bool CaughtUp(int ms);

 private:
  struct Connection;
  std::unique_ptr<Connection> c_;
};

}  // namespace x11
