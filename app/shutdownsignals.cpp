#include "shutdownsignals.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <csignal>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#endif

namespace kirimo {

namespace {

volatile std::sig_atomic_t gRequested = 0;
volatile std::sig_atomic_t gDeadline = 0;

#ifdef Q_OS_UNIX
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int gPipe[2] = {-1, -1};

extern "C" void OnShutdownSignal(int number) {
  const int saved = errno;
  if (!gRequested && gDeadline > 0) ::alarm(unsigned(gDeadline));  // SIGALRM's default action ends the process
  gRequested = 1;
  const char byte = char(number);
  [[maybe_unused]] ssize_t n = ::write(gPipe[1], &byte, 1);  // a full pipe already says it
  errno = saved;
}

bool MakePipe() {
  if (::pipe(gPipe) != 0) return false;
  for (int fd : gPipe) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  return true;
}
#endif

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
#ifdef Q_OS_UNIX
  gDeadline = deadlineSeconds;
  if (!MakePipe()) return;
  auto* notifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, &ShutdownSignals::OnSignal);
  struct sigaction action = {};
  action.sa_handler = OnShutdownSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int number : kSignals) ::sigaction(number, &action, nullptr);
#else
  // Qt asks for the program's data on WM_QUERYENDSESSION. The files are saved before the
  // answer goes back (the process may be ended as soon as it has gone); Windows itself ends
  // a program that holds the session's end up, so there is no deadline of our own.
  Q_UNUSED(deadlineSeconds);
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(
        gui, &QGuiApplication::commitDataRequest, this,
        [this] {
          gRequested = 1;
          OnSignal();
        },
        Qt::DirectConnection);
  }
#endif
}

ShutdownSignals::~ShutdownSignals() {
#ifdef Q_OS_UNIX
  // After a shutdown signal, more of them are ignored to the process's end: a storm of them
  // must not cut the way out short (the lock still to give back) and end the process by
  // the signal instead of its own exit.
  for (int number : kSignals) std::signal(number, gRequested ? SIG_IGN : SIG_DFL);
  for (int& fd : gPipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
#endif
  gRequested = 0;
  gDeadline = 0;
}

bool ShutdownSignals::Requested() { return gRequested != 0; }

void ShutdownSignals::OnSignal() {
#ifdef Q_OS_UNIX
  char bytes[64];
  while (::read(gPipe[0], bytes, sizeof bytes) > 0) {
  }
#endif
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
