// The folder guard inside one process: whatever is left where the lock file goes, the
// first claim succeeds and a second one is refused; every spelling of one folder gives one
// socket name and two folders two; a silent caller cannot hold up an asking one; and a
// process of another user is neither answered nor believed.

#include "lockleftovers.h"
#include "singleinstance.h"

#include <dirent.h>
#include <ftw.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <thread>

using namespace kirimo;

namespace {

sockaddr_un Address(const QString& name, socklen_t* length) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray bytes = name.toLatin1();
  std::memcpy(address.sun_path + 1, bytes.constData(), size_t(bytes.size()));
  *length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(bytes.size()));
  return address;
}

int ConnectTo(const QString& name) {
  socklen_t length;
  const sockaddr_un address = Address(name, &length);
  // Non-blocking: a full queue of callers fails the call instead of waiting.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// True when the other end has closed the connection (or sent something).
bool Closed(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

bool Exists(const char* name) {
  struct stat st;
  return ::lstat(name, &st) == 0;
}

// Runs body in a child process, as nobody or as this user; the child ends when body
// returns, or when the test ends, however it ends.
pid_t Child(bool asNobody, const std::function<void()>& body) {
  if (asNobody) return leftover::AsNobody(body);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(2);
  body();
  ::_exit(0);
}

// Connects to the name without waiting until its queue of callers is full.
void FillQueue(const QString& name) {
  for (int i = 0; i < 4096 && ConnectTo(name) >= 0; ++i) {
  }
}

// A process on the folder's socket name that takes nobody in, as a stranger's or a stopped
// program's does; with lock, it holds the folder's lock file too. Ready when it returns.
pid_t Stall(bool asNobody, bool queueFull, bool lock) {
  const QString name = SingleInstance::ServerName(".");
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t holder = Child(asNobody, [&] {
    FolderLock folderLock;
    std::string why;
    if (lock && folderLock.Take(".kirimo.lock", &why) != FolderLock::Result::Held) ::_exit(3);
    socklen_t length;
    const sockaddr_un address = Address(name, &length);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(fd, 8) != 0) ::_exit(3);
    if (queueFull) FillQueue(name);
    [[maybe_unused]] ssize_t w = ::write(ready[1], "x", 1);
    for (;;) ::pause();
  });
  ::close(ready[1]);
  char c = 0;
  const bool stalling = holder > 0 && ::read(ready[0], &c, 1) == 1;
  ::close(ready[0]);
  if (!stalling) {
    leftover::End(holder);
    return -1;
  }
  if (!asNobody) ::kill(holder, SIGSTOP);  // frozen, as a hung program is
  return holder;
}

// The descriptors this process has open.
int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
    ::closedir(dir);
  }
  return count;
}

// This process's processor time so far, in milliseconds.
qint64 CpuMs() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

}  // namespace

class TestSingleInstance : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void leftover_firstClaimHoldsTheFolder_data();
  void leftover_firstClaimHoldsTheFolder();
  void neitherLockName_socketNameStillGuards();
  void serverName_oneForEachFolder_data();
  void serverName_oneForEachFolder();
  void serverName_eachUserHasTheirOwn();
  void serverName_newFolderOnARemovedOnesInode();
  void silentCaller_doesNotHoldUpAnAsker();
  void stranger_isNeitherAnsweredNorBelieved();
  void stallingHolder_everyStartEndsInTime_data();
  void stallingHolder_everyStartEndsInTime();
  void flood_costsLittleAndASecondStartGetsThrough_data();
  void flood_costsLittleAndASecondStartGetsThrough();
  void request_withTheLaunchersTokens_handedOver();

 private:
  std::unique_ptr<QTemporaryDir> dir_;
  QByteArray home_;
};

void TestSingleInstance::init() {
  dir_ = std::make_unique<QTemporaryDir>();
  QVERIFY(dir_->isValid());
  home_ = QFile::encodeName(QDir::currentPath());
  QVERIFY(::chdir(QFile::encodeName(dir_->path()).constData()) == 0);
}

