// The real program on an X server with a window manager (scripts/xsession.sh --wm): bad files
// leave it running with its window and lose nothing; SIGTERM, SIGINT and SIGHUP run the
// normal shutdown, during a reminder too; a second start in the same folder brings the
// first one's window to the front, and a crash's lock does not stop the next start.
// Nothing left where the lock file goes, no kill at any moment of the start-up, no folder
// name that is not valid text and no other user's process on the folder's socket name lets
// two programs run in one folder, or keeps the user from their list.

#include "activation.h"  // the X server's time, for a launcher's startup ID
#include "fixtures.h"
#include "lockleftovers.h"
#include "singleinstance.h"  // the socket name another user's process takes first
#include "windowmanagerview.h"

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <csignal>
#include <cstring>
#include <limits>

namespace {

QString Run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(20000)) {  // a loaded machine can keep xdotool waiting for seconds
    p.kill();
    p.waitForFinished(1000);
    return {};
  }
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The visible top-level windows of process pid with exactly this title (xdotool's own
// search ignores case: "Kirimo" message boxes would pass for "KIRIMO").
QStringList Windows(qint64 pid, const QString& title) {
  const QString out = Run("xdotool", {"search", "--all", "--onlyvisible", "--pid", QString::number(pid), "--name",
                                      QLatin1Char('^') + title + QLatin1Char('$')});
  QStringList windows;
  for (const QString& w : out.split('\n', Qt::SkipEmptyParts))
    if (Run("xdotool", {"getwindowname", w}) == title) windows << w;
  return windows;
}

// Window position on the screen, in pixels.
QPoint Position(const QString& window) {
  const QStringList lines = Run("xdotool", {"getwindowgeometry", "--shell", window}).split('\n');
  QPoint p;
  for (const QString& line : lines) {
    if (line.startsWith("X=")) p.setX(line.mid(2).toInt());
    if (line.startsWith("Y=")) p.setY(line.mid(2).toInt());
  }
  return p;
}

// A 32-bit property of a window (or of the root window, "-root") as xprop prints it, its
// first value; -1 when it has none.
qint64 Property(const QString& window, const QString& name) {
  const QStringList args = window == "-root" ? QStringList{"-root", name} : QStringList{"-id", window, name};
  const QString out = Run("xprop", args);
  const qsizetype at = out.lastIndexOf(QRegularExpression(QStringLiteral("[=#] ")));
  if (at < 0) return -1;
  bool ok = false;
  const QString value = out.mid(at + 2).section(',', 0, 0).trimmed();  // xfwm4 adds a second window
  const qint64 n = value.startsWith("0x") ? value.mid(2).toLongLong(&ok, 16) : value.toLongLong(&ok);
  return ok ? n : -1;
}

// The running window manager's name as it gives it (wmctrl -m): "Openbox", "Mutter"...
QString WindowManager() { return Run("wmctrl", {"-m"}).section('\n', 0, 0).section(": ", 1); }

// mutter minimises no window whose Motif hints leave minimising out, as the main window's
// do (it has no minimise button): there the user cannot minimise it, so nothing is
// tested on a minimised window.
#define SKIP_MINIMISED_UNDER_MUTTER()                                                                  \
  if (WindowManager() == QLatin1String("Mutter"))                                                      \
  QSKIP(                                                                                               \
      "mutter does not minimise a window without a minimise function in its Motif hints, as the main " \
      "window is")

const QString kMain = QStringLiteral("KIRIMO");
const QString kReminder = QStringLiteral("予定確認");

// One run of the program in a folder (empty: the test's current folder), through a
// wrapper command when one is given; killed at the end if still running.
class Program {
 public:
  explicit Program(const QString& folder, const QStringList& wrapper = {},
                   const QMap<QString, QString>& environment = {}) {
    if (!folder.isEmpty()) process_.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    for (auto it = environment.begin(); it != environment.end(); ++it) env.insert(it.key(), it.value());
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (wrapper.isEmpty())
      process_.start(KIRIMO_EXE, QStringList());
    else
      process_.start(wrapper.first(), wrapper.mid(1) << KIRIMO_EXE);
  }
  ~Program() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  qint64 pid() const { return process_.processId(); }
  bool running() const { return process_.state() == QProcess::Running; }

  // The first visible window with this title, within ms; empty when none came.
  QString WaitWindow(const QString& title, int ms = 20000) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired() && process_.state() != QProcess::NotRunning) {
      const QStringList found = Windows(pid(), title);
      if (!found.isEmpty()) return found.first();
      QTest::qWait(50);
    }
    return {};
  }
  bool Signal(int number) { return ::kill(pid_t(pid()), number) == 0; }
  bool WaitExit(int ms = 20000) { return process_.waitForFinished(ms); }
  int ExitCode() const { return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1; }

 private:
  QProcess process_;
};

