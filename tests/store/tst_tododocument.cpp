// The open list as the main window uses it, without a window: outside changes that come
// in through the folder watch (a whole file renamed in looked at once), wait while a
// dialog or a save is under way and are never taken for an empty list; conflict copies of sync engines merged and moved away; a merge at the next
// start against the version both computers last shared.

#include "conflictcopies.h"
#include "fixtures.h"
#include "items.h"
#include "record.h"
#include "statefolder.h"
#include "tododocument.h"
#include "todolistmodel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace kirimo;

namespace {

QByteArray Entry(const QString& title, double due = 46000) { return fixture::Record(title, due, 5, 1); }

QStringList Titles(const TodoDocument& document) {
  QStringList titles;
  const TodoListModel* model = document.Entries();
  for (int i = 0; i + 1 < model->rowCount(); ++i) titles << model->index(i).data().toString().trimmed();
  return titles;
}

// Writes bytes as another program does: a new file renamed into place.
bool Replace(const QString& path, const QByteArray& bytes) {
  return fixture::Write(path + ".incoming", bytes) && QFile::remove(path) && QFile::rename(path + ".incoming", path);
}

}  // namespace

class TestTodoDocument : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void outsideChange_comesInWithoutAWrite();
  void outsideChange_waitsWhileHeld();
  void outsideChange_missingOrEmptyForAMoment_isNoEmptyList_data();
  void outsideChange_missingOrEmptyForAMoment_isNoEmptyList();
  void outsideChange_wholeFileRenamedIn_isLookedAtOnce_data();
  void outsideChange_wholeFileRenamedIn_isLookedAtOnce();
  void conflictCopyNames_data();
  void conflictCopyNames();
  void conflictCopies_mergedAndMovedAway();
  void leftoverSave_mergedWhenWhole_removedAlways_data();
  void leftoverSave_mergedWhenWhole_removedAlways();
  void nextStart_mergesACopyAgainstTheVersionLastShared_data();
  void nextStart_mergesACopyAgainstTheVersionLastShared();
  void stateFolder_isPerFolder();
  void fullList_mergePastTheLimit_setsAsideOnce();
  void backgroundSaves_inOrder_theCloseWaits();
  void backgroundSave_theLookThatWaited_isMadeOnce();
  void folderChangeDuringBackgroundSave_lookedAtOnceAfterIt();
  void watchedClose_leavesTheHistoryOnDisk();

 private:
  std::unique_ptr<TodoDocument> Open();

  QTemporaryDir dir_;
  QTemporaryDir state_;
  QString path_;
  TodoTable table_;
  IniData ini_;
  QList<DocumentNotice> notices_;
};

void TestTodoDocument::init() {
  QVERIFY(dir_.isValid() && state_.isValid());
  qputenv("XDG_STATE_HOME", QFile::encodeName(state_.path()));
  path_ = dir_.filePath(QStringLiteral("todo.dat"));
  table_ = TodoTable();
  notices_.clear();
}

void TestTodoDocument::cleanup() {
  for (const QString& name : QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden))
    QFile::remove(dir_.filePath(name));
  // On Windows the state folder is in the user's own local data, whatever XDG_STATE_HOME
  // says: this folder's is removed there too, so no test sees an earlier one's versions.
  QDir(StateFolderFor(dir_.path())).removeRecursively();
  QDir(state_.path()).removeRecursively();
  QDir().mkpath(state_.path());
}

std::unique_ptr<TodoDocument> TestTodoDocument::Open() {
  auto document = std::make_unique<TodoDocument>(table_, ini_, dir_.path());
  connect(document.get(), &TodoDocument::Told, this, [this](const DocumentNotice& n) { notices_ << n; });
  document->Open();
  return document;
}

