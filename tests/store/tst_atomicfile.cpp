// Making a file on first start and replacing a file's content in one step: what is on
// disk afterwards, and that a failure leaves the old file as it was with nothing beside it.

#include "atomicfile.h"
#include "permissions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#ifdef Q_OS_WIN
#include <windows.h>
#undef ReplaceFile
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

using namespace kirimo;

namespace {

// What stands at the path before the call.
enum class Before { Nothing, File, DanglingLink, Folder, ReadOnlyFile, ReadOnlyFolder, EmptyReadOnlyFolder, NoFolder };

// How the new content is written.
enum class Writer { Bytes, FailsAfterSome, FailsSaying };

// A writer's own failure with the system's code for a full disk.
void SayDiskFull() {
#ifdef Q_OS_WIN
  ::SetLastError(ERROR_DISK_FULL);
#else
  errno = ENOSPC;
#endif
}

// The length is given because the text holds a NUL: 11 letters and spaces, the NUL and the 0xff
// make 13 bytes, and a plain C string would end after 11. The last two bytes also show up any
// handling of the content as text.
const QByteArray kOld = QByteArray("old content\0\xff", 13);
// Far longer than the 13 old bytes, so old content, new content and a part of the new cannot be
// mistaken for one another.
const QByteArray kNew = QByteArray(5000, 'n');

// A file that cannot be opened reads as empty. The comparisons with kOld and kNew still fail then,
// as neither is empty.
QByteArray Read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncates and rewrites the file at the path instead of putting another in its place, so an
// existing file keeps its identity. The "rewritten in place" row of stamp() depends on that.
bool Write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Sets the file's modification time to ns nanoseconds since 1970, as finely as the system
// keeps it (100 ns on Windows).
bool SetModified(const QString& path, qint64 ns) {
#ifdef Q_OS_WIN
  const QString native = QDir::toNativeSeparators(path);
  const HANDLE file =
      ::CreateFileW(reinterpret_cast<const wchar_t*>(native.utf16()), FILE_WRITE_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // FILETIME counts steps of 100 ns from 1601, so the time since 1970 is divided by 100 and
  // shifted by the steps between the two years. The time used in the stamp tests,
  // 1700000000123456700 ns, becomes 17000000001234567 steps before the shift.
  const quint64 ticks = quint64(ns / 100 + 116444736000000000);
  FILETIME time{DWORD(ticks), DWORD(ticks >> 32)};
  const bool set = ::SetFileTime(file, nullptr, nullptr, &time);
  ::CloseHandle(file);
  return set;
#else
  // The first entry is the access time, which UTIME_OMIT leaves alone; the second is the
  // modification time, split into whole seconds and the rest: 1700000000123456700 gives 1700000000
  // s and 123456700 ns. ns must not be negative, since the remainder would then be negative too.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(ns / 1000000000), long(ns % 1000000000)}};
  return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
#endif
}

// What is done to the file between two looks at it.
enum class Change { None, ReadBack, RenamedInAlike, RewrittenTimeSetBack, TimeMovedByAMicrosecond };

}  // namespace

// Needed for the enums to be columns in the data tables and to come back through QFETCH. The macro
// has to stand at global scope, hence after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Before)
Q_DECLARE_METATYPE(Writer)
Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(kirimo::FileProblem)

class TestAtomicFile : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs init and cleanup around each data row, not just once per test function, so no row
  // sees the files of another.
  void init();
  void cleanup();
  void createIfMissing_data();
  void createIfMissing();
  void replaceFile_data();
  void replaceFile();
  void replaceFile_keepsPermissions();
  void stamp_data();
  void stamp();
  void stamp_keepsTheTimeToTheSystemsStep();

 private:
  // Puts `before` at path_ (inside folder_).
  void Prepare(Before before);
  // Hidden and System are asked for so that dot files, and on Unix links whose target is gone, are
  // listed as well; a leftover working file would otherwise go unnoticed. QDir sorts by name, so
  // two listings can be compared directly.
  QStringList FolderEntries() const {
    return QDir(folder_).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  }

  std::unique_ptr<QTemporaryDir> dir_;
  QString folder_;
  QString path_;
};

void TestAtomicFile::init() {
  dir_ = std::make_unique<QTemporaryDir>();
  QVERIFY(dir_->isValid());
  // The tests work one level below the temporary directory, so that the folder itself can be made
  // read-only or removed while the directory around it stays usable.
  folder_ = dir_->filePath(QStringLiteral("folder"));
  QVERIFY(QDir().mkpath(folder_));
  path_ = folder_ + QStringLiteral("/todo.dat");
}