// Closes a message box the way its title bar's close button does. Not by a key: a key
// press that closes its window makes xdotool fail before the release, and the key stays
// held down for whatever window comes next.
void CloseMessage(const QString& window) { Run("wmctrl", {"-i", "-c", window}); }

void Stop(Program& program) {
  QVERIFY(program.Signal(SIGTERM));
  QVERIFY(program.WaitExit());
  QCOMPARE(program.ExitCode(), 0);
}

QByteArray Ini(qint16 value, qint16 onTop) {
  QByteArray bytes(10, '\0');
  for (int i = 0; i < 4; ++i) qToLittleEndian(value, bytes.data() + 2 * i);
  qToLittleEndian(onTop, bytes.data() + 8);
  return bytes;
}

// Random bytes, with no record waiting for a reminder (a reminder is another test's).
QByteArray RandomFile(int size, quint32 seed) {
  QRandomGenerator random(seed);
  QByteArray bytes(size, '\0');
  for (char& c : bytes) c = char(random.bounded(256));
  for (int r = 0; r + 300 <= size; r += 300)
    if (bytes[r + 298] == 0 && bytes[r + 299] == 0) bytes[r + 298] = 1;
  return bytes;
}

// The abstract socket address of a name.
sockaddr_un Address(const QByteArray& name, socklen_t* length) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, name.constData(), size_t(name.size()));
  *length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(name.size()));
  return address;
}

// Connects to the name without waiting until its queue of callers is full; the
// connections stay open until closed by the caller.
QList<int> FillQueue(const QByteArray& name) {
  socklen_t length;
  const sockaddr_un address = Address(name, &length);
  QList<int> held;
  for (int i = 0; i < 4096; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
      ::close(fd);
      break;
    }
    held << fd;
  }
  return held;
}

// How another user's process on the folder's socket name behaves.
enum class Squatter {
  Answers,       // takes every caller in and answers "shown"
  Silent,        // listens and takes nobody in
  SilentAndFull  // takes nobody in, its queue of callers full
};

// Takes the name first as nobody; the process ends with the test, or by leftover::End.
pid_t Squat(const QByteArray& name, Squatter how) {
  socklen_t length;
  const sockaddr_un address = Address(name, &length);
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t squatter = leftover::AsNobody([&] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(fd, 8) != 0) ::_exit(3);
    if (how == Squatter::SilentAndFull) FillQueue(name);
    [[maybe_unused]] ssize_t w = ::write(ready[1], "x", 1);
    if (how != Squatter::Answers)
      for (;;) ::pause();
    for (int client; (client = ::accept(fd, nullptr, nullptr)) >= 0; ::close(client))
      [[maybe_unused]] ssize_t sent = ::send(client, "shown\n", 6, MSG_NOSIGNAL);
  });
  ::close(ready[1]);
  char c = 0;
  const bool squatting = ::read(ready[0], &c, 1) == 1;
  ::close(ready[0]);
  if (!squatting) {
    leftover::End(squatter);
    return -1;
  }
  return squatter;
}

}  // namespace

class TestProgram : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();

  void badFile_keepsRunningAndLosesNothing_data();
  void badFile_keepsRunningAndLosesNothing();
  void signal_runsTheNormalShutdown_data();
  void signal_runsTheNormalShutdown();
  void signalDuringReminder_savesAndShowsNoMore();
  void secondStart_bringsTheFirstToTheFront();
  void secondStart_fetchesTheWindowToTheUsersWorkspace_data();
  void secondStart_fetchesTheWindowToTheUsersWorkspace();
  void secondStart_toldWhenTheFirstDoesNotAnswer_data();
  void secondStart_toldWhenTheFirstDoesNotAnswer();
  void crashedProgramsLock_doesNotStopTheNextStart();
  void lockLeftover_neverStopsAStartAndStillGuards_data();
  void lockLeftover_neverStopsAStartAndStillGuards();
  void killedAtAnyMomentOfTheStart_nextStartComesUp();
  void folderNameNotText_guardedLikeAnyOther();
  void nothingGuardsTheFolder_toldInAWindow();
  void socketNameTakenByAnotherUser_toldAndStillGuarded_data();
  void socketNameTakenByAnotherUser_toldAndStillGuarded();

 private:
  std::unique_ptr<QTemporaryDir> dir_;
  QString folder_;
};