void TestTodoDocument::outsideChange_comesInWithoutAWrite() {
  QVERIFY(fixture::Write(path_, fixture::File({Entry("one"), Entry("two")})));
  auto document = Open();
  document->Watch();
  QSignalSpy reloaded(document.get(), &TodoDocument::Reloaded);
  const QByteArray theirs = fixture::File({Entry("one"), Entry("two"), Entry("three")});
  QVERIFY(Replace(path_, theirs));
  QTRY_COMPARE(Titles(*document), (QStringList{"one", "two", "three"}));
  QCOMPARE(reloaded.size(), 1);
  QCOMPARE(fixture::Read(path_), theirs);  // taken as it is: nothing written
  document->Save(true);
  QCOMPARE(fixture::Read(path_), theirs);
  QVERIFY(notices_.isEmpty());
}

void TestTodoDocument::outsideChange_waitsWhileHeld() {
  QVERIFY(fixture::Write(path_, fixture::File({Entry("one")})));
  auto document = Open();
  document->Hold();
  const QByteArray theirs = fixture::File({Entry("one"), Entry("theirs")});
  QVERIFY(Replace(path_, theirs));
  document->CheckFolder();
  QCOMPARE(Titles(*document), QStringList{"one"});
  // What the dialog registered is not written over their version while the rows must
  // stay; then the change that waited comes in, and both are saved.
  QVERIFY(document->Entries()->Store(1, fixture::ItemOf(Entry("mine", 46001))));
  document->Save();
  QCOMPARE(fixture::Read(path_), theirs);
  QCOMPARE(Titles(*document), (QStringList{"one", "mine"}));
  document->Release();
  QCOMPARE(Titles(*document).size(), 3);
  QVERIFY(Titles(*document).contains("theirs") && Titles(*document).contains("mine"));
  QCOMPARE(fixture::Read(path_), EncodeTodo(table_));
}

void TestTodoDocument::outsideChange_missingOrEmptyForAMoment_isNoEmptyList_data() {
  QTest::addColumn<int>("left");  // -1: removed; else the zero bytes left in its place
  QTest::newRow("removed") << -1;
  QTest::newRow("emptied") << 0;
  QTest::newRow("zeros written ahead of the data") << 30300;
}

void TestTodoDocument::outsideChange_missingOrEmptyForAMoment_isNoEmptyList() {
  QFETCH(int, left);
  const QByteArray list = fixture::File({Entry("one"), Entry("two")});
  QVERIFY(fixture::Write(path_, list));
  auto document = Open();
  if (left < 0)
    QVERIFY(QFile::remove(path_));
  else
    QVERIFY(fixture::Write(path_, QByteArray(left, '\0')));
  document->CheckFolder();
  QCOMPARE(Titles(*document), (QStringList{"one", "two"}));
  // The close puts the list back.
  document->Save(true);
  QCOMPARE(fixture::Read(path_), list);
}

void TestTodoDocument::outsideChange_wholeFileRenamedIn_isLookedAtOnce_data() {
  // What stands at todo.dat's name when the watch tells of a change, against the file
  // last read or written (inode 7, whole). The watch tells of a rename over the file
  // twice, by the folder and by the file replaced, in either order: both get the answer
  // that what stands there gives.
  QTest::addColumn<bool>("known");
  QTest::addColumn<int>("inode");
  QTest::addColumn<int>("size");
  QTest::addColumn<bool>("atOnce");
  QTest::newRow("a whole file renamed in") << true << 8 << 30300 << true;
  QTest::newRow("a longer file renamed in") << true << 8 << 30400 << true;
  QTest::newRow("written in place") << true << 7 << 30300 << false;
  QTest::newRow("a new file still being written") << true << 8 << 600 << false;
  QTest::newRow("nothing at the name") << true << 0 << 0 << false;
  QTest::newRow("the name cannot be looked at") << false << 0 << 0 << false;
}