void TestSingleInstance::cleanup() {
  QVERIFY(::chdir(home_.constData()) == 0);
  // By bytes: the folder's own removal goes through text, and some names here are not text.
  ::nftw(
      QFile::encodeName(dir_->path()).constData(),
      [](const char* path, const struct stat*, int, FTW*) { return ::remove(path); }, 16, FTW_DEPTH | FTW_PHYS);
  dir_.reset();
}

void TestSingleInstance::leftover_firstClaimHoldsTheFolder_data() {
  QTest::addColumn<int>("kind");
  for (const auto& [name, kind] : leftover::Rows()) QTest::newRow(name) << int(kind);
}

void TestSingleInstance::leftover_firstClaimHoldsTheFolder() {
  QFETCH(int, kind);
  if (leftover::NeedsRoot(leftover::Kind(kind)) && ::geteuid() != 0) QSKIP("another user's file needs root");
  const pid_t holder = leftover::Make(leftover::Kind(kind), ".kirimo.lock");
  QVERIFY(holder >= 0);
  {
    SingleInstance first;
    QVERIFY2(first.Claim(), "the leftover stopped the first start");
    SingleInstance second;
    QVERIFY2(!second.Claim(), "a second program got the same folder");
  }
  // Given back: a start after this one gets the folder again.
  SingleInstance next;
  QVERIFY(next.Claim());
  leftover::End(holder);
  // What the program did not lock is not its to remove.
  if (kind != leftover::Nothing && kind != leftover::Empty && kind != leftover::Garbage && kind != leftover::OldPid &&
      kind != leftover::Unreadable)
    QVERIFY(Exists(".kirimo.lock"));
}

void TestSingleInstance::neitherLockName_socketNameStillGuards() {
  const QByteArray second = ".kirimo-" + QByteArray::number(qulonglong(::geteuid())) + ".lock";
  QCOMPARE(leftover::Make(leftover::Folder, ".kirimo.lock"), 0);
  QCOMPARE(leftover::Make(leftover::Fifo, second), 0);
  SingleInstance first;
  QVERIFY(first.Claim());
  SingleInstance other;
  QVERIFY2(!other.Claim(), "with no lock file, a second program got the folder");
}

void TestSingleInstance::serverName_oneForEachFolder_data() {
  // Paths are made in a fresh folder that is the current one; "@" stands for its absolute
  // path. same: whether the two spellings name one folder.
  QTest::addColumn<QByteArrayList>("folders");
  QTest::addColumn<QByteArray>("link");  // made as a symbolic link to "a", when not empty
  QTest::addColumn<QByteArray>("one");
  QTest::addColumn<QByteArray>("other");
  QTest::addColumn<bool>("same");
  const QByteArray sjis("\x83\x5C\x83\x74\x83\x67");  // ソフト in code page 932: not UTF-8
  QTest::newRow("relative and absolute") << QByteArrayList{"a"} << QByteArray() << QByteArray("a") << QByteArray("@/a")
                                         << true;
  QTest::newRow("trailing slash") << QByteArrayList{"a"} << QByteArray() << QByteArray("@/a") << QByteArray("@/a/")
                                  << true;
  QTest::newRow("doubled slashes") << QByteArrayList{"a/b"} << QByteArray() << QByteArray("@/a/b")
                                   << QByteArray("@//a///b") << true;
  QTest::newRow("dot components") << QByteArrayList{"a"} << QByteArray() << QByteArray("a") << QByteArray("./a/.")
                                  << true;
  QTest::newRow("dot-dot components") << QByteArrayList{"a", "b"} << QByteArray() << QByteArray("a")
                                      << QByteArray("b/../a") << true;
  QTest::newRow("the current folder") << QByteArrayList{} << QByteArray() << QByteArray(".") << QByteArray("@") << true;
  QTest::newRow("through a symbolic link")
      << QByteArrayList{"a"} << QByteArray("l") << QByteArray("@/a") << QByteArray("l") << true;
  QTest::newRow("not UTF-8, relative and absolute")
      << QByteArrayList{sjis} << QByteArray() << sjis << QByteArray("@/" + sjis + "/") << true;
  QTest::newRow("not UTF-8, through a symbolic link")
      << QByteArrayList{"a/" + sjis} << QByteArray("l") << QByteArray("a/" + sjis) << QByteArray("l/" + sjis) << true;
  QTest::newRow("two folders") << QByteArrayList{"a", "b"} << QByteArray() << QByteArray("a") << QByteArray("b")
                               << false;
  QTest::newRow("a folder and the one inside it")
      << QByteArrayList{"a/a"} << QByteArray() << QByteArray("a") << QByteArray("a/a") << false;
  // Both names decode to the same replacement character: only their bytes tell them apart.
  QTest::newRow("not UTF-8, alike as text")
      << QByteArrayList{"\xFF", "\xFE"} << QByteArray() << QByteArray("\xFF") << QByteArray("\xFE") << false;
  QTest::newRow("not UTF-8, one byte apart") << QByteArrayList{sjis, sjis.left(5) + '\x68'} << QByteArray() << sjis
                                             << QByteArray(sjis.left(5) + '\x68') << false;
}

