// A file another program holds for a moment on Windows (a backup, sync or antivirus
// tool opening it without sharing) is waited for; one held through the whole wait fails
// as "locked", is neither read nor taken for unreadable, and nothing is saved over it.
// Run under Wine, whose server keeps Windows' sharing rules between handles, in one
// process as between two. (A range locked with LockFileEx is waited for the same way on
// Windows; Wine does not hold reads to such locks, so it is not tested here.)

#include "items.h"
#include "settings.h"
#include "todofile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#undef ReplaceFile

using namespace kirimo;

namespace {

// Holds the file at path, opened without sharing as the other program would, until
// released.
class Holder {
 public:
  explicit Holder(const QString& path) {
    const QString native = QDir::toNativeSeparators(path);
    handle_ = ::CreateFileW(reinterpret_cast<const wchar_t*>(native.utf16()), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  }
  ~Holder() {
    if (thread_.joinable()) thread_.join();
    Release();
  }
  bool Holding() const { return handle_ != INVALID_HANDLE_VALUE; }
  // Lets go after ms on another thread, while the caller waits.
  void ReleaseAfter(int ms) {
    thread_ = std::thread([this, ms] {
      ::Sleep(DWORD(ms));
      Release();
    });
  }

 private:
  void Release() {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::thread thread_;
};

QByteArray OneEntry() {
  TodoTable table;
  StoreSlot(table, 0, QStringLiteral("会議"), QStringLiteral("資料"), 45000, 3, 0);
  return EncodeTodo(table);
}

}  // namespace

class TestLockedFile : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    QVERIFY(dir_.isValid());
    todo_ = dir_.filePath(QStringLiteral("todo.dat"));
    ini_ = dir_.filePath(QStringLiteral("ini.dat"));
    QFile::remove(todo_);
    QFile::remove(ini_);
  }

  void heldForAMoment_isWaitedForAndRead_data();
  void heldForAMoment_isWaitedForAndRead();
  void heldThroughout_isLockedNotUnreadable_andNotSavedOver();
  void iniHeldThroughout_isLeftAsItIs();
  void otherFailures_areNotWaitedFor();

 private:
  static void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
  }
  static QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
  }
  QStringList Others() const {
    return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("todo.dat."));
  }

  QTemporaryDir dir_;
  QString todo_, ini_;
};

void TestLockedFile::heldForAMoment_isWaitedForAndRead_data() {
  QTest::addColumn<int>("holdMs");
  QTest::newRow("300 ms") << 300;
  QTest::newRow("1.5 s, near the end of the wait") << 1500;
}

void TestLockedFile::heldForAMoment_isWaitedForAndRead() {
  QFETCH(int, holdMs);
  const QByteArray bytes = OneEntry();
  Write(todo_, bytes);
  Holder holder(todo_);
  QVERIFY(holder.Holding());
  QElapsedTimer took;
  took.start();
  holder.ReleaseAfter(holdMs);
  TodoTable table;
  TodoFileState state;
  const FileResult loaded = LoadTodo(todo_, table, state);
  QVERIFY2(loaded.ok, qPrintable(loaded.Describe()));
  QVERIFY(took.elapsed() >= holdMs - 50);
  QVERIFY(!state.locked);
  QVERIFY(!state.unreadable);
  QCOMPARE(Slot(table, 0).Title.trimmed(), QStringLiteral("会議"));
  QCOMPARE(EncodeTodo(table), bytes);
}

void TestLockedFile::heldThroughout_isLockedNotUnreadable_andNotSavedOver() {
  const QByteArray bytes = OneEntry();
  Write(todo_, bytes);
  TodoTable table;
  TodoFileState state;
  {
    Holder holder(todo_);
    QVERIFY(holder.Holding());
    QElapsedTimer took;
    took.start();
    const FileResult loaded = LoadTodo(todo_, table, state);
    QVERIFY(!loaded.ok);
    QVERIFY2(took.elapsed() >= 1900 && took.elapsed() < 5000, qPrintable(QString::number(took.elapsed())));
    QVERIFY(state.locked);
    QVERIFY(!state.unreadable);
    QCOMPARE(loaded.problem, FileProblem::InUse);
    QCOMPARE(table.CountInUse(), 0);  // nothing was read
    QVERIFY(!fixture::SaveTodo(todo_, table, state).ok);
  }
  // Let go: still nothing is saved over it by this state, nothing is moved aside, and the
  // next load reads it whole.
  const TodoSaveResult saved = fixture::SaveTodo(todo_, table, state);
  QVERIFY(!saved.ok);
  QVERIFY(!saved.replaced);
  QVERIFY(saved.keptAs.isEmpty());
  QCOMPARE(Read(todo_), bytes);
  QCOMPARE(Others(), QStringList());
  QVERIFY(LoadTodo(todo_, table, state).ok);
  QVERIFY(!state.locked);
  QCOMPARE(EncodeTodo(table), bytes);
}

void TestLockedFile::iniHeldThroughout_isLeftAsItIs() {
  const QByteArray bytes = QByteArray::fromHex("58022c01e0010000ffff") + "tail";
  Write(ini_, bytes);
  Holder holder(ini_);
  QVERIFY(holder.Holding());
  IniData data;
  data.OnTop = -1;
  const FileResult loaded = LoadIni(ini_, data);
  QVERIFY(!loaded.ok);
  QCOMPARE(data.OnTop, qint16(0));
  QVERIFY(!SaveIni(ini_, data).ok);
  holder.ReleaseAfter(0);
}

void TestLockedFile::otherFailures_areNotWaitedFor() {
  // A folder in the file's place is no lock: it fails at once, unreadable.
  QVERIFY(QDir(dir_.path()).mkdir(QStringLiteral("todo.dat")));
  TodoTable table;
  TodoFileState state;
  QElapsedTimer took;
  took.start();
  QVERIFY(!LoadTodo(todo_, table, state).ok);
  QVERIFY(took.elapsed() < 1000);
  QVERIFY(state.unreadable);
  QVERIFY(!state.locked);
  QVERIFY(QDir(dir_.path()).rmdir(QStringLiteral("todo.dat")));
}

QTEST_GUILESS_MAIN(TestLockedFile)
#include "tst_lockedfile.moc"