void TestTodoDocument::outsideChange_wholeFileRenamedIn_isLookedAtOnce() {
  QFETCH(bool, known);
  QFETCH(int, inode);
  QFETCH(int, size);
  QFETCH(bool, atOnce);
  FileStamp held;
  held.known = true;
  held.inode = 7;
  held.size = kTodoFileSize;
  FileStamp now;
  now.known = known;
  now.inode = quint64(inode);
  now.size = size;
  const int delay = WatchDelayMs(held, now);
  if (atOnce)
    QCOMPARE(delay, 0);
  else
    QVERIFY(delay > 0);
}

void TestTodoDocument::conflictCopyNames_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<CopyKind>("kind");
  const CopyKind copy = CopyKind::EngineConflict;
  QTest::newRow("Syncthing") << "todo.sync-conflict-20261221-101010-ABCD3FG.dat" << copy;
  QTest::newRow("Nextcloud") << "todo (conflicted copy 2026-12-21 101010).dat" << copy;
  QTest::newRow("Dropbox") << "todo (Hanako's conflicted copy 2026-12-21).dat" << copy;
  QTest::newRow("Dropbox, a second one") << "todo (Hanako's conflicted copy 2026-12-21 (1)).dat" << copy;
  QTest::newRow("OneDrive") << "todo-DESKTOP-1A2B3C4.dat" << copy;
  QTest::newRow("kept aside by an older version") << "todo.dat.other-20261221-101010" << copy;
  QTest::newRow("a save cut short") << "todo.dat.tmp-1x2y3z" << CopyKind::LeftoverSave;
  QTest::newRow("the list itself") << "todo.dat" << CopyKind::None;
  QTest::newRow("a backup") << "todo.dat.bak" << CopyKind::None;
  QTest::newRow("an old list") << "todo-old.dat" << CopyKind::None;
  QTest::newRow("a copy made by hand") << "todo (1).dat" << CopyKind::None;
  QTest::newRow("Syncthing's copy of another file")
      << "ini.sync-conflict-20261221-101010-ABCD3FG.dat" << CopyKind::None;
  QTest::newRow("Syncthing's own temporary file") << ".syncthing.todo.dat.tmp" << CopyKind::None;
  QTest::newRow("Syncthing, a device ID too short")
      << "todo.sync-conflict-20261221-101010-ABCD3F.dat" << CopyKind::None;
  QTest::newRow("Dropbox, a name with a bracket")
      << "todo (Hanako (2)'s conflicted copy 2026-12-21).dat" << CopyKind::None;
  QTest::newRow("OneDrive, a name in small letters") << "todo-laptop.dat" << CopyKind::None;
  QTest::newRow("kept aside by an older version, the second that second")
      << "todo.dat.other-20261221-101010-2" << CopyKind::EngineConflict;
  QTest::newRow("a save cut short, a name past its length") << "todo.dat.tmp-12345678901234" << CopyKind::None;
}

void TestTodoDocument::conflictCopyNames() {
  QFETCH(QString, name);
  QFETCH(CopyKind, kind);
  QCOMPARE(ConflictCopyKind(name), kind);
}

void TestTodoDocument::conflictCopies_mergedAndMovedAway() {
  const QByteArray shared = fixture::File({Entry("shared")});
  QVERIFY(fixture::Write(path_, shared));
  auto document = Open();
  document->Watch();
  // Two computers each registered one entry while apart; the engine kept the other's as a copy.
  const QString copy = dir_.filePath("todo.sync-conflict-20261221-101010-ABCD3FG.dat");
  QVERIFY(fixture::Write(copy, fixture::File({Entry("shared"), Entry("there", 46001)})));
  QVERIFY(fixture::Write(dir_.filePath("todo.dat.bak"), fixture::File({Entry("backup")})));
  QTRY_COMPARE(Titles(*document), (QStringList{"shared", "there"}));
  QVERIFY(!QFileInfo::exists(copy));
  QVERIFY(QFileInfo::exists(dir_.filePath("todo.dat.bak")));  // not an engine's copy: left alone
  QCOMPARE(fixture::Read(path_), EncodeTodo(table_));
  QCOMPARE(notices_.size(), 1);
  QCOMPARE(notices_[0].kind, DocumentNotice::Kind::Absorbed);
  QCOMPARE(notices_[0].names, QStringList{"todo.sync-conflict-20261221-101010-ABCD3FG.dat"});
  QCOMPARE(notices_[0].count, 1);
  QVERIFY(QFileInfo::exists(QDir(notices_[0].path).filePath("todo.sync-conflict-20261221-101010-ABCD3FG.dat")));
}