void TestProgram::initTestCase() {
  QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "run through scripts/xsession.sh");
  QVERIFY2(!Run("xdotool", {"getmouselocation"}).isEmpty(), "xdotool cannot reach the X server");
}

void TestProgram::init() {
  dir_ = std::make_unique<QTemporaryDir>();
  QVERIFY(dir_->isValid());
  folder_ = dir_->path();
}

void TestProgram::badFile_keepsRunningAndLosesNothing_data() {
  using fixture::Record;
  QTest::addColumn<QByteArray>("todo");  // empty: no file
  QTest::addColumn<QByteArray>("ini");   // empty: no file
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  QTest::newRow("random bytes, a whole file") << RandomFile(30300, 7) << QByteArray();
  QTest::newRow("random bytes, 12,345 of them") << RandomFile(12345, 8) << QByteArray();
  QTest::newRow("unshowable due dates") << fixture::File({Record("nan", nan, 1, 1), Record("+inf", inf, 2, 1),
                                                          Record("-inf", -inf, 3, 1), Record("1e300", 1e300, 4, 1),
                                                          Record("-1e300", -1e300, 5, 1),
                                                          Record("negative", -1.25, 5, 1),
                                                          Record("before 1601", -200000.0, 5, 1)})
                                        << QByteArray();
  QTest::newRow("invalid code page 932 bytes")
      << fixture::File(
             {Record(QByteArray(31, 'a') + '\x82', QByteArray(255, 'b') + '\xE0', 46000.0, 1, 1),
              Record(QByteArray("\x85\x40\xA0\xFD\xFE\xFF\x80"), QByteArray("\xEF\x40\xF0\x40\x81"), 46001.0, 2, 1),
              Record(QByteArray("\x82"), QByteArray("\x82\x0A\x82\x0D"), 46002.0, 3, 1)})
      << QByteArray();
  QByteArray big = fixture::File({Record(QStringLiteral("買い物"), 46000.0, 1, 1)});
  for (int i = 0; big.size() < 200 * 1024; ++i) big += char(i * 13 + 5);
  QTest::newRow("200 KB, bytes past record 101") << big << QByteArray();
  QTest::newRow("1-byte file") << QByteArray("\x01") << QByteArray();
  QTest::newRow("ini.dat coordinates all -32768") << QByteArray() << Ini(-32768, -1);
  QTest::newRow("ini.dat coordinates all 32767") << QByteArray() << Ini(32767, 0);
}

void TestProgram::badFile_keepsRunningAndLosesNothing() {
  QFETCH(QByteArray, todo);
  QFETCH(QByteArray, ini);
  const QString todoPath = QDir(folder_).filePath("todo.dat");
  const QString iniPath = QDir(folder_).filePath("ini.dat");
  if (!todo.isEmpty()) QVERIFY(fixture::Write(todoPath, todo));
  if (!ini.isEmpty()) QVERIFY(fixture::Write(iniPath, ini));

  Program program(folder_);
  const QString window = program.WaitWindow(kMain);
  QVERIFY2(!window.isEmpty(), "no main window");
  const QPoint at = Position(window);
  QVERIFY2(QRect(0, 0, 1280, 800).intersects(QRect(at, QSize(218, 245))),
           qPrintable(QStringLiteral("the window is off the screen at %1, %2").arg(at.x()).arg(at.y())));
  QTest::qWait(300);
  QVERIFY(program.running());
  QVERIFY(Windows(program.pid(), kReminder).isEmpty());

  QVERIFY(program.Signal(SIGTERM));
  QVERIFY(program.WaitExit());
  QCOMPARE(program.ExitCode(), 0);
  const QByteArray after = fixture::Read(todoPath);
  QCOMPARE(after.size(), qMax(todo.size(), 30300));
  QVERIFY2(after == fixture::WrittenBack(todo), "todo.dat changed");
  if (!ini.isEmpty()) {
    const QByteArray iniAfter = fixture::Read(iniPath);
    QCOMPARE(iniAfter.size(), 10);
    QCOMPARE(iniAfter.mid(8).toHex(), ini.mid(8).toHex());  // always-on-top as it was
  }
}

