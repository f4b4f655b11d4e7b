#include "ontop.h"

#include "placement.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#ifdef Q_OS_WIN
#include "topmost_win.h"
#endif

namespace kirimo {

void KeepOnTop(QWidget* window, bool on) {
  if (!PlatformPlacesWindows()) return;
  Qt::WindowFlags flags = window->windowFlags();
  flags.setFlag(Qt::WindowStaysOnTopHint, on);
#ifdef Q_OS_WIN
  // Windows' own windows only (not the offscreen platform, whose handles are no HWND).
  if (QGuiApplication::platformName() == QLatin1String("windows")) {
    // The native window is made (if it was not yet) before the widget is told, so Qt does
    // not apply the flag itself; the widget's flags only keep up with the window.
    void* hwnd = reinterpret_cast<void*>(window->winId());
    window->overrideWindowFlags(flags);
    SetTopMost(hwnd, on);
    return;
  }
#endif
  if (QWindow* handle = window->windowHandle()) {
    // QWidget::setWindowFlags would re-create the native window, hiding it; the QWindow
    // changes its flag in place (on X11 a _NET_WM_STATE message, or before mapping the property).
    handle->setFlag(Qt::WindowStaysOnTopHint, on);
    window->overrideWindowFlags(flags);
  } else {
    // No native window yet: the flag goes with it (setWindowFlags would reparent for nothing).
    window->overrideWindowFlags(flags);
  }
}

}  // namespace kirimo
