#include "attention.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>

#ifdef KIRIMO_X11
#include "attention_x11.h"
#endif

namespace kirimo {
namespace {

#ifdef KIRIMO_X11
bool OnX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }
#endif

}  // namespace

void ComeUnasked(QWidget* window) {
  window->setAttribute(Qt::WA_ShowWithoutActivating, true);
  Qt::WindowFlags flags = window->windowFlags();
  // A window of its own: a dialog is made transient for its owner (or the program's
  // group), and window managers put a transient on its owner's workspace.
  flags &= ~Qt::WindowType_Mask;
  flags |= Qt::Window | Qt::WindowStaysOnTopHint;
  window->setWindowFlags(flags);
#ifdef KIRIMO_X11
  if (OnX11()) x11::PutOnCurrentDesktop(window->winId());
#endif
}

void AskForAttention(QWidget* window, QWidget* owner) {
#ifdef KIRIMO_X11
  if (OnX11()) {
    for (QWidget* w : {window, owner})
      if (w && w->isVisible()) x11::SetUrgent(w->winId(), true);
    return;
  }
#endif
  // Qt's own: nothing happens to the window that is active.
  QApplication::alert(window, 0);
  if (owner && owner->isVisible()) QApplication::alert(owner, 0);
}

void EndAttention(QWidget* window, QWidget* owner) {
#ifdef KIRIMO_X11
  if (OnX11()) {
    for (QWidget* w : {window, owner})
      if (w && w->testAttribute(Qt::WA_WState_Created)) x11::SetUrgent(w->winId(), false);
  }
#else
  Q_UNUSED(window);
  Q_UNUSED(owner);
#endif
}

}  // namespace kirimo