void TestSingleInstance::serverName_oneForEachFolder() {
  QFETCH(QByteArrayList, folders);
  QFETCH(QByteArray, link);
  QFETCH(QByteArray, one);
  QFETCH(QByteArray, other);
  QFETCH(bool, same);
  for (const QByteArray& folder : folders) {
    QByteArray path;
    for (const QByteArray& part : folder.split('/')) {
      path += (path.isEmpty() ? "" : "/") + part;
      ::mkdir(path.constData(), 0755);
    }
    QVERIFY(QFileInfo(QFile::decodeName(path)).exists() || Exists(path.constData()));
  }
  if (!link.isEmpty()) QVERIFY(::symlink("a", link.constData()) == 0);
  const QByteArray here = QFile::encodeName(dir_->path());
  one.replace('@', here);
  other.replace('@', here);
  const QString a = SingleInstance::ServerName(one), b = SingleInstance::ServerName(other);
  QVERIFY(a.startsWith("kirimo-"));
  if (same)
    QCOMPARE(b, a);
  else
    QVERIFY2(a != b, "two folders share one name");
}

void TestSingleInstance::serverName_eachUserHasTheirOwn() {
  if (::geteuid() != 0) QSKIP("another user needs root");
  QVERIFY(::chmod(QFile::encodeName(dir_->path()).constData(), 0755) == 0);
  const QString mine = SingleInstance::ServerName(".");
  int channel[2];
  QVERIFY(::pipe(channel) == 0);
  const pid_t child = leftover::AsNobody([&channel] {
    const QByteArray name = SingleInstance::ServerName(".").toLatin1();
    [[maybe_unused]] ssize_t n = ::write(channel[1], name.constData(), size_t(name.size()));
  });
  ::close(channel[1]);
  char buffer[128] = {};
  const ssize_t n = ::read(channel[0], buffer, sizeof buffer - 1);
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  QVERIFY(n > 0);
  const QString theirs = QString::fromLatin1(buffer, int(n));
  QVERIFY(theirs.startsWith("kirimo-"));
  QVERIFY(theirs != mine);
}