void TestProgram::signal_runsTheNormalShutdown_data() {
  QTest::addColumn<int>("number");
  QTest::addColumn<int>("count");  // sent one after the other, without waiting
  QTest::newRow("SIGTERM (kill)") << SIGTERM << 1;
  QTest::newRow("SIGINT (Ctrl+C)") << SIGINT << 1;
  QTest::newRow("SIGHUP (logout, terminal closed)") << SIGHUP << 1;
  // A storm: the shutdown's later steps must not be cut short by the later signals.
  QTest::newRow("SIGTERM in a storm to the end, up to 20,000") << SIGTERM << 20000;
  QTest::newRow("SIGHUP in a storm to the end, up to 20,000") << SIGHUP << 20000;
}

void TestProgram::signal_runsTheNormalShutdown() {
  QFETCH(int, number);
  QFETCH(int, count);
  Program program(folder_);
  const QString window = program.WaitWindow(kMain);
  QVERIFY(!window.isEmpty());
  const QString todoPath = QDir(folder_).filePath("todo.dat");
  QCOMPARE(QFileInfo(todoPath).size(), 0);  // created empty at start, written at close
  const QPoint before = Position(window);
  x11::WindowManagerView view;
  Run("xdotool", {"windowmove", "--sync", window, "300", "200"});
  QTRY_VERIFY_WITH_TIMEOUT(Position(window) != before, 5000);
  // The frame is where it was moved; the program learns it from the window manager's
  // notice, sent after that: the signal waits until it has been sent.
  QVERIFY(view.CaughtUp(5000));
  const QPoint at = Position(window);
  // Through a descriptor of the process, so that no signal of the storm can reach another
  // process given the same id once this one is gone.
  const int process = int(::syscall(SYS_pidfd_open, pid_t(program.pid()), 0));
  QVERIFY(process >= 0);
  // The storm goes on until the process has ended (its descriptor turns readable), over
  // the whole of the shutdown and the way out after it.
  int sent = 0;
  pollfd ended{process, POLLIN, 0};
  while (sent < count && ::poll(&ended, 1, 0) == 0 &&
         ::syscall(SYS_pidfd_send_signal, process, number, nullptr, 0) == 0)
    ++sent;
  ::close(process);
  QVERIFY(sent > 0);
  QVERIFY(program.WaitExit());
  QCOMPARE(program.ExitCode(), 0);
  QCOMPARE(fixture::Read(todoPath), QByteArray(30300, '\0'));
  // The window's new place was taken: its frame's top-left corner, a little above and
  // left of its client area.
  const QByteArray ini = fixture::Read(QDir(folder_).filePath("ini.dat"));
  QCOMPARE(ini.size(), 10);
  char fields[10] = {};  // a copy of fixed size, so the reads below are bounded whatever was read
  std::memcpy(fields, ini.constData(), size_t(qMin<qsizetype>(ini.size(), sizeof fields)));
  const int left = qFromLittleEndian<qint16>(fields), top = qFromLittleEndian<qint16>(fields + 4);
  QVERIFY2(left > (at.x() - 50) * 15 && left <= at.x() * 15 && top > (at.y() - 80) * 15 && top <= at.y() * 15,
           qPrintable(QStringLiteral("ini.dat says %1, %2 twips; the client area was at %3, %4 pixels")
                          .arg(left)
                          .arg(top)
                          .arg(at.x())
                          .arg(at.y())));
  // The lock's file stays (a sync engine would carry its removal to another computer's
  // running program); the lock itself went with the process, so the next start gets it.
  const QByteArray lock = QFile::encodeName(QDir(folder_).filePath(".kirimo.lock"));
  const int fd = ::open(lock.constData(), O_RDONLY | O_CLOEXEC);
  QVERIFY2(fd >= 0, "the lock's file stays");
  QVERIFY2(::flock(fd, LOCK_EX | LOCK_NB) == 0, "the folder's lock was not given back");
  ::close(fd);
}

void TestProgram::signalDuringReminder_savesAndShowsNoMore() {
  using fixture::Record;
  const QString todoPath = QDir(folder_).filePath("todo.dat");
  const QByteArray file = fixture::File(
      {Record("due one", 40000.0, 1, 0), Record("due two", 40001.0, 1, 0), Record("due three", 40002.0, 1, 0)});
  QVERIFY(fixture::Write(todoPath, file));
  Program program(folder_);
  QDeadlineTimer deadline(20000);
  QString reminder;
  while (reminder.isEmpty() && !deadline.hasExpired()) {
    reminder = program.WaitWindow(kReminder, 200);
    // The reminders come before the main window is shown: a main window first means
    // the due entries were passed over.
    QVERIFY2(!reminder.isEmpty() || Windows(program.pid(), kMain).isEmpty(),
             "the main window came without the reminders of the due entries");
  }
  QVERIFY2(!reminder.isEmpty(), "no reminder came");
  QVERIFY(program.Signal(SIGTERM));
  QVERIFY(program.WaitExit());
  QCOMPARE(program.ExitCode(), 0);
  // The reminder shown is marked; the two not shown yet wait for the next start.
  QByteArray expected = file;
  qToLittleEndian<qint16>(1, expected.data() + 298);
  QCOMPARE(fixture::Read(todoPath).toHex(), expected.toHex());
}