void TestAtomicFile::cleanup() {
  // A row may have left the folder read-only, and its entries could not be deleted then, so the
  // rights come back before the directory is removed. Where the folder is gone the call merely
  // fails, and the result is ignored.
  QFile::setPermissions(folder_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  dir_.reset();
}

void TestAtomicFile::Prepare(Before before) {
  switch (before) {
    case Before::Nothing: break;
    case Before::File: QVERIFY(Write(path_, kOld)); break;
    // The target "gone" is never made, so the name is taken although nothing can be opened through
    // it.
    case Before::DanglingLink: QVERIFY(QFile::link(folder_ + QStringLiteral("/gone"), path_)); break;
    // The inner folder makes path_ a folder that is not empty, and replaceFile() later looks for
    // it to see that the content survived.
    case Before::Folder: QVERIFY(QDir().mkpath(path_ + QStringLiteral("/inside"))); break;
    case Before::ReadOnlyFile:
      QVERIFY(Write(path_, kOld));
      QVERIFY(QFile::setPermissions(path_, QFileDevice::ReadOwner));
      break;
    case Before::ReadOnlyFolder:
      QVERIFY(Write(path_, kOld));
      // The file has to be written before this, as the folder takes no new entries afterwards. The
      // execute right stays so that the file inside can still be reached.
      QVERIFY(QFile::setPermissions(folder_, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
      break;
    case Before::EmptyReadOnlyFolder:
      QVERIFY(QFile::setPermissions(folder_, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
      break;
    case Before::NoFolder: QVERIFY(QDir(folder_).removeRecursively()); break;
  }
}

void TestAtomicFile::createIfMissing_data() {
  QTest::addColumn<Before>("before");
  QTest::addColumn<bool>("ok");
  QTest::addColumn<bool>("created");
  QTest::newRow("nothing there: an empty file is made") << Before::Nothing << true << true;
  QTest::newRow("a file there is left as it is") << Before::File << true << false;
  QTest::newRow("a dangling link counts as there") << Before::DanglingLink << true << false;
  QTest::newRow("a folder there is left as it is") << Before::Folder << true << false;
  QTest::newRow("no folder to make it in fails") << Before::NoFolder << false << false;
  QTest::newRow("a read-only folder fails") << Before::EmptyReadOnlyFolder << false << false;
}

// Windows has no symbolic links a program makes as it pleases (QFile::link makes a
// shortcut there), and a folder's read-only attribute does not stop new files.
#ifdef Q_OS_WIN
#define SKIP_WHAT_WINDOWS_LACKS(before)                                         \
  if ((before) == Before::DanglingLink || (before) == Before::ReadOnlyFolder || \
      (before) == Before::EmptyReadOnlyFolder)                                  \
  QSKIP("no such thing on Windows")
#else
#define SKIP_WHAT_WINDOWS_LACKS(before)
#endif

void TestAtomicFile::createIfMissing() {
  QFETCH(Before, before);
  QFETCH(bool, ok);
  QFETCH(bool, created);
  SKIP_WHAT_WINDOWS_LACKS(before);
  // Only this row needs the system to refuse a write. The question is asked before Prepare, so the
  // early return leaves the folder untouched.
  if (before == Before::EmptyReadOnlyFolder && fixture::IgnoresPermissions())
    return fixture::RunWithPermissionsEnforced();
  Prepare(before);
  const QStringList entriesBefore = before == Before::NoFolder ? QStringList() : FolderEntries();
  // Starts as the opposite of what is expected, so the comparison below also fails if the call
  // never sets it: a row expecting true begins with false.
  bool made = !created;
  const FileResult result = CreateIfMissing(path_, &made);
  QCOMPARE(result.ok, ok);
  QCOMPARE(result.problem == FileProblem::None, ok);
  QCOMPARE(made, created);
  if (created) {
    QVERIFY(QFileInfo(path_).isFile());
    QCOMPARE(QFileInfo(path_).size(), 0);
  } else if (before != Before::NoFolder) {
    QCOMPARE(FolderEntries(), entriesBefore);
  }
  if (before == Before::File) QCOMPARE(Read(path_), kOld);
  // exists() follows the link and isSymLink() looks at the link itself. Together they show that
  // the link is still there and that no file was made at its target.
  if (before == Before::DanglingLink) QVERIFY(!QFileInfo::exists(path_) && QFileInfo(path_).isSymLink());
}

void TestAtomicFile::replaceFile_data() {
  QTest::addColumn<Before>("before");
  QTest::addColumn<Writer>("writer");
  QTest::addColumn<bool>("ok");
  QTest::addColumn<FileProblem>("problem");
  QTest::newRow("no file: made with the bytes") << Before::Nothing << Writer::Bytes << true << FileProblem::None;
  QTest::newRow("a file is replaced whole") << Before::File << Writer::Bytes << true << FileProblem::None;
  QTest::newRow("a write cut short with no reason leaves the old file")
      << Before::File << Writer::FailsAfterSome << false << FileProblem::Other;
  QTest::newRow("the writer's own reason (a full disk) is passed on")
      << Before::File << Writer::FailsSaying << false << FileProblem::DiskFull;
  QTest::newRow("a read-only file is left whole")
      << Before::ReadOnlyFile << Writer::Bytes << false << FileProblem::ReadOnlyFile;
  QTest::newRow("a read-only folder leaves the old file")
      << Before::ReadOnlyFolder << Writer::Bytes << false << FileProblem::NoPermission;
  QTest::newRow("a folder in its place is not written over")
      << Before::Folder << Writer::Bytes << false << FileProblem::Folder;
  QTest::newRow("no folder fails") << Before::NoFolder << Writer::Bytes << false << FileProblem::Missing;
}

void TestAtomicFile::replaceFile() {
  QFETCH(Before, before);
  QFETCH(Writer, writer);
  QFETCH(bool, ok);
  QFETCH(FileProblem, problem);
  SKIP_WHAT_WINDOWS_LACKS(before);
  if ((before == Before::ReadOnlyFile || before == Before::ReadOnlyFolder) && fixture::IgnoresPermissions())
    return fixture::RunWithPermissionsEnforced();
  Prepare(before);
  const QStringList entriesBefore = before == Before::NoFolder ? QStringList() : FolderEntries();

  FileResult result;
  switch (writer) {
    case Writer::Bytes: result = ReplaceFile(path_, kNew); break;
    case Writer::FailsAfterSome:
      // Writes 100 of the 5000 bytes before giving up, so there is partial new content that must
      // reach neither the old file nor the folder listing.
      result = ReplaceFile(path_, [](QIODevice& device) {
        device.write(kNew.left(100));
        return false;
      });
      break;
    case Writer::FailsSaying:
      // The error code is set right before returning, with no other call in between that could
      // overwrite it. The row expects it back as DiskFull, where a bare false gives Other.
      result = ReplaceFile(path_, [](QIODevice&) {
        SayDiskFull();
        return false;
      });
      break;
  }
  QCOMPARE(result.ok, ok);
  QCOMPARE(result.problem, problem);

  if (ok) {
    QCOMPARE(Read(path_), kNew);
    // Exactly one entry may be left: a working file still lying beside the new one would fail here
    // even though the content is right.
    QCOMPARE(FolderEntries(), QStringList{QStringLiteral("todo.dat")});
    return;
  }
  // A failure changes nothing: the same entries, the old file's bytes.
  if (before == Before::NoFolder) {
    // The failed call must not have made the missing folder either.
    QVERIFY(!QFileInfo::exists(folder_));
    return;
  }
  QFile::setPermissions(folder_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QCOMPARE(FolderEntries(), entriesBefore);
  if (before == Before::Folder)
    QVERIFY(QFileInfo(path_ + QStringLiteral("/inside")).isDir());
  else
    QCOMPARE(Read(path_), kOld);
}

void TestAtomicFile::replaceFile_keepsPermissions() {
#ifdef Q_OS_WIN
  QSKIP("no mode bits on Windows");
#endif
  QVERIFY(Write(path_, kOld));
  // A mode that differs from the common defaults 0644 and 0600, so a replacement that merely got
  // default rights would be noticed.
  const auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
  QVERIFY(QFile::setPermissions(path_, mode));
  QVERIFY(ReplaceFile(path_, kNew));
  // Qt also reports the current user's rights, in the 0x0700 bits, which were not part of the mode
  // set. For the owner the result is 0x6640, and the mask brings it down to the expected 0x6040.
  const auto modeBits = QFileDevice::Permissions(0x7077);  // owner, group, other
  QCOMPARE(QFileInfo(path_).permissions() & modeBits, mode);
}

// The stamp tells two versions apart whenever the file changed, even when size and
// modification time are those of the version before, and stays the same when it did not.
void TestAtomicFile::stamp_data() {
  QTest::addColumn<Change>("change");
  QTest::addColumn<bool>("same");
  QTest::addColumn<bool>("sameFile");  // the same file (identity) after the change
  QTest::newRow("untouched") << Change::None << true << true;
  QTest::newRow("read (the reader's stamp is the looker's)") << Change::ReadBack << true << true;
  QTest::newRow("another file renamed in, same size and time") << Change::RenamedInAlike << false << false;
  QTest::newRow("rewritten in place, time set back") << Change::RewrittenTimeSetBack << false << true;
  QTest::newRow("time moved by a microsecond") << Change::TimeMovedByAMicrosecond << false << true;
}

void TestAtomicFile::stamp() {
  QFETCH(Change, change);
  QFETCH(bool, same);
  QFETCH(bool, sameFile);
  QVERIFY(Write(path_, kOld));
  // A multiple of 100 ns, so Windows can hold it exactly, with digits below the microsecond that
  // coarser timekeeping would lose.
  const qint64 time = 1700000000LL * 1000000000 + 123456700;
  QVERIFY(SetModified(path_, time));
  const FileStamp before = StampAt(path_);
  QVERIFY(before.known);
  QVERIFY(before.inode != 0);
  FileStamp after;
  switch (change) {
    case Change::None: after = StampAt(path_); break;
    case Change::ReadBack: {
      // The limit of 100 is above the 13 bytes of the file, so the head is the whole content.
      const HeadRead read = ReadHead(path_, 100, false);
      QVERIFY(read.ok);
      QCOMPARE(read.head, kOld);
      after = read.stamp;
      break;
    }
    case Change::RenamedInAlike: {
      const QString other = folder_ + QStringLiteral("/other");
      QByteArray alike = kOld;
      alike[0] = 'O';
      // The second file is made while the first still exists, so the two cannot have the same file
      // number. Removing the first one earlier could let the system hand its number out again.
      QVERIFY(Write(other, alike));
      QVERIFY(SetModified(other, time));
      // QFile::rename does not overwrite an existing file, so the name has to be freed first.
      QVERIFY(QFile::remove(path_));
      QVERIFY(QFile::rename(other, path_));
      after = StampAt(path_);
      break;
    }
    case Change::RewrittenTimeSetBack: {
      QByteArray changed = kOld;
      changed[0] = 'O';
      QVERIFY(Write(path_, changed));
      // File number, size and modification time now equal those before, so the stamps can differ
      // only through something else, such as changedNs.
      QVERIFY(SetModified(path_, time));
      after = StampAt(path_);
      break;
    }
    case Change::TimeMovedByAMicrosecond:
      // 1000 ns is ten steps on Windows and far below a millisecond, so a stamp kept in
      // milliseconds would miss it.
      QVERIFY(SetModified(path_, time + 1000));
      after = StampAt(path_);
      break;
  }
  QVERIFY(after.known);
  // Every change keeps the 13 bytes, so the size is never what tells two stamps apart.
  QCOMPARE(after.size, before.size);
  QCOMPARE(after == before, same);
  // File numbers are unique only within one device, so identity takes both.
  QCOMPARE(after.device == before.device && after.inode == before.inode, sameFile);
}

// The modification time comes to the system's own step, not to the millisecond; nothing
// at the name is known with file number 0.
void TestAtomicFile::stamp_keepsTheTimeToTheSystemsStep() {
  QVERIFY(Write(path_, kOld));
  const qint64 time = 1700000000LL * 1000000000 + 123456700;
  QVERIFY(SetModified(path_, time));
  // Cut to milliseconds, the time would be 1700000000123000000 and the comparison would fail.
  QCOMPARE(StampAt(path_).modifiedNs, time);
  QVERIFY(StampAt(path_).changedNs != 0);
  QVERIFY(QFile::remove(path_));
  const FileStamp nothing = StampAt(path_);
  // A look that finds nothing still counts as known; file number 0 is what sets it apart from a
  // file, which is why stamp() insists on a number other than 0.
  QVERIFY(nothing.known);
  QCOMPARE(nothing.inode, quint64(0));
}

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "tst_atomicfile.moc"
