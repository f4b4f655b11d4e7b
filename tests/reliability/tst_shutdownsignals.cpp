// SIGTERM, SIGINT and SIGHUP inside the process: the open dialogs close first, then the
// shutdown runs once, before the code that opened the dialogs goes on; dialogs that start
// to open afterwards (the rest of a start-up's reminders) never reach the screen.

#include "shutdownsignals.h"

#include <sys/wait.h>
#include <unistd.h>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <thread>

using namespace kirimo;

namespace {

// A dialog that notes whether it reached the screen: shown without being kept off it.
class NotingDialog : public QDialog {
 public:
  bool onScreen = false;

 protected:
  void showEvent(QShowEvent* e) override {
    QDialog::showEvent(e);
    QTimer::singleShot(0, this, [this] { onScreen = isVisible() && !testAttribute(Qt::WA_DontShowOnScreen); });
  }
};

}  // namespace

class TestShutdownSignals : public QObject {
  Q_OBJECT

 private slots:
  void signal_closesDialogsThenShutsDownOnce_data();
  void signal_closesDialogsThenShutsDownOnce();
  void shutdownMessage_isShown_andASecondSignalClosesIt();
  void stuckShutdown_endsAtTheDeadline();
  void signalsAfterTheGuard_data();
  void signalsAfterTheGuard();
  void stormOnAnotherThread_whileTheGuardGoes();
};

void TestShutdownSignals::signal_closesDialogsThenShutsDownOnce_data() {
  QTest::addColumn<int>("number");
  QTest::addColumn<QString>("situation");
  const QList<QPair<const char*, int>> signals_ = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
  for (const auto& [name, number] : signals_) {
    QTest::addRow("%s, main window waiting", name) << number << "idle";
    QTest::addRow("%s, a modal dialog open", name) << number << "dialog";
    QTest::addRow("%s, during the start-up's reminders", name) << number << "startup";
  }
}

void TestShutdownSignals::signal_closesDialogsThenShutsDownOnce() {
  QFETCH(int, number);
  QFETCH(QString, situation);
  QStringList events;
  QWidget window;
  ShutdownSignals signalGuard([&] {
    events << "shutdown";
    window.close();
  });
  QVERIFY(!ShutdownSignals::Requested());

  if (situation == "idle") {
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    std::raise(number);
    QVERIFY(ShutdownSignals::Requested());
    QTRY_COMPARE(events, QStringList{"shutdown"});
  } else if (situation == "dialog") {
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    NotingDialog dialog;
    connect(&dialog, &QDialog::finished, [&] { events << "dialog closed"; });
    QTimer::singleShot(0, &dialog, [&] {
      QTRY_VERIFY(dialog.onScreen);
      std::raise(number);
    });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    events << "dialog returned";
    QCOMPARE(events, (QStringList{"dialog closed", "shutdown", "dialog returned"}));
  } else {
    // Three reminders one after the other, before the main window is shown; the signal
    // comes while the first is open.
    QList<bool> onScreen;
    for (int i = 0; i < 3; ++i) {
      NotingDialog reminder;
      if (i == 0)
        QTimer::singleShot(0, &reminder, [&] {
          QTRY_VERIFY(reminder.onScreen);
          std::raise(number);
        });
      QCOMPARE(reminder.exec(), int(QDialog::Rejected));
      onScreen << reminder.onScreen;
      events << QStringLiteral("reminder %1 returned").arg(i);
    }
    QCOMPARE(onScreen, (QList<bool>{true, false, false}));
    QCOMPARE(events, (QStringList{"shutdown", "reminder 0 returned", "reminder 1 returned", "reminder 2 returned"}));
  }
  QTest::qWait(10);
  QCOMPARE(events.count("shutdown"), 1);
  QVERIFY(!window.isVisible());
}

void TestShutdownSignals::shutdownMessage_isShown_andASecondSignalClosesIt() {
  QWidget window;
  bool messageOnScreen = false;
  int shutdowns = 0;
  ShutdownSignals signalGuard([&] {
    ++shutdowns;
    QMessageBox box(QMessageBox::Warning, "Kirimo", "could not save", QMessageBox::Ok);
    QTimer::singleShot(0, &box, [&] {
      QTRY_VERIFY(box.isVisible());
      messageOnScreen = !box.testAttribute(Qt::WA_DontShowOnScreen);
      std::raise(SIGTERM);
    });
    box.exec();
    window.close();
  });
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  std::raise(SIGHUP);
  QTRY_VERIFY(!window.isVisible());
  QVERIFY(messageOnScreen);
  QTest::qWait(10);
  QCOMPARE(shutdowns, 1);
}