void TestProgram::secondStart_bringsTheFirstToTheFront() {
  SKIP_MINIMISED_UNDER_MUTTER();
  Program first(folder_);
  const QString window = first.WaitWindow(kMain);
  QVERIFY(!window.isEmpty());
  Run("xdotool", {"windowminimize", "--sync", window});
  QTRY_VERIFY_WITH_TIMEOUT(Windows(first.pid(), kMain).isEmpty(), 5000);

  Program second(folder_);
  QVERIFY(second.WaitExit());
  QCOMPARE(second.ExitCode(), 0);
  QTRY_COMPARE_WITH_TIMEOUT(Windows(first.pid(), kMain), QStringList{window}, 5000);
  QTRY_COMPARE_WITH_TIMEOUT(Run("xdotool", {"getactivewindow"}), window, 5000);

  QVERIFY(first.running());
  QVERIFY(first.Signal(SIGTERM));
  QVERIFY(first.WaitExit());
  QCOMPARE(first.ExitCode(), 0);
}

void TestProgram::secondStart_fetchesTheWindowToTheUsersWorkspace_data() {
  QTest::addColumn<QString>("situation");
  QTest::addColumn<bool>("startupId");  // the second start launched with one, as a launcher does
  QTest::newRow("the window on another workspace") << "window moved" << false;
  QTest::newRow("the window minimised on another workspace") << "window moved, minimised" << false;
  QTest::newRow("the user gone to another workspace") << "user moved" << false;
  QTest::newRow("the window on another workspace, launched with a startup ID") << "window moved" << true;
  // Focus-stealing prevention (mutter's, kwin's) refuses a window that asks to come
  // forward when the user has clicked into another since, unless the asking carries a
  // newer time of the user's than that click.
  QTest::newRow("another window clicked since") << "other clicked" << false;
  QTest::newRow("another window clicked since, launched with a startup ID") << "other clicked" << true;
}