void TestTodoDocument::leftoverSave_mergedWhenWhole_removedAlways_data() {
  QTest::addColumn<int>("size");
  QTest::addColumn<bool>("merged");
  QTest::newRow("whole") << 30300 << true;
  QTest::newRow("cut short") << 600 << false;
}

void TestTodoDocument::leftoverSave_mergedWhenWhole_removedAlways() {
  QFETCH(int, size);
  QFETCH(bool, merged);
  QVERIFY(fixture::Write(path_, fixture::File({Entry("saved")})));
  const QString leftover = dir_.filePath("todo.dat.tmp-abc123");
  QVERIFY(fixture::Write(leftover, fixture::File({Entry("saved"), Entry("being saved", 46001)}).left(size)));
  auto document = Open();
  const QStringList expected = merged ? QStringList{"saved", "being saved"} : QStringList{"saved"};
  QCOMPARE(Titles(*document), expected);
  QVERIFY(!QFileInfo::exists(leftover));
  QVERIFY(notices_.isEmpty());
}

void TestTodoDocument::nextStart_mergesACopyAgainstTheVersionLastShared_data() {
  QTest::addColumn<bool>("ourVersionLost");
  QTest::newRow("the other computer's version left as a copy") << false;
  QTest::newRow("this computer's version lost the engine's conflict: it is the copy") << true;
}

void TestTodoDocument::nextStart_mergesACopyAgainstTheVersionLastShared() {
  QFETCH(bool, ourVersionLost);
  // Both computers had one entry; this one added a second and was closed.
  const QByteArray shared = fixture::File({Entry("shared")});
  QVERIFY(fixture::Write(path_, shared));
  {
    auto document = Open();
    QVERIFY(document->Entries()->Store(1, fixture::ItemOf(Entry("here", 46001))));
    document->Save(true);
  }
  // Meanwhile the other computer added its own; the engine kept one version in place and
  // the other as a copy.
  const QByteArray ours = fixture::Read(path_);
  const QByteArray theirs = fixture::File({Entry("shared"), Entry("there", 46002)});
  const QString copy = dir_.filePath("todo.sync-conflict-20261221-101010-ABCD3FG.dat");
  QVERIFY(fixture::Write(path_, ourVersionLost ? theirs : ours));
  QVERIFY(fixture::Write(copy, ourVersionLost ? ours : theirs));
  table_ = TodoTable();
  auto next = Open();
  QCOMPARE(Titles(*next).size(), 3);
  QVERIFY(Titles(*next).contains("here") && Titles(*next).contains("there"));
  QCOMPARE(fixture::Read(path_), EncodeTodo(table_));
  QCOMPARE(notices_.size(), 1);  // one entry came from the copy
  QCOMPARE(notices_[0].count, 1);
}

void TestTodoDocument::stateFolder_isPerFolder() {
  QTemporaryDir other;
  const QString mine = StateFolderFor(dir_.path());
#ifdef Q_OS_WIN
  const QString home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Kirimo/";
#else
  const QString home = state_.path() + "/kirimo/";
#endif
  QVERIFY2(mine.startsWith(home), qPrintable(mine));
  QVERIFY(mine != StateFolderFor(other.path()));
  QCOMPARE(StateFolderFor(dir_.path() + "/"), mine);
  QCOMPARE(StateFolderFor(dir_.path() + "/./"), mine);
}

