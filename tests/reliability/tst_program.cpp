// The real program on an X server with a window manager (scripts/xsession.sh --wm): bad files
// leave it running with its window and lose nothing; SIGTERM, SIGINT and SIGHUP run the
// normal shutdown, during a reminder too; a second start in the same folder brings the
// first one's window to the front, and a crash's lock does not stop the next start.

#include "fixtures.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstring>
#include <limits>

namespace {

QString Run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(5000)) {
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

const QString kMain = QStringLiteral("KIRIMO");
const QString kReminder = QStringLiteral("予定確認");

// One run of the program in a folder; killed at the end if still running.
class Program {
 public:
  explicit Program(const QString& folder) {
    process_.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(KIRIMO_EXE, QStringList());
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
  void secondStart_toldWhenTheFirstDoesNotAnswer();
  void crashedProgramsLock_doesNotStopTheNextStart();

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
  QTest::newRow("unshowable due dates")
      << fixture::File({Record("nan", nan, 1, 1), Record("+inf", inf, 2, 1), Record("-inf", -inf, 3, 1),
                        Record("1e300", 1e300, 4, 1), Record("-1e300", -1e300, 5, 1), Record("negative", -1.25, 5, 1),
                        Record("before 1601", -200000.0, 5, 1)})
      << QByteArray();
  QTest::newRow("invalid code page 932 bytes")
      << fixture::File({Record(QByteArray(31, 'a') + '\x82', QByteArray(255, 'b') + '\xE0', 46000.0, 1, 1),
                        Record(QByteArray("\x85\x40\xA0\xFD\xFE\xFF\x80"), QByteArray("\xEF\x40\xF0\x40\x81"), 46001.0,
                               2, 1),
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
  QTest::newRow("SIGTERM (kill)") << SIGTERM;
  QTest::newRow("SIGINT (Ctrl+C)") << SIGINT;
  QTest::newRow("SIGHUP (logout, terminal closed)") << SIGHUP;
}

void TestProgram::signal_runsTheNormalShutdown() {
  QFETCH(int, number);
  Program program(folder_);
  const QString window = program.WaitWindow(kMain);
  QVERIFY(!window.isEmpty());
  const QString todoPath = QDir(folder_).filePath("todo.dat");
  QCOMPARE(QFileInfo(todoPath).size(), 0);  // created empty at start, written at close
  const QPoint before = Position(window);
  Run("xdotool", {"windowmove", "--sync", window, "300", "200"});
  QTRY_VERIFY_WITH_TIMEOUT(Position(window) != before, 5000);
  const QPoint at = Position(window);
  QVERIFY(program.Signal(number));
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
                          .arg(left).arg(top).arg(at.x()).arg(at.y())));
  QVERIFY2(!QFileInfo::exists(QDir(folder_).filePath(".kirimo.lock")), "the folder's lock was not given back");
}

void TestProgram::signalDuringReminder_savesAndShowsNoMore() {
  using fixture::Record;
  const QString todoPath = QDir(folder_).filePath("todo.dat");
  const QByteArray file = fixture::File({Record("due one", 40000.0, 1, 0), Record("due two", 40001.0, 1, 0),
                                         Record("due three", 40002.0, 1, 0)});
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

void TestProgram::secondStart_toldWhenTheFirstDoesNotAnswer() {
  Program first(folder_);
  QVERIFY(!first.WaitWindow(kMain).isEmpty());
  QVERIFY(first.Signal(SIGSTOP));  // hung: it holds the folder but answers nobody
  Program second(folder_);
  const QString message = second.WaitWindow(QStringLiteral("Kirimo"));
  first.Signal(SIGCONT);
  QVERIFY2(!message.isEmpty(), "the second start said nothing");
  QVERIFY(Windows(second.pid(), kMain).isEmpty());
  Run("xdotool", {"key", "--window", message, "Return"});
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

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