// The system hands a removed folder's inode to the next new folder: a program still
// running in the removed one must not pass for the guard of the new one.
void TestSingleInstance::serverName_newFolderOnARemovedOnesInode() {
  QVERIFY(::mkdir("old", 0700) == 0);
  struct stat old {};
  QVERIFY(::stat("old", &old) == 0);
  const QString oldName = SingleInstance::ServerName("old");
  QVERIFY(::rmdir("old") == 0);
  for (int i = 0; i < 200; ++i) {
    const QByteArray name = "new" + QByteArray::number(i);
    QVERIFY(::mkdir(name.constData(), 0700) == 0);
    struct stat now {};
    QVERIFY(::stat(name.constData(), &now) == 0);
    if (now.st_dev == old.st_dev && now.st_ino == old.st_ino) {
      QVERIFY2(SingleInstance::ServerName(name) != oldName, "a new folder took a removed one's name");
      return;
    }
  }
  QSKIP("the file system gave none of the new folders the removed one's inode");
}

void TestSingleInstance::silentCaller_doesNotHoldUpAnAsker() {
  SingleInstance first;
  QVERIFY(first.Claim());
  // More silent callers than are heard at once.
  QList<int> silent;
  for (int i = 0; i < 24; ++i) {
    int fd;
    const QDeadlineTimer deadline(5000);
    while ((fd = ConnectTo(SingleInstance::ServerName("."))) < 0 && !deadline.hasExpired())
      QTest::qWait(5);  // the queue is full until the program takes the callers in
    QVERIFY(fd >= 0);
    silent << fd;
  }
  QTest::qWait(100);  // all of them are in before the asker
  int stillConnectedAtShow = -1;
  first.OnShowRequest([&] {
    stillConnectedAtShow = 0;
    for (int fd : silent) stillConnectedAtShow += Closed(fd) ? 0 : 1;
  });
  SingleInstance second;
  bool answered = false;
  std::thread asker([&] { answered = second.AskOtherToShow(10000); });
  QTRY_VERIFY_WITH_TIMEOUT(stillConnectedAtShow >= 0, 10000);
  asker.join();
  QVERIFY(answered);
  QVERIFY2(stillConnectedAtShow > 0, "the asker was heard only after every silent caller was let go");
  // Each silent caller is dropped in the end.
  for (int fd : silent) {
    QTRY_VERIFY_WITH_TIMEOUT(Closed(fd), 10000);
    ::close(fd);
  }
}

void TestSingleInstance::stranger_isNeitherAnsweredNorBelieved() {
  if (::geteuid() != 0) QSKIP("another user needs root");
  const QString name = SingleInstance::ServerName(".");

  // A stranger asking: let go without an answer, and no window comes forward.
  {
    SingleInstance first;
    QVERIFY(first.Claim());
    bool shown = false;
    first.OnShowRequest([&] { shown = true; });
    int result[2];
    QVERIFY(::pipe(result) == 0);
    const pid_t asker = leftover::AsNobody([&] {
      const int fd = ConnectTo(name);
      char reply[16] = {};
      char what = 'c';  // could not ask at all
      if (fd >= 0 && ::send(fd, "show\n", 5, MSG_NOSIGNAL) == 5) {
        pollfd p{fd, POLLIN, 0};
        what = 't';  // no end within the time
        // Closed unheard: an end of file, or a reset since the request was never read.
        if (::poll(&p, 1, 5000) > 0) what = ::read(fd, reply, sizeof reply) > 0 ? 'a' : '0';
      }
      [[maybe_unused]] ssize_t w = ::write(result[1], &what, 1);
    });
    ::close(result[1]);
    char what = 0;
    QTRY_VERIFY_WITH_TIMEOUT(Closed(result[0]), 10000);  // the asker is done, the loop turned meanwhile
    QCOMPARE(::read(result[0], &what, 1), ssize_t(1));
    ::close(result[0]);
    leftover::End(asker);
    QCOMPARE(what, '0');  // the connection closed with no answer
    QVERIFY(!shown);
  }

  // A stranger holding the folder's name first, answering "shown" to anyone.
  int ready[2];
  QVERIFY(::pipe(ready) == 0);
  const pid_t squatter = leftover::AsNobody([&] {
    socklen_t length;
    const sockaddr_un address = Address(name, &length);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(fd, 8) != 0) ::_exit(3);
    [[maybe_unused]] ssize_t w = ::write(ready[1], "x", 1);
    for (int client; (client = ::accept(fd, nullptr, nullptr)) >= 0; ::close(client))
      [[maybe_unused]] ssize_t s = ::send(client, "shown\n", 6, MSG_NOSIGNAL);
  });
  ::close(ready[1]);
  char c;
  QCOMPARE(::read(ready[0], &c, 1), ssize_t(1));
  ::close(ready[0]);
  {
    SingleInstance first;
    QVERIFY2(first.Claim(), "a stranger's name stopped the first start");
    SingleInstance second;
    QVERIFY2(!second.Claim(), "with the name taken, the lock no longer guarded the folder");
    QVERIFY2(!second.AskOtherToShow(2000), "the stranger's answer was believed");
    QVERIFY(second.AlreadyOpenText().contains(QStringLiteral("別のユーザー")));
  }
  leftover::End(squatter);
}

