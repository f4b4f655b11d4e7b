// The two files when something odd stands in their place or around them: special files
// and other users' links, files far larger than a list, folders whose names are not
// text, another program's version, files of other users replaced by the superuser.

#include "fixtures.h"
#include "items.h"
#include "settings.h"
#include "startnote.h"
#include "todo.h"
#include "todofile.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstring>

using namespace kirimo;

namespace {

enum class Which { Todo, Ini };
enum class Odd {
  Fifo,
  Folder,
  Socket,
  LinkToDevZero,
  LinkToDevNull,
  DanglingLink,
  LinkOfAnotherUser,
  LinkToAnotherUsersFile,
  LinkToOurNotes,
  LinkToOurShortList
};
// What stands at the note's name.
enum class NoteKind { Ours, AnotherUsers, LinkToOurs, SecondName, Fifo };
enum class Change {
  WrittenAnew,
  RewrittenInPlace,
  RewrittenInPlaceTimeSetBack,
  TouchedOnly,
  SameBytesWrittenAnew,
  Removed
};

// Stands for some user other than the one running the tests. Giving a file to this id takes root,
// which is why the rows using it skip for an ordinary user.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// The result is a temporary, so B(path).constData() is good only within the expression that calls
// it. Do not store the pointer.
QByteArray B(const QString& path) { return QFile::encodeName(path); }

// What a raw stat says, without following a link.
struct stat Lstat(const QString& path) {
  // Zeroed first, so a path that cannot be examined gives inode 0 and mode 0 instead of leftover
  // memory.
  struct stat st {};
  ::lstat(B(path).constData(), &st);
  return st;
}

// QDir leaves out FIFOs, sockets and dangling links unless System is given, and dot files unless
// Hidden is. Without both, a leftover could sit in the folder unseen by the checks.
QStringList Entries(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A full-size list with entries in slots 0 and 1. Tests add their own entry in slot 2, whose title
// then starts at byte 2 * 300 = 600 of the saved file.
QByteArray List() {
  return fixture::File({fixture::Record(QStringLiteral("買い物"), 46376.0, 1, 1, QStringLiteral("卵と牛乳")),
                        fixture::Record("second", 46377.0, 5, 1)});
}

// The names in a folder given by its bytes, sorted.
QList<QByteArray> RawEntries(const QByteArray& folder) {
  // Names stay bytes from readdir to the comparison, so one that is not valid text is neither
  // changed nor dropped. The append copies each name, as the next readdir may reuse its buffer.
  QList<QByteArray> names;
  // A folder that cannot be opened gives an empty list, which fails the callers' checks since they
  // expect at least one name.
  if (DIR* d = ::opendir(folder.constData())) {
    while (const dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names << e->d_name;
    ::closedir(d);
  }
  // readdir promises no order, while callers compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// The peak of resident memory since the process began, in kilobytes on Linux. It does not go down
// when memory is freed, so the difference of two readings shows how far the peak rose between
// them, even for a buffer already released.
long MaxRssKb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

// QTest stores a column's values by meta-type, so each type used in addColumn and QFETCH is
// declared here. The macro has to stand at global scope, outside the unnamed namespace that holds
// the enums, and before the first use.
Q_DECLARE_METATYPE(Which)
Q_DECLARE_METATYPE(Odd)
Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(NoteKind)
Q_DECLARE_METATYPE(kirimo::FileProblem)

class TestOddFiles : public QObject {
  Q_OBJECT

 private slots:
  // QTest runs init before and cleanup after each data row, not just once per function, so files
  // made for one row are gone before the next.
  void init();
  void cleanup();
  // A slot named like a test with _data added fills that test's table. QTest calls it first and
  // does not count it as a test.
  void specialFileInPlace_cannotBeReadAndIsNotWrittenThrough_data();
  void specialFileInPlace_cannotBeReadAndIsNotWrittenThrough();
  void hugeFile_readWithinBoundsAndCarriedOverOnDisk_data();
  void hugeFile_readWithinBoundsAndCarriedOverOnDisk();
  void pathSpelling_loadsAndSavesInThatFolder_data();
  void pathSpelling_loadsAndSavesInThatFolder();
  void linkOfOurs_isFollowedAndStaysALink_data();
  void linkOfOurs_isFollowedAndStaysALink();
  void linkOfOurs_toAFileThatBecameNotes_isNotWrittenThrough();
  void outsideChange_isNotWrittenOver_data();
  void outsideChange_isNotWrittenOver();
  void runAsRoot_ownerGroupAndModeKept_data();
  void runAsRoot_ownerGroupAndModeKept();
  void note_shownOnlyWhenOurs_data();
  void note_shownOnlyWhenOurs();

 private:
  QString Name(Which which) const { return which == Which::Todo ? kTodoFileName : kIniFileName; }

  // Held by pointer so that init can make a new folder for each row and cleanup can drop it.
  std::unique_ptr<QTemporaryDir> dir_;
  QString folder_;
  // The working folder as init found it, in bytes. The path spelling test moves the process into
  // the folder under test, and cleanup uses this to get out again.
  QByteArray savedCwd_;
};

// Gives the row a folder of its own and remembers where the process stands. A failed check here
// keeps the row's test from running.
void TestOddFiles::init() {
  dir_ = std::make_unique<QTemporaryDir>();
  QVERIFY(dir_->isValid());
  folder_ = dir_->path();
  ::chmod(B(folder_).constData(), 0755);  // others may look in: the files of another user
  // getcwd returns null when the path and its closing zero do not fit, which the next line turns
  // into a failure.
  char cwd[4096];
  QVERIFY(::getcwd(cwd, sizeof cwd));
  savedCwd_ = cwd;
}

// Leaves the test folder before deleting it, since the next init could not get the name of a
// working folder that no longer exists. The walk is depth first, so a folder is empty by the time
// remove reaches it, and it does not follow links: a link to /dev/zero or to another folder is
// removed itself, not what it names.
void TestOddFiles::cleanup() {
  QCOMPARE(::chdir(savedCwd_.constData()), 0);
  // By bytes: QDir cannot remove a name that is not text.
  ::nftw(
      B(folder_).constData(), [](const char* p, const struct stat*, int, FTW*) { return ::remove(p); }, 16,
      FTW_DEPTH | FTW_PHYS);
  // The walk has already taken the folder away, so the QTemporaryDir destructor finds nothing left
  // to remove.
  dir_.reset();
}

void TestOddFiles::specialFileInPlace_cannotBeReadAndIsNotWrittenThrough_data() {
  QTest::addColumn<Which>("which");
  QTest::addColumn<Odd>("odd");
  QTest::addColumn<FileProblem>("problem");
  // Each kind is paired with the problem the load must report. A dangling link counts as Missing
  // and fails, unlike a list name with nothing at all there, where LoadTodo makes an empty file
  // and succeeds.
  const struct {
    const char* name;
    Odd odd;
    FileProblem problem;
  } odds[] = {{"a FIFO", Odd::Fifo, FileProblem::NotRegular},
              {"a folder", Odd::Folder, FileProblem::Folder},
              {"a socket", Odd::Socket, FileProblem::NotRegular},
              {"our link to /dev/zero", Odd::LinkToDevZero, FileProblem::NotRegular},
              {"our link to /dev/null", Odd::LinkToDevNull, FileProblem::NotRegular},
              {"a dangling link", Odd::DanglingLink, FileProblem::Missing},
              {"another user's link to our file", Odd::LinkOfAnotherUser, FileProblem::UntrustedLink},
              {"our link to another user's file", Odd::LinkToAnotherUsersFile, FileProblem::UntrustedLink}};
  for (Which which : {Which::Todo, Which::Ini})
    for (const auto& o : odds)
      QTest::addRow("%s as %s", which == Which::Todo ? "todo.dat" : "ini.dat", o.name) << which << o.odd << o.problem;
  // A list is written through a link only to a file of whole records: notes or a program
  // of the user's own are no list.
  QTest::addRow("todo.dat as our link to our text file of notes")
      << Which::Todo << Odd::LinkToOurNotes << FileProblem::NotAList;
  // The nearest miss: one whole record of 300 bytes and a single byte more.
  QTest::addRow("todo.dat as our link to our file of 301 bytes")
      << Which::Todo << Odd::LinkToOurShortList << FileProblem::NotAList;
}

// Nothing is opened that could block (the test would hang), the load fails as "cannot be
// read", and the save never writes through to what the odd file names: the entry file is
// moved aside whole and a new list written; the settings file is left as it is.
void TestOddFiles::specialFileInPlace_cannotBeReadAndIsNotWrittenThrough() {
  QFETCH(Which, which);
  QFETCH(Odd, odd);
  QFETCH(FileProblem, problem);
  // The two kinds whose setup hands a link or a file to another user, which the system allows to
  // root alone.
  const bool otherUser = odd == Odd::LinkOfAnotherUser || odd == Odd::LinkToAnotherUsersFile;
  if (otherUser && ::geteuid() != 0) QSKIP("making another user's link needs root");
  const QString path = QDir(folder_).filePath(Name(which));
  // Stands beside the odd file in every row. The rows with a link to a file of the test's own
  // point at it, and its bytes are compared at the end to show that nothing was written through.
  const QString victim = QDir(folder_).filePath(QStringLiteral("victim.txt"));
  const QByteArray victimBytes("the victim's own file\n");
  QVERIFY(fixture::Write(victim, victimBytes));
  // Stays -1 in the rows without a socket, so the close at the end knows whether there is one.
  int socketFd = -1;
  switch (odd) {
    case Odd::Fifo: QCOMPARE(::mkfifo(B(path).constData(), 0644), 0); break;
    // One mkpath makes both the folder at the file's name and a folder inside it, so what has to
    // be moved aside is not empty.
    case Odd::Folder: QVERIFY(QDir().mkpath(path + "/inside")); break;
    case Odd::Socket: {
      socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      // Strictly less, so that a zero from the cleared address still ends the name after the copy.
      // A temporary folder with a very long path fails here instead of binding a cut name.
      QVERIFY(size_t(B(path).size()) < sizeof address.sun_path);
      std::memcpy(address.sun_path, B(path).constData(), size_t(B(path).size()));
      // bind is what creates the socket file at the path. Nothing listens on it.
      QCOMPARE(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      break;
    }
    // Gives zero bytes without end, so a load that reads until the end of the file would never
    // return.
    case Odd::LinkToDevZero: QCOMPARE(::symlink("/dev/zero", B(path).constData()), 0); break;
    // Reads as empty and swallows what is written. Judged by its bytes alone it would pass for an
    // empty list, and a save through it would lose the entries.
    case Odd::LinkToDevNull: QCOMPARE(::symlink("/dev/null", B(path).constData()), 0); break;
    // Nothing named "gone" is ever made. A save that opened the path for writing would create it
    // through the link.
    case Odd::DanglingLink: QCOMPARE(::symlink("gone", B(path).constData()), 0); break;
    case Odd::LinkOfAnotherUser:
      QCOMPARE(::symlink("victim.txt", B(path).constData()), 0);
      // lchown changes the owner of the link itself. chown would follow it and give away the
      // victim file, which is the next case and not this one.
      QCOMPARE(::lchown(B(path).constData(), kNobody, kNogroup), 0);
      break;
    case Odd::LinkToAnotherUsersFile:
      // Here the link stays ours and the file behind it changes hands, so looking at the owner of
      // the link alone is not enough.
      QCOMPARE(::chown(B(victim).constData(), kNobody, kNogroup), 0);
      QCOMPARE(::symlink("victim.txt", B(path).constData()), 0);
      break;
    case Odd::LinkToOurNotes: QCOMPARE(::symlink("victim.txt", B(path).constData()), 0); break;
    case Odd::LinkToOurShortList:
      // Pads the 22 bytes of text with 279 spaces to reach 301.
      QVERIFY(fixture::Write(victim, victimBytes + QByteArray(301 - victimBytes.size(), ' ')));
      QCOMPARE(::symlink("victim.txt", B(path).constData()), 0);
      break;
  }
  // Read only now, since the short list row has just rewritten the victim.
  const QByteArray victimBefore = fixture::Read(victim);
  // Taken before the load, so a change made by either the load or the save would show in the inode
  // or mode.
  const struct stat before = Lstat(path);

  if (which == Which::Todo) {
    TodoTable table;
    TodoFileState state;
    const FileResult loaded = LoadTodo(path, table, state);
    QVERIFY(!loaded);
    QCOMPARE(loaded.problem, problem);
    // The mark the failed load leaves for the save. It tells the save that the entries in the
    // table did not come from what stands at the path, so that thing must be moved aside and not
    // replaced.
    QVERIFY(state.unreadable);
    QCOMPARE(table.CountInUse(), 0);
    // The failed load leaves an empty but usable table, and the user can go on adding entries to
    // it.
    QVERIFY(StoreSlot(table, 0, QStringLiteral("新しい予定"), QString(), 46400.0, 3, 0));
    const TodoSaveResult saved = fixture::SaveTodo(path, table, state);
    QVERIFY2(saved.ok, qPrintable(saved.Describe()));
    QVERIFY(saved.keptAs.startsWith(path + ".unreadable-"));
    // What stood there is kept as it was, under the new name: the same file, not a copy.
    const struct stat aside = Lstat(saved.keptAs);
    // The same inode means a rename. A copy could not carry over a FIFO or a socket, and copying
    // /dev/zero would not end.
    QCOMPARE(aside.st_ino, before.st_ino);
    // st_mode holds the file type as well as the permissions, so a FIFO must still be a FIFO and a
    // link still a link.
    QCOMPARE(aside.st_mode, before.st_mode);
    // isFile follows links, so the second half is needed to tell a real file from a link to one.
    QVERIFY(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
    QCOMPARE(QFileInfo(path).size(), kTodoFileSize);
  } else {
    IniData ini;
    ini.MainLeft = 600;
    ini.OnTop = -1;
    const FileResult loaded = LoadIni(path, ini);
    QVERIFY(!loaded);
    QCOMPARE(loaded.problem, problem);
    // A failed LoadIni does not leave the structure wholly alone: OnTop goes from -1 to 0, while
    // the MainLeft of 600 set before the call stays.
    QCOMPARE(ini.OnTop, qint16(0));
    QCOMPARE(ini.MainLeft, qint16(600));
    // Settings have no counterpart to the list's moving aside. The save refuses, and the checks
    // below show the same thing still at the path.
    QVERIFY(!SaveIni(path, ini));
    const struct stat after = Lstat(path);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
  }
  QCOMPARE(fixture::Read(victim), victimBefore);
  // Covers both branches: a refused or finished save may leave no temporary file. The names found
  // are printed when the check fails.
  QVERIFY2(Entries(folder_).filter(".tmp-").isEmpty(), qPrintable(Entries(folder_).join(' ')));
  // Closing the descriptor does not remove the socket file. That is left to cleanup.
  if (socketFd >= 0) ::close(socketFd);
}

void TestOddFiles::hugeFile_readWithinBoundsAndCarriedOverOnDisk_data() {
  QTest::addColumn<Which>("which");
  QTest::newRow("todo.dat of 10 GB") << Which::Todo;
  QTest::newRow("ini.dat of 10 GB") << Which::Ini;
}

// A sparse file of 10 GB with data at its start, in the middle and at its end: the load
// reads only the list's bytes, and the save copies the rest on disk, holes staying holes.
void TestOddFiles::hugeFile_readWithinBoundsAndCarriedOverOnDisk() {
  QFETCH(Which, which);
  const QString path = QDir(folder_).filePath(Name(which));
  // 10,737,418,240 bytes, too many for a 32-bit int, so the LL on the first factor is needed to
  // make the whole product 64-bit.
  constexpr qint64 kSize = 10LL * 1024 * 1024 * 1024;
  const QByteArray middle("bytes in the middle of nowhere"), end("the last bytes");
  const QByteArray head = which == Which::Todo ? List() : QByteArray::fromHex("5802F000E0010000FFFF");
  {
    QVERIFY(fixture::Write(path, head));
    // Opened without O_TRUNC so that the head just written stays. Each write far past the end then
    // leaves a hole, and the file takes only a few blocks on disk.
    const int fd = ::open(B(path).constData(), O_WRONLY);
    QVERIFY(fd >= 0);
    QCOMPARE(::pwrite(fd, middle.constData(), size_t(middle.size()), kSize / 2), ssize_t(middle.size()));
    // Ends exactly at kSize: the 14 bytes start at kSize - 14, so this write also fixes the length
    // of the file.
    QCOMPARE(::pwrite(fd, end.constData(), size_t(end.size()), kSize - end.size()), ssize_t(end.size()));
    ::close(fd);
  }
  // Read after the file is made, so memory used in the setup does not count against the load and
  // the save.
  const long rssBefore = MaxRssKb();
  if (which == Which::Todo) {
    TodoTable table;
    TodoFileState state;
    QVERIFY(LoadTodo(path, table, state));
    QCOMPARE(table.CountInUse(), 2);
    QVERIFY(StoreSlot(table, 2, QStringLiteral("三つ目"), QString(), 46400.0, 3, 0));
    const TodoSaveResult saved = fixture::SaveTodo(path, table, state);
    QVERIFY2(saved.ok, qPrintable(saved.Describe()));
  } else {
    IniData ini;
    QVERIFY(LoadIni(path, ini));
    QCOMPARE(ini.MainLeft, qint16(600));
    ini.MainTop = 15;
    QVERIFY(SaveIni(path, ini));
  }
  // Both sides are in kilobytes, so the limit is 64 MB. That leaves room for ordinary buffers but
  // not for a part of the file worth speaking of.
  QVERIFY2(MaxRssKb() - rssBefore < 64 * 1024, "the load or the save held the file in memory");
  struct stat st {};
  QCOMPARE(::stat(B(path).constData(), &st), 0);
  QCOMPARE(qint64(st.st_size), kSize);
  // st_blocks counts units of 512 bytes, whatever the file system's own block size. Writing the
  // holes out as zeros would bring this near 10 GB against the 64 MB allowed.
  QVERIFY2(qint64(st.st_blocks) * 512 < 64 * 1024 * 1024, "the holes were filled in");
  const int fd = ::open(B(path).constData(), O_RDONLY);
  QVERIFY(fd >= 0);
  QByteArray got(middle.size(), '\0');
  QCOMPARE(::pread(fd, got.data(), size_t(got.size()), kSize / 2), ssize_t(got.size()));
  QCOMPARE(got, middle);
  got.resize(end.size());
  QCOMPARE(::pread(fd, got.data(), size_t(got.size()), kSize - end.size()), ssize_t(got.size()));
  QCOMPARE(got, end);
  // For the list, the 32-byte title of slot 2, at byte 600; for the settings, the whole 10 bytes
  // from the start.
  got.resize(which == Which::Todo ? 32 : 10);
  QCOMPARE(::pread(fd, got.data(), size_t(got.size()), which == Which::Todo ? 600 : 0), ssize_t(got.size()));
  // The settings differ from the head written above in one number: MainTop = 15 puts 0F00 where
  // E001 stood, low byte first, and the other eight bytes are unchanged.
  QCOMPARE(got, which == Which::Todo ? fixture::Field(fixture::Sjis(QStringLiteral("三つ目")), 32)
                                     : QByteArray::fromHex("5802F0000F000000FFFF"));
  ::close(fd);
}

void TestOddFiles::pathSpelling_loadsAndSavesInThatFolder_data() {
  QTest::addColumn<QByteArray>("folder");  // made inside the test's folder; bytes
  QTest::addColumn<bool>("enter");         // made the current folder first
  QTest::addColumn<QString>("path");       // as the program names the file then
  QTest::newRow("bare name in the current folder") << QByteArray("list") << true << "todo.dat";
  QTest::newRow("./todo.dat") << QByteArray("list") << true << "./todo.dat";
  // The byte 83 cannot begin a UTF-8 character. Where file names are UTF-8, turning the folder's
  // path into text and back would name another folder, so the bare file name has to do.
  QTest::newRow("folder name not valid UTF-8 (ソフト in code page 932)")
      << QByteArray::fromHex("835C83748367") << true << "todo.dat";
  // E9 would open a three-byte UTF-8 sequence, but the name ends there, so this is not valid text
  // either.
  QTest::newRow("folder name of Latin-1 bytes") << QByteArray("caf\xe9") << true << "todo.dat";
  // The empty path tells the test to build the absolute one itself.
  QTest::newRow("Japanese folder name with a space") << QString("予定 一覧").toUtf8() << false << "";
  // The process stays in the outer folder, so the temporary file and the final one both have to
  // land in "list", not in the current folder.
  QTest::newRow("relative path into a sub-folder") << QByteArray("list") << false << "list/todo.dat";
}

void TestOddFiles::pathSpelling_loadsAndSavesInThatFolder() {
  QFETCH(QByteArray, folder);
  QFETCH(bool, enter);
  QFETCH(QString, path);
  const QByteArray outer = B(folder_);
  // Joined as bytes, so the exact folder name reaches mkdir and open.
  const QByteArray inner = outer + '/' + folder;
  QCOMPARE(::mkdir(inner.constData(), 0755), 0);
  QCOMPARE(::chdir((enter ? inner : outer).constData()), 0);
  if (path.isEmpty()) path = QFile::decodeName(inner) + QStringLiteral("/todo.dat");
  const QByteArray file = inner + "/todo.dat";
  const QByteArray settings = inner + "/ini.dat";
  {
    // Made with open on the raw bytes, because a path held as text could not name the folders that
    // are not valid UTF-8.
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT, 0644);
    QVERIFY(fd >= 0);
    const QByteArray list = List();
    QCOMPARE(::write(fd, list.constData(), size_t(list.size())), ssize_t(list.size()));
    ::close(fd);
  }
  TodoTable table;
  TodoFileState state;
  const FileResult loaded = LoadTodo(path, table, state);
  QVERIFY2(loaded, qPrintable(loaded.Describe()));
  QCOMPARE(table.CountInUse(), 2);
  QVERIFY(StoreSlot(table, 2, QStringLiteral("三つ目"), QString(), 46400.0, 3, 0));
  const TodoSaveResult saved = fixture::SaveTodo(path, table, state);
  QVERIFY2(saved.ok, qPrintable(saved.Describe()));
  // An odd spelling must not make the save think that the file was unreadable or that another
  // program changed it.
  QVERIFY(saved.keptAs.isEmpty() && !saved.changed);

  QString iniPath = path;
  iniPath.replace(kTodoFileName, kIniFileName);
  IniData ini;
  // No settings file exists in the folder yet. That is no failure, and the save below creates it.
  QVERIFY(LoadIni(iniPath, ini));
  ini.MainLeft = 600;
  QVERIFY(SaveIni(iniPath, ini));

  // Read back by the folder's own bytes.
  QByteArray bytes(40000, '\0');
  int fd = ::open(file.constData(), O_RDONLY);
  QVERIFY(fd >= 0);
  // The buffer is larger than the 30300 bytes expected, so a file that came out too long shows in
  // the size check.
  bytes.resize(qsizetype(::read(fd, bytes.data(), size_t(bytes.size()))));
  ::close(fd);
  QCOMPARE(bytes.size(), kTodoFileSize);
  QCOMPARE(bytes.mid(600, 32), fixture::Field(fixture::Sjis(QStringLiteral("三つ目")), 32));
  fd = ::open(settings.constData(), O_RDONLY);
  QVERIFY(fd >= 0);
  QByteArray iniBytes(16, '\0');
  iniBytes.resize(qsizetype(::read(fd, iniBytes.data(), size_t(iniBytes.size()))));
  ::close(fd);
  // 600 is 0x0258, stored low byte first as 58 02. The other numbers are zero, as nothing was
  // there to load.
  QCOMPARE(iniBytes, QByteArray::fromHex("58020000000000000000"));
  // Nothing beside them, and nothing made elsewhere under a mangled name.
  QCOMPARE(RawEntries(inner), (QList<QByteArray>{"ini.dat", "todo.dat"}));
  // Only the folder made by this test. A save that lost bytes of its name would have left a second
  // one here.
  QCOMPARE(RawEntries(B(folder_)).size(), 1);
}

// A link of ours to a list of ours in another folder: read through it, and the save
// replaces the list it names, in that folder; the link stays a link.
void TestOddFiles::linkOfOurs_isFollowedAndStaysALink_data() {
  QTest::addColumn<QByteArray>("target");
  QTest::addColumn<int>("entries");
  QTest::newRow("to a list") << List() << 2;
  // An empty file passes as a list with no entries. The test still stores into slot 2, so slots 0
  // and 1 are saved as free records ahead of it.
  QTest::newRow("to an empty file") << QByteArray() << 0;
  // 30300 + 600 bytes is 103 whole records, so the longer file still counts as a list.
  QTest::newRow("to a list with bytes past record 101, whole records") << List() + QByteArray(600, '\x20') << 2;
}

void TestOddFiles::linkOfOurs_isFollowedAndStaysALink() {
  QFETCH(QByteArray, target);
  QFETCH(int, entries);
  const QString elsewhere = QDir(folder_).filePath(QStringLiteral("elsewhere"));
  const QString list = QDir(folder_).filePath(QStringLiteral("list"));
  QVERIFY(QDir().mkpath(elsewhere) && QDir().mkpath(list));
  QVERIFY(fixture::Write(elsewhere + "/real.dat", target));
  const QString path = list + "/todo.dat";
  // A relative link is resolved from the folder that holds it, not from the current one. The save
  // must work out the target in the same way.
  QCOMPARE(::symlink("../elsewhere/real.dat", B(path).constData()), 0);
  TodoTable table;
  TodoFileState state;
  QVERIFY(LoadTodo(path, table, state));
  QCOMPARE(table.CountInUse(), entries);
  QVERIFY(StoreSlot(table, 2, QStringLiteral("三つ目"), QString(), 46400.0, 3, 0));
  const TodoSaveResult saved = fixture::SaveTodo(path, table, state);
  QVERIFY2(saved.ok, qPrintable(saved.Describe()));
  QVERIFY(QFileInfo(path).isSymLink());
  QCOMPARE(fixture::Read(elsewhere + "/real.dat").mid(600, 32),
           fixture::Field(fixture::Sjis(QStringLiteral("三つ目")), 32));
  // The temporary file needed for the replacement must be gone from the target's folder, and the
  // next line checks the link's folder too.
  QCOMPARE(Entries(elsewhere), QStringList{"real.dat"});
  QCOMPARE(Entries(list), QStringList{"todo.dat"});
}

// A link read as a list whose file is then made into something else (notes written over
// it): the save does not write the list into it.
void TestOddFiles::linkOfOurs_toAFileThatBecameNotes_isNotWrittenThrough() {
  const QString target = QDir(folder_).filePath(QStringLiteral("real.dat"));
  const QString path = QDir(folder_).filePath(kTodoFileName);
  QVERIFY(fixture::Write(target, List()));
  QCOMPARE(::symlink("real.dat", B(path).constData()), 0);
  TodoTable table;
  TodoFileState state;
  QVERIFY(LoadTodo(path, table, state));
  const QByteArray notes("my notes, not a list\n");
  // The link and its target's name stay as they were at the load and only the contents change, so
  // the save has to look at the target again and not rely on what the load saw.
  QVERIFY(fixture::Write(target, notes));
  QVERIFY(StoreSlot(table, 2, QStringLiteral("三つ目"), QString(), 46400.0, 3, 0));
  const TodoSaveResult saved = fixture::SaveTodo(path, table, state);
  QVERIFY(!saved.ok);
  QCOMPARE(saved.problem, FileProblem::NotAList);
  QCOMPARE(fixture::Read(target), notes);
  QVERIFY(QFileInfo(path).isSymLink());
  // No side file either. Moving aside is for what could not be read at load, and this load
  // succeeded.
  QCOMPARE(Entries(folder_), (QStringList{"real.dat", "todo.dat"}));
}

void TestOddFiles::outsideChange_isNotWrittenOver_data() {
  QTest::addColumn<Change>("change");
  QTest::addColumn<bool>("kept");  // another version is in place: not written over
  QTest::newRow("another program writes a new file in its place") << Change::WrittenAnew << true;
  QTest::newRow("another program rewrites it in place") << Change::RewrittenInPlace << true;
  QTest::newRow("rewritten in place, its time set back") << Change::RewrittenInPlaceTimeSetBack << true;
  QTest::newRow("only touched: the same list") << Change::TouchedOnly << false;
  QTest::newRow("the same bytes written anew: the same list") << Change::SameBytesWrittenAnew << false;
  QTest::newRow("removed: nothing to keep") << Change::Removed << false;
}

void TestOddFiles::outsideChange_isNotWrittenOver() {
  QFETCH(Change, change);
  QFETCH(bool, kept);
  const QString path = QDir(folder_).filePath(kTodoFileName);
  // Not part of the table, so a save can only get these bytes from the file on disk.
  const QByteArray tail("bytes past record 101");
  const QByteArray original = List() + tail;
  QVERIFY(fixture::Write(path, original));
  TodoTable table;
  TodoFileState state;
  QVERIFY(LoadTodo(path, table, state));
  // Our first change is saved as usual.
  QVERIFY(StoreSlot(table, 2, QStringLiteral("三つ目"), QString(), 46400.0, 3, 0));
  // The state has to take in this write of our own. Otherwise the next save would mistake it for a
  // change from outside, even in the rows that expect it to go through.
  QVERIFY(fixture::SaveTodo(path, table, state));
  const QByteArray ours = fixture::Read(path);

  QByteArray theirs = ours;
  // Byte 600 is the title of slot 2. The three double-byte characters there fill six bytes and
  // "THEIRS" is six as well, so the size cannot give the change away.
  theirs.replace(300 * 2, 6, "THEIRS");  // their program changes our third entry's title
  switch (change) {
    case Change::WrittenAnew:
      QVERIFY(fixture::Write(path + ".theirs", theirs));
      // The rename puts a different inode at the path, in one step.
      QCOMPARE(::rename(B(path + ".theirs").constData(), B(path).constData()), 0);
      break;
    case Change::RewrittenInPlace: QVERIFY(fixture::Write(path, theirs)); break;
    case Change::RewrittenInPlaceTimeSetBack: {
      // The same size and modification time as before: only the change time tells.
      struct stat before {};
      QCOMPARE(::stat(B(path).constData(), &before), 0);
      QVERIFY(fixture::Write(path, theirs));
      // The first entry is the access time, left alone by UTIME_OMIT, and the second the
      // modification time. Setting them moves the change time to now, and no call can set that
      // back.
      const timespec back[2] = {{0, UTIME_OMIT}, before.st_mtim};
      QCOMPARE(::utimensat(AT_FDCWD, B(path).constData(), back, 0), 0);
      break;
    }
    case Change::TouchedOnly: {
      // A minute ahead, so the modification time differs even on a file system with coarse times.
      // The contents do not, and the save must see that before it calls the file changed.
      const timespec later[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 60, 0}};
      QCOMPARE(::utimensat(AT_FDCWD, B(path).constData(), later, 0), 0);
      theirs = ours;
      break;
    }
    case Change::SameBytesWrittenAnew:
      QVERIFY(fixture::Write(path + ".theirs", ours));
      // A new inode and new times but the same bytes. Only a comparison of the contents shows that
      // there is nothing to merge.
      QCOMPARE(::rename(B(path + ".theirs").constData(), B(path).constData()), 0);
      theirs = ours;
      break;
    case Change::Removed: QVERIFY(QFile::remove(path)); break;
  }

  QVERIFY(StoreSlot(table, 3, QStringLiteral("四つ目"), QString(), 46401.0, 3, 0));
  const TodoSaveResult saved = fixture::SaveTodo(path, table, state);
  const QByteArray now = fixture::Read(path);
  // Another program's version is never written over: the save says so, for a merge.
  QCOMPARE(saved.changed, kept);
  // A save that finds a foreign version both reports it and fails, so in these rows ok and changed
  // are always opposites.
  QCOMPARE(saved.ok, !kept);
  if (kept) {
    QCOMPARE(now, theirs);
  } else {
    QCOMPARE(now.left(kTodoFileSize), EncodeTodo(table));
    // A removed file takes the bytes past the list with it, so there is nothing to compare in that
    // row.
    if (change != Change::Removed) QCOMPARE(now.mid(kTodoFileSize), tail);
  }
  QCOMPARE(Entries(folder_).size(), 1);  // no side file, no temporary file left
}

void TestOddFiles::runAsRoot_ownerGroupAndModeKept_data() {
  QTest::addColumn<Which>("which");
  QTest::addColumn<uint>("owner");
  QTest::addColumn<uint>("group");
  QTest::addColumn<uint>("mode");
  // Three kinds of ownership for each of the two files, six rows in all.
  for (Which which : {Which::Todo, Which::Ini}) {
    const char* name = which == Which::Todo ? "todo.dat" : "ini.dat";
    QTest::addRow("%s: a user's 0600 file", name) << which << uint(kNobody) << uint(kNogroup) << 0600u;
    // Root may write whatever the mode says, so the save goes through here, although an ordinary
    // user's own read-only list is refused. The 0444 must come back afterwards.
    QTest::addRow("%s: a user's 0444 file", name) << which << uint(kNobody) << uint(kNogroup) << 0444u;
    // Owner and group belong to different accounts, so copying just one of them shows up.
    QTest::addRow("%s: root's 0640 file, group of a user", name) << which << 0u << uint(kNogroup) << 0640u;
  }
}

// A file newly made by root would belong to root. A save that replaces the user's file must hand
// the new one back, or the user could no longer read or write the list.
void TestOddFiles::runAsRoot_ownerGroupAndModeKept() {
  QFETCH(Which, which);
  QFETCH(uint, owner);
  QFETCH(uint, group);
  QFETCH(uint, mode);
  if (::geteuid() != 0) QSKIP("runs as root only");
  const QString path = QDir(folder_).filePath(Name(which));
  QVERIFY(fixture::Write(path, which == Which::Todo ? List() : QByteArray(10, '\0')));
  QCOMPARE(::chown(B(path).constData(), owner, group), 0);
  QCOMPARE(::chmod(B(path).constData(), mode), 0);
  if (which == Which::Todo) {
    TodoTable table;
    TodoFileState state;
    QVERIFY(LoadTodo(path, table, state));
    QVERIFY(StoreSlot(table, 2, QStringLiteral("三つ目"), QString(), 46400.0, 3, 0));
    const TodoSaveResult saved = fixture::SaveTodo(path, table, state);
    QVERIFY2(saved.ok, qPrintable(saved.Describe()));
  } else {
    IniData ini;
    QVERIFY(LoadIni(path, ini));
    ini.MainLeft = 600;
    QVERIFY(SaveIni(path, ini));
    QCOMPARE(fixture::Read(path).left(2), QByteArray::fromHex("5802"));
  }
  const struct stat st = Lstat(path);
  QCOMPARE(uint(st.st_uid), owner);
  QCOMPARE(uint(st.st_gid), group);
  // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
  QCOMPARE(uint(st.st_mode & 07777), mode);
}

// The note is shown only when it is the user's own plain file: one planted by another
// user, a link, a second name of another file or a FIFO (read at once, without waiting)
// is not.
void TestOddFiles::note_shownOnlyWhenOurs_data() {
  QTest::addColumn<NoteKind>("kind");
  QTest::addColumn<bool>("shown");
  QTest::newRow("ours") << NoteKind::Ours << true;
  QTest::newRow("another user's") << NoteKind::AnotherUsers << false;
  QTest::newRow("a link to a file of ours") << NoteKind::LinkToOurs << false;
  QTest::newRow("a second name of another file") << NoteKind::SecondName << false;
  QTest::newRow("a FIFO") << NoteKind::Fifo << false;
}

void TestOddFiles::note_shownOnlyWhenOurs() {
  QFETCH(NoteKind, kind);
  QFETCH(bool, shown);
  if (kind == NoteKind::AnotherUsers && ::geteuid() != 0) QSKIP("making another user's file needs root");
  const QString note = folder_ + QStringLiteral("/note");
  const QString other = folder_ + QStringLiteral("/other.txt");
  // Ends in a line feed, which ReadNote trims away, hence the trimmed text in the comparison.
  const QByteArray text = "「todo.dat」に保存できませんでした。\n";
  switch (kind) {
    case NoteKind::Ours: QVERIFY(fixture::Write(note, text)); break;
    case NoteKind::AnotherUsers:
      QVERIFY(fixture::Write(note, text));
      QCOMPARE(::chown(B(note).constData(), kNobody, kNogroup), 0);
      break;
    case NoteKind::LinkToOurs:
      QVERIFY(fixture::Write(other, text));
      QCOMPARE(::symlink("other.txt", B(note).constData()), 0);
      break;
    case NoteKind::SecondName:
      QVERIFY(fixture::Write(other, text));
      // A hard link looks like a plain file of ours in type and owner. Its link count of 2 is what
      // sets it apart.
      QCOMPARE(::link(B(other).constData(), B(note).constData()), 0);
      break;
    // No one writes to this FIFO, so an ordinary open for reading would wait for ever and hang the
    // test.
    case NoteKind::Fifo: QCOMPARE(::mkfifo(B(note).constData(), 0600), 0); break;
  }
  // A refused note gives an empty string, the same as no note at all, so callers need no separate
  // error path.
  QCOMPARE(ReadNote(note), shown ? QString::fromUtf8(text).trimmed() : QString());
}

// Runs the class on a QCoreApplication, so no display is needed. The moc include after it is
// required because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestOddFiles)
#include "tst_oddfiles.moc"