void TestTodoDocument::fullList_mergePastTheLimit_setsAsideOnce() {
  // A full list; here one entry is erased and one added, there every heading is changed.
  QList<QByteArray> base, theirs;
  for (int i = 0; i < kSlotCount; ++i) {
    base << Entry(QStringLiteral("予定%1").arg(i), 46000 + i);
    theirs << Entry(QStringLiteral("変更%1").arg(i), 46000 + i);
  }
  QVERIFY(fixture::Write(path_, fixture::File(base)));
  auto document = Open();
  document->Watch();
  QVERIFY(document->Entries()->Erase(5));
  QVERIFY(document->Entries()->Store(100, fixture::ItemOf(Entry("x", 47000))));
  document->Save();
  QVERIFY(Replace(path_, fixture::File(theirs)));
  document->CheckFolder();
  QCOMPARE(document->Entries()->rowCount(), kSlotCount + 1);
  QCOMPARE(fixture::Read(path_), EncodeTodo(table_));
  // Headings changed there with empty bodies are new entries: with this computer's new
  // one, 102; one is set aside, told once, and nothing else is said.
  QCOMPARE(notices_.size(), 1);
  QCOMPARE(notices_[0].kind, DocumentNotice::Kind::SetAside);
  const QByteArray kept = fixture::Read(path_) + fixture::Read(notices_[0].path);
  for (const QByteArray& entry : theirs) QVERIFY(kept.contains(entry));
  QVERIFY(kept.contains(Entry("x", 47000)));
  document->Save(true);
  QTest::qWait(300);  // the watch sees the program's own writes
  document->Save(true);
  QCOMPARE(notices_.size(), 1);
  QCOMPARE(QDir(dir_.path()).entryList({"todo.dat.overflow-*"}).size(), 1);
}

void TestTodoDocument::backgroundSaves_inOrder_theCloseWaits() {
  QVERIFY(fixture::Write(path_, fixture::File({Entry("one")})));
  auto document = Open();
  document->Watch();
  document->SaveInBackground(true);
  // Two changes in quick succession: the second waits for the first, and the file ends
  // with both; nothing of the program's own writes comes back as another's change.
  QVERIFY(document->Entries()->Store(1, fixture::ItemOf(Entry("two", 46001))));
  document->Save();
  QVERIFY(document->Entries()->Store(2, fixture::ItemOf(Entry("three", 46002))));
  document->Save();
  QTRY_VERIFY(!document->Saving());
  QTRY_COMPARE(fixture::Read(path_), EncodeTodo(table_));
  QCOMPARE(Titles(*document), (QStringList{"one", "two", "three"}));
  // The close's save is on disk when it returns, the one under way included.
  QVERIFY(document->Entries()->Store(3, fixture::ItemOf(Entry("four", 46003))));
  document->Save();
  QVERIFY(document->Entries()->Erase(0));
  document->Save(true);
  QVERIFY(!document->Saving());
  QCOMPARE(fixture::Read(path_), EncodeTodo(table_));
  QCOMPARE(Titles(*document), (QStringList{"two", "three", "four"}));
  QVERIFY(notices_.isEmpty());
  QCOMPARE(QDir(dir_.path()).entryList({"todo.dat.*"}), QStringList());
}

void TestTodoDocument::backgroundSave_theLookThatWaited_isMadeOnce() {
  QVERIFY(fixture::Write(path_, fixture::File({Entry("one")})));
  auto document = Open();
  document->SaveInBackground(true);
  QVERIFY(document->Entries()->Store(1, fixture::ItemOf(Entry("two", 46001))));
  document->Save();
  QVERIFY(document->Saving());
  // The folder changes while the save is under way (its own rename, say): the look
  // waits for the save's end, and once made it is not made again and again.
  document->CheckFolder();
  QTRY_VERIFY(!document->Saving());
  QCoreApplication::sendPostedEvents();
  // Unwatched, the document looks again only when told: a change made now waits for that.
  const QByteArray theirs = fixture::File({Entry("one"), Entry("two", 46001), Entry("theirs", 46002)});
  QVERIFY(Replace(path_, theirs));
  QCoreApplication::sendPostedEvents();
  QCOMPARE(Titles(*document), (QStringList{"one", "two"}));
  document->CheckFolder();
  QCOMPARE(Titles(*document), (QStringList{"one", "two", "theirs"}));
  QVERIFY(notices_.isEmpty());
}

