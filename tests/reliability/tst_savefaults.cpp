// Faults while the main window saves at close: each leaves the old "todo.dat" whole,
// leaves no temporary file behind and tells the user once.

#include "fixtures.h"
#include "mainwindow.h"
#include "messages.h"
#include "permissions.h"
#include "todo.h"
#include "todolistmodel.h"

#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using namespace kirimo;

namespace {

enum class Fault { FullDisk, FileSizeLimit, ReadOnlyFolder, ReadOnlyFileSystem, FileBecameFolder };

// A small RAM disk mounted over a folder (root only).
bool MountTmpfs(const QString& at, const char* options) {
  return ::mount("tmpfs", QFile::encodeName(at).constData(), "tmpfs", 0, options) == 0;
}

bool RemountReadOnly(const QString& at) {
  // A remount changes the flags of the mounted file system and keeps its contents, so the old file
  // can still be read and compared afterwards.
  return ::mount("tmpfs", QFile::encodeName(at).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

}  // namespace

class TestSaveFaults : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void saveFault_keepsOldFileAndTells_data();
  void saveFault_keepsOldFileAndTells();

 private:
  // Lives as long as the test object; the "list" folder inside it is made and removed again for
  // each row.
  QTemporaryDir outer_;
  QString folder_;
  bool mounted_ = false;
  rlimit savedLimit_ = {};
  bool limited_ = false;
  QStringList messages_;
};

void TestSaveFaults::init() {
  QVERIFY(outer_.isValid());
  folder_ = outer_.filePath(QStringLiteral("list"));
  QVERIFY(QDir().mkpath(folder_));
  messages_.clear();
  SetMessageHook([this](const QString& text) { messages_ << text; });
}

void TestSaveFaults::cleanup() {
  SetMessageHook({});
  if (limited_) {
    ::setrlimit(RLIMIT_FSIZE, &savedLimit_);
    std::signal(SIGXFSZ, SIG_DFL);
    limited_ = false;
  }
  // The mount has to go before the steps below: they are meant for the folder underneath, and a
  // read-only file system would refuse them. MNT_DETACH unhooks it even while something in it is
  // still open.
  if (mounted_) {
    ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
    mounted_ = false;
  }
  // Entries cannot be deleted from a folder without write permission, so it is given back before
  // the removal.
  QFile::setPermissions(folder_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QDir(folder_).removeRecursively();
}

void TestSaveFaults::saveFault_keepsOldFileAndTells_data() {
  QTest::addColumn<Fault>("fault");
  QTest::newRow("disk full (40 KB RAM disk)") << Fault::FullDisk;
  QTest::newRow("file size limit reached") << Fault::FileSizeLimit;
  QTest::newRow("folder made read-only") << Fault::ReadOnlyFolder;
  QTest::newRow("file system remounted read-only") << Fault::ReadOnlyFileSystem;
  QTest::newRow("todo.dat turned into a folder") << Fault::FileBecameFolder;
}

void TestSaveFaults::saveFault_keepsOldFileAndTells() {
  QFETCH(Fault, fault);
  const bool root = ::geteuid() == 0;
  // Mounting hides whatever the folder already holds, so it comes before the old file is written.
  if (fault == Fault::FullDisk || fault == Fault::ReadOnlyFileSystem) {
    if (!root) QSKIP("mounting a RAM disk needs root");
    const char* options = fault == Fault::FullDisk ? "size=40k,mode=0755" : "size=1m,mode=0755";
    if (!(mounted_ = MountTmpfs(folder_, options))) QSKIP("cannot mount a RAM disk here");
  }
  // A process that ignores permission bits would save into the folder regardless, and the fault
  // would never happen.
  if (fault == Fault::ReadOnlyFolder && fixture::IgnoresPermissions()) return fixture::RunWithPermissionsEnforced();

  const QString path = QDir(folder_).filePath(QStringLiteral("todo.dat"));
  // Entries already reminded, so that no reminder opens.
  const QByteArray old =
      fixture::File({fixture::Record(QStringLiteral("買い物"), 46376.0, 1, 1, QStringLiteral("卵と牛乳")),
                     fixture::Record("second", 46377.0, 5, 1)});
  QVERIFY(fixture::Write(path, old));

  TodoTable table;
  IniData ini;
  MainWindow form(table, ini, folder_, fixture::FixedClock(QDate(2026, 12, 20)));
  form.Load();
  QCOMPARE(form.List()->model()->rowCount(), 3);
  // Memory now differs from the disk, so a save that got through would show up in the byte
  // comparison below.
  QVERIFY(StoreSlot(table, 2, QStringLiteral("この回の変更"), QString(), 46400.0, 3, 1));

  switch (fault) {
    // Nothing to do here: the size given at the mount is the fault.
    case Fault::FullDisk: break;
    case Fault::FileSizeLimit:
      std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
      QCOMPARE(::getrlimit(RLIMIT_FSIZE, &savedLimit_), 0);
      {
        rlimit small = savedLimit_;
        // Only the soft limit drops; with the hard one untouched, the cleanup may raise it again
        // without root. It caps each file at 4096 bytes, not their total.
        small.rlim_cur = 4096;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
      }
      limited_ = true;
      break;
    case Fault::ReadOnlyFolder:
      QVERIFY(QFile::setPermissions(folder_, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
      break;
    case Fault::ReadOnlyFileSystem: QVERIFY(RemountReadOnly(folder_)); break;
    case Fault::FileBecameFolder:
      QVERIFY(QFile::remove(path));
      QVERIFY(QDir().mkpath(path + "/inside"));
      // With a file inside, the folder can be neither replaced by a rename nor removed as an empty
      // one.
      QVERIFY(fixture::Write(path + "/inside/note.txt", "kept"));
      break;
  }

  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  form.close();

  // Checked first, since a failed comparison returns before messages_[0] is read.
  QCOMPARE(messages_.size(), 1);
  QVERIFY2(messages_[0].contains(QStringLiteral("保存できませんでした")), qPrintable(messages_[0]));
  QVERIFY2(
      messages_[0].contains(fault == Fault::FileBecameFolder ? QStringLiteral("フォルダーはそのまま残っています")
                                                             : QStringLiteral("前のファイルはそのまま残っています")),
      qPrintable(messages_[0]));
  if (fault == Fault::FileBecameFolder) {
    QVERIFY(QFileInfo(path).isDir());
    QCOMPARE(fixture::Read(path + "/inside/note.txt"), QByteArray("kept"));
  } else {
    QCOMPARE(fixture::Read(path).toHex(), old.toHex());
  }
  // No temporary file is left behind; the settings file is the one the start-up made.
  QCOMPARE(QDir(folder_).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
           (QStringList{"ini.dat", "todo.dat"}));
}

QTEST_MAIN(TestSaveFaults)
#include "tst_savefaults.moc"
