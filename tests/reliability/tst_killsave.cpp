// The kill test: a process that saves "todo.dat" over and over is killed with SIGKILL at
// random moments. Afterwards the file is always one of its two contents, byte for byte:
// never a mix, never cut short. The delays before the kills come from a generator seeded
// by KIRIMO_SEED when it is set, by a random seed otherwise; the seed is printed, so that
// a failing run can be repeated with the same delays.

#include "fixtures.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

namespace {

// The two contents the helper alternates between: 101 entries and bytes past record 101,
// about 200 KB, so that a save takes a while.
QByteArray Content(char mark) {
  QList<QByteArray> records;
  const QByteArray m(1, mark);
  const QString markText = QString::fromLatin1(m);
  for (int i = 0; i < 101; ++i) {
    if (i == 0)
      records << fixture::Record(markText + QStringLiteral(" 最初の予定"), 46376.0, 1, 0, markText.repeated(200));
    else if (i == 100)
      records << fixture::Record(markText + QStringLiteral(" 最後の予定"), 46476.0, 5, mark == 'B' ? 1 : 0,
                                 markText.repeated(200));
    else
      records << fixture::Record(QStringLiteral("予定%1").arg(i), 46376.0 + i, 3, 1, QStringLiteral("本文%1").arg(i));
  }
  QByteArray tail(200 * 1024 - 30300, '\0');
  for (int i = 0; i < tail.size(); ++i) tail[i] = char(i * 7 + 3);
  return fixture::File(records) + tail;
}

// Starts the helper on folder; returns its pid and the read end of its standard output.
pid_t Start(const QString& folder, int* out) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const QByteArray exe = KIRIMO_SAVESTRESS;
  const QByteArray arg = QFile::encodeName(folder);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    ::execl(exe.constData(), exe.constData(), arg.constData(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  *out = fds[0];
  return pid;
}

// Waits up to ms for the helper's line saying it is saving.
bool WaitSaving(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  char c;
  return ::poll(&p, 1, ms) == 1 && ::read(fd, &c, 1) == 1;
}

}  // namespace

class TestKillSave : public QObject {
  Q_OBJECT

 private slots:
  void sigkillWhileSaving_leavesOldOrNewFile();
};

void TestKillSave::sigkillWhileSaving_leavesOldOrNewFile() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString path = dir.filePath("todo.dat");
  const QByteArray a = Content('A'), b = Content('B');
  QVERIFY(fixture::Write(path, a));

  constexpr int kMaxIterations = 400;
  QElapsedTimer clock;
  clock.start();
  int iterations = 0, foundA = 0, foundB = 0, leftBehind = 0;
  bool given = false;
  const uint asked = qEnvironmentVariable("KIRIMO_SEED").toUInt(&given);
  const quint32 seed = given ? asked : QRandomGenerator::global()->generate();
  qInfo("KIRIMO_SEED=%u", seed);
  QRandomGenerator random(seed);
  while (iterations < kMaxIterations && clock.elapsed() < 20000) {
    int out = -1;
    const pid_t pid = Start(dir.path(), &out);
    QVERIFY(pid > 0);
    const bool saving = WaitSaving(out, 10000);
    if (saving) ::usleep(random.bounded(8000u));  // somewhere inside one of the next saves
    ::kill(pid, SIGKILL);
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    ::close(out);
    QVERIFY2(saving, "the helper did not start saving");
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, "the helper stopped by itself");
    ++iterations;

    const QByteArray now = fixture::Read(path);
    if (now == a)
      ++foundA;
    else if (now == b)
      ++foundB;
    else
      QFAIL(qPrintable(
          QStringLiteral("after kill %1 todo.dat is neither content (%2 bytes)").arg(iterations).arg(now.size())));
    // A kill between naming the new file and renaming it over "todo.dat" leaves it
    // under its temporary name beside the old file: counted, then cleared away.
    const QStringList others =
        QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QRegularExpression("^(?!todo\\.dat$)"));
    if (!others.isEmpty()) ++leftBehind;
    for (const QString& name : others) QFile::remove(dir.filePath(name));
  }
  qInfo("%d kills in %lld ms: %d left content A, %d content B, none anything else; %d left a temporary file",
        iterations, clock.elapsed(), foundA, foundB, leftBehind);
  QVERIFY(iterations >= 50);
  QVERIFY2(foundA > 0 && foundB > 0, "the kills did not land at varied moments");
}

QTEST_GUILESS_MAIN(TestKillSave)
#include "tst_killsave.moc"