void TestSingleInstance::stallingHolder_everyStartEndsInTime_data() {
  QTest::addColumn<bool>("stranger");    // nobody's process, else a stopped one of this user's
  QTest::addColumn<bool>("queueFull");   // no room left for another caller
  QTest::addColumn<bool>("noLockFile");  // neither lock name can serve
  QTest::addColumn<bool>("firstRuns");   // the first start takes the folder
  QTest::newRow("another user's, taking nobody in") << true << false << false << true;
  QTest::newRow("another user's, its queue full") << true << true << false << true;
  QTest::newRow("another user's, taking nobody in, no lock file") << true << false << true << true;
  QTest::newRow("another user's, its queue full, no lock file") << true << true << true << true;
  QTest::newRow("ours, stopped") << false << false << false << false;
  QTest::newRow("ours, stopped, its queue full") << false << true << false << false;
}

// Whoever holds the folder's name and however they stall, each start ends within the
// start-up's time: the first runs (told when nothing guards the folder), the second is
// refused with its message.
void TestSingleInstance::stallingHolder_everyStartEndsInTime() {
  QFETCH(bool, stranger);
  QFETCH(bool, queueFull);
  QFETCH(bool, noLockFile);
  QFETCH(bool, firstRuns);
  if (stranger && ::geteuid() != 0) QSKIP("another user needs root");
  if (noLockFile) {
    QCOMPARE(leftover::Make(leftover::Folder, ".kirimo.lock"), 0);
    QCOMPARE(leftover::Make(leftover::Fifo, ".kirimo-" + QByteArray::number(qulonglong(::geteuid())) + ".lock"), 0);
  }
  const pid_t holder = Stall(stranger, queueFull, !stranger);
  QVERIFY(holder > 0);
  const qint64 limit = SingleInstance::kStartTimeoutMs + 2000;  // the time, and some for a loaded machine

  QElapsedTimer clock;
  clock.start();
  SingleInstance first;
  const bool firstClaimed = first.Claim();
  if (!firstClaimed) QVERIFY(!first.AskOtherToShow());
  const qint64 firstTook = clock.elapsed();
  QCOMPARE(firstClaimed, firstRuns);
  QCOMPARE(first.Unguarded(), noLockFile);
  QVERIFY2(firstTook < limit, qPrintable(QStringLiteral("the first start took %1 ms").arg(firstTook)));

  if (firstRuns && !noLockFile) {
    clock.restart();
    SingleInstance second;
    QVERIFY2(!second.Claim(), "a second program got the folder");
    QVERIFY2(!second.AskOtherToShow(), "an answer came from the stalling holder");
    const qint64 secondTook = clock.elapsed();
    QVERIFY2(secondTook < limit, qPrintable(QStringLiteral("the second start took %1 ms").arg(secondTook)));
    QCOMPARE(second.AlreadyOpenText().contains(QStringLiteral("別のユーザー")), !queueFull);
  }
  leftover::End(holder);
}