// A shutdown that never finishes (a save stuck on a dead network file system) does not
// hold the end: the process ends by itself at the deadline after the signal.
void TestShutdownSignals::stuckShutdown_endsAtTheDeadline() {
  const pid_t child = ::fork();
  QVERIFY(child >= 0);
  if (child == 0) {
    ShutdownSignals signalGuard([] {}, 1);
    ::kill(::getpid(), SIGTERM);
    for (;;) ::pause();  // the event loop never gets to run the shutdown
  }
  QElapsedTimer clock;
  clock.start();
  int status = 0;
  pid_t done = 0;
  while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && clock.elapsed() < 10000) QTest::qSleep(20);
  if (done == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    QFAIL("the process was still running 10 s after the signal");
  }
  QVERIFY(WIFSIGNALED(status));
  QCOMPARE(WTERMSIG(status), SIGALRM);
  QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
}

void TestShutdownSignals::signalsAfterTheGuard_data() {
  QTest::addColumn<int>("first");   // the signal that asked for the end; 0: none came
  QTest::addColumn<int>("storm");   // signals of each kind after the guard is gone
  QTest::addColumn<bool>("exits");  // the process's own exit, else the default action's end
  QTest::newRow("a storm after SIGTERM") << SIGTERM << 3000 << true;
  QTest::newRow("a storm after SIGINT") << SIGINT << 3000 << true;
  QTest::newRow("a storm after SIGHUP") << SIGHUP << 3000 << true;
  // Unasked, the signals get their default action back.
  QTest::newRow("no signal before, then SIGTERM") << 0 << 1 << false;
}

// A storm of signals goes on after the shutdown ran and the guard is gone (the files
// saved, the lock still to give back): the rest of the way out is not cut short, and the
// process ends by its own exit.
void TestShutdownSignals::signalsAfterTheGuard() {
  QFETCH(int, first);
  QFETCH(int, storm);
  QFETCH(bool, exits);
  const pid_t child = ::fork();
  QVERIFY(child >= 0);
  if (child == 0) {
    {
      ShutdownSignals signalGuard([] {});
      if (first) ::kill(::getpid(), first);
    }
    for (int i = 0; i < storm; ++i)
      for (int number : {SIGTERM, SIGINT, SIGHUP}) ::kill(::getpid(), number);
    ::_exit(0);
  }
  int status = 0;
  QCOMPARE(::waitpid(child, &status, 0), child);
  if (exits) {
    QVERIFY2(WIFEXITED(status), qPrintable(QStringLiteral("ended by signal %1").arg(WTERMSIG(status))));
    QCOMPARE(WEXITSTATUS(status), 0);
  } else {
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), SIGTERM);
  }
}

// Qt's threads (the X event reader, say) take the signals too: a handler still running on
// one of them while the guard goes, its byte not written yet, does not end the process
// (by SIGPIPE, were the pipe's reading end closed under it). Each round, a thread raises
// SIGHUP at itself without pause while the guard goes.
void TestShutdownSignals::stormOnAnotherThread_whileTheGuardGoes() {
  const pid_t child = ::fork();
  QVERIFY(child >= 0);
  if (child == 0) {
    for (int round = 0; round < 300; ++round) {
      std::atomic<bool> stop{false};
      std::atomic<int> raised{0};
      std::thread storm;
      {
        ShutdownSignals signalGuard([] {});
        ::raise(SIGHUP);  // asked for: the signals are ignored once the guard is gone
        storm = std::thread([&] {
          while (!stop) {
            ::raise(SIGHUP);
            ++raised;
          }
        });
        while (raised < 50) std::this_thread::yield();
      }
      stop = true;
      storm.join();
    }
    ::_exit(0);
  }
  int status = 0;
  QCOMPARE(::waitpid(child, &status, 0), child);
  QVERIFY2(WIFEXITED(status), qPrintable(QStringLiteral("ended by signal %1").arg(WTERMSIG(status))));
  QCOMPARE(WEXITSTATUS(status), 0);
}

QTEST_MAIN(TestShutdownSignals)
#include "tst_shutdownsignals.moc"
