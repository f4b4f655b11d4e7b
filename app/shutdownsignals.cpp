#include "shutdownsignals.h"

#include "shutdownsignals_shared.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace kirimo {

volatile std::sig_atomic_t shutdownsignals::gRequested = 0;

namespace {

// The dialog to close next: the modal one in front first, then any other dialog shown.
QWidget* OpenDialog() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && qobject_cast<QDialog*>(w)) return w;
  return nullptr;
}

constexpr int kMaxSteps = 50;  // dialogs that refuse to close do not hold the shutdown up

}  // namespace

ShutdownSignals::ShutdownSignals(std::function<void()> shutdown, int deadlineSeconds, QObject* parent)
    : QObject(parent), shutdown_(std::move(shutdown)) {
  Listen(deadlineSeconds);
}

ShutdownSignals::~ShutdownSignals() {
  StopListening();
  shutdownsignals::gRequested = 0;
}

bool ShutdownSignals::Requested() { return shutdownsignals::gRequested != 0; }

void ShutdownSignals::OnSignal() {
  TakeWakeUp();
  if (!handling_) {
    handling_ = true;
    qApp->installEventFilter(this);
  }
  Step();
}

void ShutdownSignals::Step() {
  // The dialogs first, the front one first (their close handling, a position noted, runs
  // in close()); then the shutdown at once, before the code that opened them goes on: a
  // start-up showing reminders must not mark the next one as shown before the save.
  for (int steps = 0; steps < kMaxSteps; ++steps) {
    QWidget* dialog = OpenDialog();
    if (!dialog) break;
    QPointer<QWidget> guard(dialog);
    dialog->close();
    if (guard && guard->isVisible()) {
      if (auto* d = qobject_cast<QDialog*>(guard.data()))
        d->reject();
      else
        guard->hide();
    }
  }
  if (done_) return;
  done_ = true;
  inShutdown_ = true;
  if (shutdown_) shutdown_();
  inShutdown_ = false;
}

bool ShutdownSignals::eventFilter(QObject* watched, QEvent* event) {
  // A dialog opening after the signal (the next reminder of the start-up, say) is kept
  // off the screen and closed at once; messages of the shutdown itself are shown.
  if (event->type() == QEvent::Show && !inShutdown_ && watched->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->isWindow() && qobject_cast<QDialog*>(widget)) {
      widget->setAttribute(Qt::WA_DontShowOnScreen);
      QTimer::singleShot(0, this, &ShutdownSignals::Step);
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace kirimo