// The window comes to the workspace the user is on, active; the user stays where they are.
void TestProgram::secondStart_fetchesTheWindowToTheUsersWorkspace() {
  QFETCH(QString, situation);
  QFETCH(bool, startupId);
  if (Property("-root", "_NET_NUMBER_OF_DESKTOPS") < 2) {  // kwin starts with one: the user adds one
    Run("wmctrl", {"-n", "2"});
    QTRY_VERIFY_WITH_TIMEOUT(Property("-root", "_NET_NUMBER_OF_DESKTOPS") >= 2, 5000);
  }
  Run("wmctrl", {"-s", "0"});
  QTRY_COMPARE_WITH_TIMEOUT(Property("-root", "_NET_CURRENT_DESKTOP"), qint64(0), 5000);
  Program first(folder_);
  const QString window = first.WaitWindow(kMain);
  QVERIFY(!window.isEmpty());
  QTRY_COMPARE_WITH_TIMEOUT(Property(window, "_NET_WM_DESKTOP"), qint64(0), 5000);
  QProcess other;  // another program's window, xev's
  other.setStandardOutputFile(QProcess::nullDevice());
  auto endOther = qScopeGuard([&] {
    other.kill();
    other.waitForFinished(5000);
  });
  if (situation.endsWith("minimised")) {
    SKIP_MINIMISED_UNDER_MUTTER();
    Run("xdotool", {"windowminimize", "--sync", window});
    QTRY_VERIFY_WITH_TIMEOUT(Run("xprop", {"-id", window, "_NET_WM_STATE"}).contains("_NET_WM_STATE_HIDDEN"), 5000);
  }
  if (situation.startsWith("window moved")) {
    Run("wmctrl", {"-i", "-r", window, "-t", "1"});
    QTRY_COMPARE_WITH_TIMEOUT(Property(window, "_NET_WM_DESKTOP"), qint64(1), 5000);
  } else if (situation == "other clicked") {
    // The main window had the focus; the user clicks into the other window after it.
    QTRY_COMPARE_WITH_TIMEOUT(Property("-root", "_NET_ACTIVE_WINDOW"), window.toLongLong(), 5000);
    other.start("xev", {"-name", "kirimo-test-other", "-geometry", "500x400+600+300"});
    QString otherWindow;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(otherWindow = Run("xdotool", {"search", "--onlyvisible", "--name", "^kirimo-test-other$"})).isEmpty(), 10000);
    // The pointer into the middle of it, wherever the window manager put it, then a click.
    const QPoint middle = Position(otherWindow) + QPoint(250, 200);
    const QString x = QString::number(middle.x()), y = QString::number(middle.y());
    Run("xdotool", {"mousemove", x, y});
    QTRY_COMPARE_WITH_TIMEOUT(Run("xdotool", {"getmouselocation"}).section(' ', 0, 1), "x:" + x + " y:" + y, 5000);
    Run("xdotool", {"click", "1"});
    QTRY_COMPARE_WITH_TIMEOUT(Property("-root", "_NET_ACTIVE_WINDOW"), otherWindow.toLongLong(), 5000);
  } else {
    Run("wmctrl", {"-s", "1"});
    QTRY_COMPARE_WITH_TIMEOUT(Property("-root", "_NET_CURRENT_DESKTOP"), qint64(1), 5000);
  }
  const qint64 userOn = Property("-root", "_NET_CURRENT_DESKTOP");
  QMap<QString, QString> environment;
  if (startupId) {
    // The launcher's click, just now.
    const quint32 time = kirimo::X11ServerTime();
    QVERIFY(time > 0);
    environment.insert("DESKTOP_STARTUP_ID", QStringLiteral("test-launcher-1_TIME%1").arg(time));
  }
  // The launcher's startup notification is ended for it: the messages go to the root
  // window, where xev sees them.
  QProcess rootEvents;
  if (startupId) {
    rootEvents.start("xev", {"-root", "-event", "property"});
    QVERIFY(rootEvents.waitForStarted());
    // Listening once it sees a property change of the test's own.
    QByteArray heard;
    QTRY_VERIFY_WITH_TIMEOUT((Run("xprop", {"-root", "-f", "KIRIMO_TEST", "8s", "-set", "KIRIMO_TEST", "ready"}),
                              (heard += rootEvents.readAll()).contains("KIRIMO_TEST")),
                             5000);
  }
  Program second(folder_, {}, environment);
  QVERIFY(second.WaitExit());
  QCOMPARE(second.ExitCode(), 0);
  if (startupId) {
    QByteArray seen;
    QTRY_VERIFY_WITH_TIMEOUT((seen += rootEvents.readAll()).contains("_NET_STARTUP_INFO_BEGIN"), 5000);
    rootEvents.kill();
    rootEvents.waitForFinished();
    Run("xprop", {"-root", "-remove", "KIRIMO_TEST"});
  }
  QTRY_COMPARE_WITH_TIMEOUT(Property(window, "_NET_WM_DESKTOP"), userOn, 5000);
  QTRY_COMPARE_WITH_TIMEOUT(Property("-root", "_NET_ACTIVE_WINDOW"), window.toLongLong(), 5000);
  QCOMPARE(Property("-root", "_NET_CURRENT_DESKTOP"), userOn);
  QTRY_COMPARE_WITH_TIMEOUT(Windows(first.pid(), kMain), QStringList{window}, 5000);
  Stop(first);
  Run("wmctrl", {"-s", "0"});
}

void TestProgram::secondStart_toldWhenTheFirstDoesNotAnswer_data() {
  QTest::addColumn<bool>("queueFull");
  QTest::newRow("the first stopped") << false;
  // The tenth and later starts: the stopped program takes nobody in.
  QTest::newRow("the first stopped, its queue of callers full") << true;
}

void TestProgram::secondStart_toldWhenTheFirstDoesNotAnswer() {
  QFETCH(bool, queueFull);
  Program first(folder_);
  QVERIFY(!first.WaitWindow(kMain).isEmpty());
  QVERIFY(first.Signal(SIGSTOP));  // hung: it holds the folder but answers nobody
  const QList<int> waiting =
      queueFull ? FillQueue(kirimo::SingleInstance::ServerName(QFile::encodeName(folder_)).toLatin1()) : QList<int>();
  QVERIFY(!queueFull || !waiting.isEmpty());
  Program second(folder_);
  const QString message = second.WaitWindow(QStringLiteral("Kirimo"));
  for (int fd : waiting) ::close(fd);
  first.Signal(SIGCONT);
  QVERIFY2(!message.isEmpty(), "the second start said nothing");
  QVERIFY(Windows(second.pid(), kMain).isEmpty());
  CloseMessage(message);
  QVERIFY(second.WaitExit());
  QCOMPARE(second.ExitCode(), 0);
  QVERIFY(first.running());
  QVERIFY(first.Signal(SIGTERM));
  QVERIFY(first.WaitExit());
  QCOMPARE(first.ExitCode(), 0);
}