// A change in the folder while a save runs on its own thread (here a sync engine's copy) is
// looked at once that save has ended, and merged; then the document is quiet: no look
// asks for another after it.
void TestTodoDocument::folderChangeDuringBackgroundSave_lookedAtOnceAfterIt() {
  QVERIFY(fixture::Write(path_, fixture::File({Entry("one")})));
  auto document = Open();
  document->Watch();
  document->SaveInBackground(true);
  QVERIFY(document->Entries()->Store(1, fixture::ItemOf(Entry("two", 46001))));
  document->Save();
  QVERIFY(document->Saving());
  const QString copy = dir_.filePath("todo.sync-conflict-20261221-101010-ABCD3FG.dat");
  QVERIFY(fixture::Write(copy, fixture::File({Entry("one"), Entry("three", 46002)})));
  document->CheckFolder();  // as the watch does: it waits for the save
  QVERIFY(QFileInfo::exists(copy));
  QTRY_VERIFY(Titles(*document).contains("three"));
  QTRY_VERIFY(!document->Saving());
  QCOMPARE(Titles(*document).size(), 3);
  QVERIFY(Titles(*document).contains("two"));
  QCOMPARE(fixture::Read(path_), EncodeTodo(table_));
  QVERIFY(!QFileInfo::exists(copy));
  QCOMPARE(notices_.size(), 1);
  QCOMPARE(notices_[0].kind, DocumentNotice::Kind::Absorbed);

  // Quiet: what is still queued for the document (a look the watch asked for during the
  // second save) is delivered, and nothing comes after it.
  class Calls : public QObject {
   public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::MetaCall) ++count;
      return false;
    }
  } calls;
  QCoreApplication::sendPostedEvents(document.get(), QEvent::MetaCall);
  document->installEventFilter(&calls);
  for (int round = 0; round < 3; ++round) QCoreApplication::sendPostedEvents(document.get(), QEvent::MetaCall);
  QCOMPARE(calls.count, 0);
  document->Save(true);
  QCOMPARE(fixture::Read(path_), EncodeTodo(table_));
}

// In the window the history's files are written on a thread of their own: the close's save
// returns with them on disk, the outside change taken in and the close's own version both.
void TestTodoDocument::watchedClose_leavesTheHistoryOnDisk() {
  QVERIFY(fixture::Write(path_, fixture::File({Entry("one")})));
  auto document = Open();
  document->Watch();
  document->SaveInBackground(true);
  const QByteArray theirs = fixture::File({Entry("one"), Entry("theirs", 46002)});
  QVERIFY(Replace(path_, theirs));
  document->CheckFolder();
  QCOMPARE(Titles(*document), (QStringList{"one", "theirs"}));
  QVERIFY(document->Entries()->Store(2, fixture::ItemOf(Entry("mine", 46003))));
  document->Save(true);
  const QByteArray mine = fixture::Read(path_);
  QCOMPARE(mine, EncodeTodo(table_));
  const QDir state(StateFolderFor(dir_.path()));
  QList<QByteArray> stored;
  for (const QString& name : state.entryList({"version-*.dat"}, QDir::Files))
    stored << fixture::Read(state.filePath(name));
  QVERIFY(stored.contains(theirs));
  QVERIFY(stored.contains(mine));
  QVERIFY(notices_.isEmpty());
}

QTEST_GUILESS_MAIN(TestTodoDocument)
#include "tst_tododocument.moc"