void TestSingleInstance::flood_costsLittleAndASecondStartGetsThrough_data() {
  QTest::addColumn<bool>("stranger");
  QTest::newRow("from another user") << true;
  QTest::newRow("from the same user, callers that say nothing") << false;
}

// Processes that connect to the first program's name as fast as they can and say nothing:
// the program's processor time and its open descriptors stay bounded, and a real second
// start is heard meanwhile.
void TestSingleInstance::flood_costsLittleAndASecondStartGetsThrough() {
  QFETCH(bool, stranger);
  if (stranger && ::geteuid() != 0) QSKIP("another user needs root");
  SingleInstance first;
  QVERIFY(first.Claim());
  std::atomic<int> shown{0};
  first.OnShowRequest([&] { ++shown; });
  const QString name = SingleInstance::ServerName(".");
  const int descriptorsBefore = OpenDescriptors();
  QList<pid_t> flooders;
  for (int i = 0; i < 3; ++i) {
    flooders << Child(stranger, [&name] {
      QList<int> open;  // the newest 64 kept open, each blocking until it is queued
      socklen_t length;
      const sockaddr_un address = Address(name, &length);
      for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
          if (fd >= 0) ::close(fd);
          continue;
        }
        open << fd;
        if (open.size() > 64) ::close(open.takeFirst());
      }
    });
    QVERIFY(flooders.last() > 0);
  }
  QTest::qWait(200);  // the flood is on

  const qint64 cpuBefore = CpuMs();
  QElapsedTimer clock;
  clock.start();
  std::atomic<bool> asked{false}, answered{false};
  std::thread asker([&] {
    SingleInstance second;
    answered = second.AskOtherToShow(SingleInstance::kStartTimeoutMs);
    asked = true;
  });
  int mostDescriptors = 0;
  while (!asked || clock.elapsed() < 1500) {
    QTest::qWait(10);
    mostDescriptors = qMax(mostDescriptors, OpenDescriptors());
  }
  asker.join();
  const qint64 cpu = CpuMs() - cpuBefore, wall = clock.elapsed();
  for (pid_t flooder : flooders) leftover::End(flooder);

  qInfo("%lld ms of processor time in %lld ms; at most %d descriptors open, %d before the flood", cpu, wall,
        mostDescriptors, descriptorsBefore);
  QVERIFY2(answered, "the second start was not heard during the flood");
  QCOMPARE(int(shown), 1);
  // The callers heard at once, the asker's own socket, and a few for the test itself.
  QVERIFY2(mostDescriptors <= descriptorsBefore + SingleInstance::kMaxCallers + 8,
           qPrintable(
               QStringLiteral("%1 descriptors open, %2 before the flood").arg(mostDescriptors).arg(descriptorsBefore)));
  QVERIFY2(cpu * 4 < wall, qPrintable(QStringLiteral("%1 ms of processor time in %2 ms").arg(cpu).arg(wall)));
}

// What the launcher gave a second start reaches the first one's window: the startup ID
// (with the user's time) and the activation token, whatever their bytes.
void TestSingleInstance::request_withTheLaunchersTokens_handedOver() {
  SingleInstance first;
  QVERIFY(first.Claim());
  Activation got;
  int shown = 0;
  first.OnShowRequest([&](const Activation& a) {
    got = a;
    ++shown;
  });
  Activation sent;
  sent.startupId = "launcher-42-host-kirimo-0_TIME123456789";
  sent.token = QByteArray("a token with spaces, = and %\n\x01\xff");
  bool answered = false;
  std::thread asker([&] {
    SingleInstance second;
    answered = second.AskOtherToShow(5000, sent);
  });
  QTRY_COMPARE_WITH_TIMEOUT(shown, 1, 10000);
  asker.join();
  QVERIFY(answered);
  QCOMPARE(got.startupId, sent.startupId);
  QCOMPARE(got.token, sent.token);
  QCOMPARE(got.UserTime(), quint32(123456789));
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