void TestProgram::crashedProgramsLock_doesNotStopTheNextStart() {
  {
    Program crashed(folder_);
    QVERIFY(!crashed.WaitWindow(kMain).isEmpty());
    QVERIFY(crashed.Signal(SIGKILL));
    QVERIFY(crashed.WaitExit());
  }
  QVERIFY(QFileInfo::exists(QDir(folder_).filePath(".kirimo.lock")));
  Program next(folder_);
  QVERIFY2(!next.WaitWindow(kMain).isEmpty(), "the crashed program's lock stopped the next start");
  QVERIFY(next.Signal(SIGTERM));
  QVERIFY(next.WaitExit());
  QCOMPARE(next.ExitCode(), 0);
}

namespace {

// A second start in the program's folder (or the current one) brings the first program's
// minimised window back to the front and ends.
void SecondStartBringsBack(Program& first, const QString& window, const QString& folder,
                           const QStringList& wrapper = {}) {
  Run("xdotool", {"windowminimize", "--sync", window});
  QTRY_VERIFY_WITH_TIMEOUT(Windows(first.pid(), kMain).isEmpty(), 5000);
  Program second(folder, wrapper);
  QVERIFY2(second.WaitExit(), "the second start did not end");
  QCOMPARE(second.ExitCode(), 0);
  QTRY_COMPARE_WITH_TIMEOUT(Windows(first.pid(), kMain), QStringList{window}, 5000);
  QVERIFY(first.running());
}

}  // namespace

void TestProgram::lockLeftover_neverStopsAStartAndStillGuards_data() {
  QTest::addColumn<int>("kind");
  QTest::addColumn<QStringList>("wrapper");
  // Root reads a mode-000 file: run without the capabilities that let it.
  const QStringList withoutOverride{"setpriv", "--bounding-set", "-dac_override,-dac_read_search", "--"};
  for (const auto& [name, kind] : leftover::Rows())
    QTest::newRow(name) << int(kind)
                        << (kind == leftover::Unreadable && ::geteuid() == 0 ? withoutOverride : QStringList());
}

void TestProgram::lockLeftover_neverStopsAStartAndStillGuards() {
  QFETCH(int, kind);
  QFETCH(QStringList, wrapper);
  if (leftover::NeedsRoot(leftover::Kind(kind)) && ::geteuid() != 0) QSKIP("another user's file needs root");
  const pid_t holder = leftover::Make(leftover::Kind(kind), QFile::encodeName(folder_ + "/.kirimo.lock"));
  QVERIFY(holder >= 0);
  {
    Program first(folder_, wrapper);
    const QString window = first.WaitWindow(kMain);
    QVERIFY2(!window.isEmpty(), "the leftover stopped the start");
    SecondStartBringsBack(first, window, folder_, wrapper);
    Stop(first);
  }
  leftover::End(holder);
  ::chmod(QFile::encodeName(folder_ + "/.kirimo.lock").constData(), 0644);
}

void TestProgram::killedAtAnyMomentOfTheStart_nextStartComesUp() {
  x11::WindowManagerView view;
  QVERIFY2(view.Ok(), "no X server");
  QRandomGenerator random(20261220);
  for (int round = 0; round < 100; ++round) {
    Program killed(folder_);
    const qint64 pid = killed.pid();
    QThread::msleep(random.bounded(51));  // 0 to 50 ms into the start
    killed.Signal(SIGKILL);
    QVERIFY(killed.WaitExit());
    // The next start gets this one's window ids: the window manager lets go of its windows
    // first, or it takes the next one's window for a window it still lists.
    QString why;
    QVERIFY2(view.WaitLetGo(pid, 20000, &why), qPrintable(why));
  }
  Program next(folder_);
  const QString window = next.WaitWindow(kMain);
  QVERIFY2(!window.isEmpty(), "a killed start left the folder locked");
  SecondStartBringsBack(next, window, folder_);
  Stop(next);
}

