#pragma once
// A request to end from outside (a logout, a `kill`, a closed terminal) ends the program
// the normal way: the event loop closes every open dialog and runs the shutdown it was
// given (closing the main window saves both files) at once, before the code that opened
// the dialogs goes on. A dialog that opens after the request is closed before it appears;
// the shutdown's own message (a failed save) is shown, and a further request closes it
// too. One instance per process.
//
// The build takes one of two halves, which differ in what is heard and whether there is a
// deadline:
//   POSIX (shutdownsignals_posix.cpp): SIGTERM, SIGINT and SIGHUP, whose handler only
//     writes a byte into a pipe the event loop watches. With a deadline, the process ends
//     that many seconds after the first signal however far the shutdown got (files are
//     replaced whole or not at all): a stuck shutdown never holds a logout up. After a
//     signal, more of them are ignored to the process's end.
//   Windows (shutdownsignals_win.cpp): the end of the session (WM_QUERYENDSESSION, Qt's
//     commitDataRequest), handled before the answer goes back. No deadline: Windows
//     itself ends a program that holds the session's end up.

#include <QObject>
#include <functional>

namespace kirimo {

class ShutdownSignals : public QObject {
  Q_OBJECT

 public:
  explicit ShutdownSignals(std::function<void()> shutdown, int deadlineSeconds = 0, QObject* parent = nullptr);
  // Stops listening: on POSIX gives the signals their default action back, or after a
  // shutdown signal ignores them.
  ~ShutdownSignals() override;

  // True once a request has arrived, even when the event loop has not seen it yet.
  static bool Requested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnSignal();
  void Step();  // closes the open dialogs, then shuts down (once)

  // Of each half: starts listening (from the constructor), stops (from the destructor,
  // Requested() still as it was), and takes in what woke OnSignal.
  void Listen(int deadlineSeconds);
  void StopListening();
  static void TakeWakeUp();

  std::function<void()> shutdown_;
  bool handling_ = false;
  bool inShutdown_ = false;
  bool done_ = false;
};

}  // namespace kirimo
