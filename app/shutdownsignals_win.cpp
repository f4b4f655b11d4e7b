// The Windows half of shutdownsignals.h: the end of the session, as Qt passes it on.

#include "shutdownsignals.h"

#include "shutdownsignals_shared.h"

#include <QGuiApplication>

namespace kirimo {

void ShutdownSignals::Listen(int /* no deadline of our own */) {
  // Qt asks for the program's data on WM_QUERYENDSESSION. The files are saved before the
  // answer goes back: the process may be ended as soon as it has gone.
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(
        gui, &QGuiApplication::commitDataRequest, this,
        [this] {
          shutdownsignals::gRequested = 1;
          OnSignal();
        },
        Qt::DirectConnection);
  }
}

void ShutdownSignals::StopListening() {}

void ShutdownSignals::TakeWakeUp() {}

}  // namespace kirimo
