#pragma once
// SIGTERM, SIGINT and SIGHUP (a desktop logout, a `kill`, a terminal closed) end the
// program the normal way instead of killing it on the spot. The signal handler only
// writes a byte into a pipe; the event loop reads it, closes every open dialog, then
// runs the shutdown it was given (closing the main window, which saves both files) right
// away, before the code that opened the dialogs goes on.
// A dialog that starts to open after the signal is closed again before it appears, so a
// start-up still showing reminders shows no more of them. The shutdown itself may still
// show a message (a save that failed); a further signal closes that too.
// With a deadline, the process ends that many seconds after the first signal however far
// the shutdown got (the files are replaced whole or not at all, so a cut loses nothing
// already saved): a stuck shutdown never holds a logout.
// On Windows, the end of the session (WM_QUERYENDSESSION) does the same.
// One instance per process.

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