void TestProgram::folderNameNotText_guardedLikeAnyOther() {
  // ソフト in code page 932, and two names that read alike as text (each one invalid
  // byte): only their bytes tell the folders apart. Started from inside the folder, since
  // a working folder given as text cannot hold such a name.
  const QByteArray base = QFile::encodeName(folder_) + '/';
  const QByteArrayList names{"\x83\x5C\x83\x74\x83\x67", "\xFF", "\xFE"};
  for (const QByteArray& name : names) QVERIFY(::mkdir((base + name).constData(), 0755) == 0);
  const QByteArray home = QFile::encodeName(QDir::currentPath());
  auto startIn = [&](const QByteArray& name) {
    [[maybe_unused]] int r = ::chdir((base + name).constData());
    auto program = std::make_unique<Program>(QString());
    r = ::chdir(home.constData());
    return program;
  };
  auto first = startIn(names[0]);
  const QString window = first->WaitWindow(kMain);
  QVERIFY2(!window.isEmpty(), "no window in a folder whose name is not text");
  {
    Run("xdotool", {"windowminimize", "--sync", window});
    QTRY_VERIFY_WITH_TIMEOUT(Windows(first->pid(), kMain).isEmpty(), 5000);
    auto second = startIn(names[0]);
    QVERIFY2(second->WaitExit(), "two programs run in one folder");
    QCOMPARE(second->ExitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(Windows(first->pid(), kMain), QStringList{window}, 5000);
  }
  auto one = startIn(names[1]);
  auto other = startIn(names[2]);
  QVERIFY2(!one->WaitWindow(kMain).isEmpty() && !other->WaitWindow(kMain).isEmpty(),
           "two folders whose names read alike were taken for one");
  // Each is killed when it goes: how the list is saved in such a folder is another test's.
  first.reset();
  one.reset();
  other.reset();
  // Removed by bytes: the folder's own removal goes through text.
  ::nftw(
      QFile::encodeName(folder_).constData(),
      [](const char* path, const struct stat*, int, FTW* at) { return at->level > 0 ? ::remove(path) : 0; }, 16,
      FTW_DEPTH | FTW_PHYS);
}

// No lock file can serve and another user holds the socket name: the program runs, and
// says so in a window before its main window.
void TestProgram::nothingGuardsTheFolder_toldInAWindow() {
  if (::geteuid() != 0) QSKIP("another user needs root");
  const QByteArray base = QFile::encodeName(folder_) + '/';
  QCOMPARE(leftover::Make(leftover::Folder, base + ".kirimo.lock"), 0);
  QCOMPARE(leftover::Make(leftover::Fifo, base + ".kirimo-" + QByteArray::number(qulonglong(::geteuid())) + ".lock"),
           0);
  const pid_t squatter =
      Squat(kirimo::SingleInstance::ServerName(QFile::encodeName(folder_)).toLatin1(), Squatter::Silent);
  QVERIFY(squatter > 0);
  Program program(folder_);
  const QString message = program.WaitWindow(QStringLiteral("Kirimo"));
  leftover::End(squatter);
  QVERIFY2(!message.isEmpty(), "the user was not told that nothing guards the folder");
  QVERIFY(Windows(program.pid(), kMain).isEmpty());
  CloseMessage(message);
  QVERIFY2(!program.WaitWindow(kMain).isEmpty(), "no main window after the message");
  Stop(program);
}

void TestProgram::socketNameTakenByAnotherUser_toldAndStillGuarded_data() {
  QTest::addColumn<int>("how");
  QTest::newRow("answering anyone") << int(Squatter::Answers);
  QTest::newRow("taking nobody in") << int(Squatter::Silent);
  QTest::newRow("taking nobody in, its queue full") << int(Squatter::SilentAndFull);
}

void TestProgram::socketNameTakenByAnotherUser_toldAndStillGuarded() {
  QFETCH(int, how);
  if (::geteuid() != 0) QSKIP("another user needs root");
  // The name the program will want, taken first by nobody.
  const pid_t squatter =
      Squat(kirimo::SingleInstance::ServerName(QFile::encodeName(folder_)).toLatin1(), Squatter(how));
  QVERIFY(squatter > 0);

  Program first(folder_);
  const QString window = first.WaitWindow(kMain);
  QVERIFY2(!window.isEmpty(), "the taken name stopped the start");
  Program second(folder_);
  const QString message = second.WaitWindow(QStringLiteral("Kirimo"));
  leftover::End(squatter);
  QVERIFY2(!message.isEmpty(), "the second start believed the stranger's answer");
  QVERIFY2(Windows(second.pid(), kMain).isEmpty(), "two programs run in one folder");
  CloseMessage(message);
  QVERIFY(second.WaitExit());
  QCOMPARE(second.ExitCode(), 0);
  QVERIFY2(first.running(), "the first program ended");
  QTRY_COMPARE_WITH_TIMEOUT(Windows(first.pid(), kMain), QStringList{window}, 20000);
  Stop(first);
}

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
