#pragma once
// SIGTERM, SIGINT and SIGHUP (a logout, a `kill`, a closed terminal) end the program the
// normal way. The handler only writes a byte into a pipe; the event loop then closes every
// open dialog and runs the shutdown it was given (closing the main window saves both
// files) at once, before the code that opened the dialogs goes on. A dialog that opens
// after the signal is closed before it appears; the shutdown's own message (a failed save)
// is shown, and a further signal closes it too. With a deadline, the process ends that many
// seconds after the first signal however far the shutdown got (files are replaced whole or
// not at all): a stuck shutdown never holds a logout up. On Windows the end of the session
// (WM_QUERYENDSESSION) does the same. One instance per process.

#include <QObject>
#include <functional>

namespace kirimo {

class ShutdownSignals : public QObject {
  Q_OBJECT

 public:
  explicit ShutdownSignals(std::function<void()> shutdown, int deadlineSeconds = 0, QObject* parent = nullptr);
  // Gives the signals their default action back; after a shutdown signal, ignores them.
  ~ShutdownSignals() override;

  // True once a signal has arrived, even when the event loop has not seen it yet.
  static bool Requested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnSignal();
  void Step();  // closes the open dialogs, then shuts down (once)

  std::function<void()> shutdown_;
  bool handling_ = false;
  bool inShutdown_ = false;
  bool done_ = false;
};

}  // namespace kirimo
