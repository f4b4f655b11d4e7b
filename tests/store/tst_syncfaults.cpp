// Errors reported only when the new file is synced to disk or closed (a failing disk, a
// network file system): each fails the save of either file, keeps the old file and says why.

#include "fixtures.h"
#include "items.h"
#include "settings.h"
#include "syncfault.h"
#include "todo.h"
#include "tododocument.h"
#include "todofile.h"
#include "todolistmodel.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>

using namespace kirimo;

namespace {
enum class Which { Todo, Ini };

// Where another program puts its version while our save waits for the disk.
QString g_theirsPath;
QByteArray g_theirs;
void RenameTheirsIn() {
  fixture::Write(g_theirsPath + ".theirs", g_theirs);
  QFile::remove(g_theirsPath);
  QFile::rename(g_theirsPath + ".theirs", g_theirsPath);
}
}  // namespace
Q_DECLARE_METATYPE(Which)
Q_DECLARE_METATYPE(syncfault::Call)
Q_DECLARE_METATYPE(kirimo::FileStep)

class TestSyncFaults : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() {
    syncfault::Fail(syncfault::Call::None, nullptr);
    syncfault::During(syncfault::Call::None, nullptr, nullptr);
  }
  void outsideChangeDuringTheSync_isMergedNotLost();
  void failingSyncOrClose_failsTheSave_data();
  void failingSyncOrClose_failsTheSave();
};

void TestSyncFaults::failingSyncOrClose_failsTheSave_data() {
  QTest::addColumn<Which>("which");
  QTest::addColumn<syncfault::Call>("call");
  QTest::addColumn<bool>("onFolder");  // the call fails on the folder, after the rename
  QTest::addColumn<FileStep>("step");
  for (Which which : {Which::Todo, Which::Ini}) {
    const char* name = which == Which::Todo ? "todo.dat" : "ini.dat";
    QTest::addRow("%s: fdatasync of the new file fails", name)
        << which << syncfault::Call::Fdatasync << false << FileStep::Sync;
    QTest::addRow("%s: close of the new file fails", name)
        << which << syncfault::Call::Close << false << FileStep::Close;
    QTest::addRow("%s: fsync of the folder fails", name)
        << which << syncfault::Call::Fsync << true << FileStep::SyncFolder;
  }
}

void TestSyncFaults::failingSyncOrClose_failsTheSave() {
  QFETCH(Which, which);
  QFETCH(syncfault::Call, call);
  QFETCH(bool, onFolder);
  QFETCH(FileStep, step);
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString path = dir.filePath(which == Which::Todo ? kTodoFileName : kIniFileName);
  const QByteArray old = which == Which::Todo
                             ? fixture::File({fixture::Record(QStringLiteral("買い物"), 46376.0, 1, 1)})
                             : QByteArray::fromHex("5802F000E0010000FFFF");
  QVERIFY(fixture::Write(path, old));

  TodoTable table;
  TodoFileState state;
  IniData ini;
  QVERIFY(which == Which::Todo ? LoadTodo(path, table, state).ok : LoadIni(path, ini).ok);
  QVERIFY(StoreSlot(table, 1, QStringLiteral("この回の変更"), QString(), 46400.0, 3, 1));
  ini.MainLeft = 15;

  syncfault::Fail(call, QFile::encodeName(onFolder ? dir.path() : QStringLiteral(".tmp-")).constData());
  FileResult result;
  bool replaced = false;
  if (which == Which::Todo) {
    const TodoSaveResult saved = fixture::SaveTodo(path, table, state);
    result = saved;
    replaced = saved.replaced;
  } else {
    result = SaveIni(path, ini);
  }
  const int failures = syncfault::Failures();
  syncfault::Fail(syncfault::Call::None, nullptr);

  QCOMPARE(failures, 1);
  QVERIFY(!result.ok);
  QCOMPARE(result.step, step);
  QCOMPARE(result.problem, FileProblem::InputOutput);
  QCOMPARE(result.code, EIO);
  const QByteArray now = fixture::Read(path);
  if (onFolder) {
    // The rename had happened: the new file is there, and the failure is still told.
    QCOMPARE(now == old, false);
    if (which == Which::Todo) QVERIFY(replaced);
  } else {
    QCOMPARE(now.toHex(), old.toHex());
    QVERIFY(!replaced);
  }
  QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
           QStringList{QFileInfo(path).fileName()});
}

QTEST_GUILESS_MAIN(TestSyncFaults)
// Another program renames its version in while our save's new file is being synced (a
// slow disk): the save's last look before its rename sees it, so it is not written over;
// the document merges it and saves both.
void TestSyncFaults::outsideChangeDuringTheSync_isMergedNotLost() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  qputenv("XDG_STATE_HOME", QFile::encodeName(dir.filePath("state")));
  const QString path = dir.filePath("todo.dat");
  const QByteArray shared = fixture::Record(QStringLiteral("共有"), 46000, 5, 1);
  QVERIFY(fixture::Write(path, fixture::File({shared})));
  TodoTable table;
  IniData ini;
  TodoDocument document(table, ini, dir.path());
  document.Open();
  g_theirsPath = path;
  g_theirs = fixture::File({shared, fixture::Record(QStringLiteral("あちら"), 46002, 5, 1)});
  syncfault::During(syncfault::Call::Fdatasync, "todo.dat.tmp-", RenameTheirsIn);
  QVERIFY(document.Entries()->Store(1, fixture::ItemOf(fixture::Record(QStringLiteral("こちら"), 46001, 5, 1))));
  document.Save();
  const QByteArray now = fixture::Read(path);
  QVERIFY2(now.contains(fixture::Field(fixture::Sjis(QStringLiteral("あちら")), 32)), "their entry is kept");
  QVERIFY2(now.contains(fixture::Field(fixture::Sjis(QStringLiteral("こちら")), 32)), "ours is saved");
  QCOMPARE(now, EncodeTodo(table));
  QCOMPARE(QDir(dir.path()).entryList({"todo.dat.*"}), QStringList());
}

#include "tst_syncfaults.moc"
