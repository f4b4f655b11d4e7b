// The main window saving as it goes: each change is on disk as soon as it is made,
// nothing is written while nothing changes (nor at the close), another program's version
// is merged in, a save that fails is told without holding the shutdown, and the settings are
// only ever written with values that were read or set.

#include "entrydialog.h"
#include "fixtures.h"
#include "localization.h"
#include "mainwindow.h"
#include "messages.h"
#include "oadate.h"
#include "permissions.h"
#include "reminderdialog.h"
#include "startnote.h"
#include "statefolder.h"
#include "syncfault.h"
#include "todo.h"

#include <sys/stat.h>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <functional>

using namespace kirimo;

namespace {

const QDate kToday(2025, 12, 9);
constexpr double kDay = 46000.0;  // 2025-12-09

enum class Change { Register, ChangeTitle, Erase, ReminderMark, OnTopToggle };

// n entries "予定0" …, already reminded so that the start-up shows nothing.
QByteArray EntryFile(int n) {
  QList<QByteArray> records;
  for (int i = 0; i < n; ++i) records << fixture::Record(QStringLiteral("予定%1").arg(i), kDay + i, 3, 1);
  return fixture::File(records);
}

// What tells one version of a file from another.
QString Version(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return QStringLiteral("absent");
  return QStringLiteral("%1 %2 %3.%4").arg(st.st_ino).arg(st.st_size).arg(st.st_mtim.tv_sec).arg(st.st_mtim.tv_nsec);
}

// The last line of a message about the list's files.
QString FolderLine(const QString& folder) {
  return QStringLiteral("フォルダー：") + ShortenPath(QDir::toNativeSeparators(folder), MainWindow::kPathLimit);
}

// Japanese line breaking: no line of a message starts with a closing bracket, a stop or
// a comma, or a small kana.
bool BreaksWell(const QString& text) {
  static const QString noStart = QStringLiteral("）」』】)]。、，．ぁぃぅぇぉっゃゅょァィゥェォッャュョー");
  for (const QString& line : text.split(u'\n'))
    if (line.isEmpty() || noStart.contains(line.front())) return false;
  return true;
}

void SelectRow(QListView* list, int row) {
  list->selectionModel()->setCurrentIndex(list->model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
}

}  // namespace

Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(syncfault::Call)

class TestSaveAsYouGo : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void change_isOnDiskAtOnce_data();
  void change_isOnDiskAtOnce();
  void noChange_writesNothing_data();
  void noChange_writesNothing();
  void outsideChange_isMergedNotKeptAside();
  void failingSave_toldOnceThenAtTheClose();
  void syncOrCloseError_isAFailedSave_data();
  void syncOrCloseError_isAFailedSave();
  void closeOfUnchangedReadOnlyList_isNotToldAsLost();
  void failedCloseSave_canBeTriedAgain_data();
  void failedCloseSave_canBeTriedAgain();
  void startInAFolderThatCannotBeWritten_saysSoAtOnce_data();
  void startInAFolderThatCannotBeWritten_saysSoAtOnce();
  void failedCloseSave_settingsWrittenBeforeTheMessage();
  void deferredTelling_goesToTheNextStart();
  void longNote_boxFitsTheScreenAndScrolls_data();
  void longNote_boxFitsTheScreenAndScrolls();
  void shutdownDuringStartUpMessage_leavesSettingsAsTheyWere();

 private:
  std::unique_ptr<MainWindow> Open(const QByteArray& file);
  // Opens the entry dialog on row, runs act on it, and closes it if act did not.
  void WithEntryDialog(MainWindow& window, int row, const std::function<void(EntryDialog&)>& act);
  void Register(MainWindow& window, int row, const QString& title) {
    WithEntryDialog(window, row, [title](EntryDialog& dialog) {
      dialog.findChild<QLineEdit*>("txtTitle")->setText(title);
      dialog.findChild<QPushButton*>("cmdReserved")->click();
    });
  }

  QTemporaryDir dir_;
  QString path_, iniPath_;
  TodoTable table_;
  IniData ini_;
  QStringList messages_;
  std::function<void(const QString&)> onMessage_;
};

void TestSaveAsYouGo::init() {
  QVERIFY(dir_.isValid());
  path_ = dir_.filePath("todo.dat");
  iniPath_ = dir_.filePath("ini.dat");
  for (const QString& name : QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden))
    QFile::remove(dir_.filePath(name));
  QDir(path_).removeRecursively();
  table_ = TodoTable();
  ini_ = IniData();
  messages_.clear();
  onMessage_ = nullptr;
  SetMessageHook([this](const QString& text) {
    messages_ << text;
    if (onMessage_) onMessage_(text);
  });
  SetReminderHook([](ReminderDialog& dialog) { dialog.accept(); });
}

void TestSaveAsYouGo::cleanup() {
  SetMessageHook({});
  SetReminderHook({});
  QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

std::unique_ptr<MainWindow> TestSaveAsYouGo::Open(const QByteArray& file) {
  if (!file.isEmpty() && !fixture::Write(path_, file)) qFatal("cannot write %s", qPrintable(path_));
  auto window = std::make_unique<MainWindow>(table_, ini_, dir_.path(), fixture::FixedClock(kToday));
  window->Load();
  window->show();
  if (!QTest::qWaitForWindowExposed(window.get())) qWarning("the main window did not show");
  return window;
}

void TestSaveAsYouGo::WithEntryDialog(MainWindow& window, int row, const std::function<void(EntryDialog&)>& act) {
  SelectRow(window.List(), row);
  window.List()->setFocus();
  QTimer::singleShot(0, &window, [&] {
    auto* dialog = qobject_cast<EntryDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    act(*dialog);
    if (dialog->isVisible()) dialog->reject();
  });
  QTest::keyClick(window.List(), Qt::Key_Return);
}

void TestSaveAsYouGo::change_isOnDiskAtOnce_data() {
  QTest::addColumn<Change>("change");
  QTest::newRow("a new entry registered") << Change::Register;
  QTest::newRow("an entry's title changed") << Change::ChangeTitle;
  QTest::newRow("an entry erased") << Change::Erase;
  QTest::newRow("a reminder's mark") << Change::ReminderMark;
  QTest::newRow("always-on-top toggled") << Change::OnTopToggle;
}

// Each change is in the file before anything else happens: a crash right after it would
// lose nothing.
void TestSaveAsYouGo::change_isOnDiskAtOnce() {
  QFETCH(Change, change);
  QByteArray file = EntryFile(2);
  if (change == Change::ReminderMark) file = fixture::File({fixture::Record(QStringLiteral("期限"), kDay - 1, 3, 0)});
  QVERIFY(fixture::Write(iniPath_, QByteArray::fromHex("00000000000000000000")));
  auto form = Open(file);
  QByteArray bytes;
  switch (change) {
    case Change::Register:
      Register(*form, 2, QStringLiteral("新しい予定"));
      QCOMPARE(fixture::Read(path_).mid(600, 32), fixture::Field(fixture::Sjis(QStringLiteral("新しい予定")), 32));
      break;
    case Change::ChangeTitle:
      Register(*form, 1, QStringLiteral("変更後"));
      QCOMPARE(fixture::Read(path_).mid(300, 32), fixture::Field(fixture::Sjis(QStringLiteral("変更後")), 32));
      break;
    case Change::Erase:
      WithEntryDialog(*form, 0, [](EntryDialog& dialog) { dialog.findChild<QPushButton*>("cmdErase")->click(); });
      bytes = fixture::Read(path_);
      QCOMPARE(bytes.left(32), fixture::Field(fixture::Sjis(QStringLiteral("予定1")), 32));
      QCOMPARE(bytes.mid(300, 300), QByteArray(300, '\0'));
      break;
    case Change::ReminderMark:
      QCOMPARE(fixture::Read(path_).at(298), char(1));  // saved before the window was even shown
      break;
    case Change::OnTopToggle:
      QTest::mouseDClick(form.get(), Qt::LeftButton, {}, QPoint(3, 3));
      QCOMPARE(fixture::Read(iniPath_).mid(8, 2), QByteArray::fromHex("FFFF"));
      break;
  }
  QVERIFY2(messages_.isEmpty(), qPrintable(messages_.join('\n')));
  form->close();
}

void TestSaveAsYouGo::noChange_writesNothing_data() {
  QTest::addColumn<QByteArray>("todo");  // todo.dat at the start
  QTest::addColumn<bool>("rewritten");   // by the close
  QTest::newRow("a whole list: left as it is, time stamp too") << EntryFile(2) << false;
  QTest::newRow("a list of three records: filled up") << EntryFile(2).left(900) << true;
  QTest::newRow("an empty file: written whole") << QByteArray() << true;
}

void TestSaveAsYouGo::noChange_writesNothing() {
  QFETCH(QByteArray, todo);
  QFETCH(bool, rewritten);
  QVERIFY(fixture::Write(iniPath_, QByteArray::fromHex("5802F000E0010000")));
  auto form = Open(todo);
  const QString todoBefore = Version(path_), iniBefore = Version(iniPath_);
  // A dialog cancelled, an entry registered unchanged: nothing to write (a short file is
  // completed by any save, so the dialogs are tried on a whole one).
  if (!rewritten) {
    WithEntryDialog(*form, 1, [](EntryDialog& dialog) { dialog.findChild<QPushButton*>("cmdCancel")->click(); });
    WithEntryDialog(*form, 0, [](EntryDialog& dialog) { dialog.findChild<QPushButton*>("cmdReserved")->click(); });
  }
  QCOMPARE(Version(path_), todoBefore);
  QCOMPARE(Version(iniPath_), iniBefore);
  // The close completes a short file; a whole one with the same bytes stays untouched.
  form->close();
  QCOMPARE(Version(path_) != todoBefore, rewritten);
  QCOMPARE(QFileInfo(path_).size(), 30300);
  QCOMPARE(fixture::Read(path_).left(todo.size()), todo);
  QCOMPARE(QFileInfo(iniPath_).size(), 10);  // the 8-byte settings file is completed
  QVERIFY(messages_.isEmpty());
}

void TestSaveAsYouGo::outsideChange_isMergedNotKeptAside() {
  auto form = Open(EntryFile(2));
  // Another program writes its list, with three more entries, in our file's place.
  const QByteArray theirs = EntryFile(5);
  QVERIFY(fixture::Write(path_ + ".new", theirs));
  QVERIFY(QFile::remove(path_) && QFile::rename(path_ + ".new", path_));

  Register(*form, 2, QStringLiteral("私の予定"));
  QVERIFY2(messages_.isEmpty(), qPrintable(messages_.join('\n')));
  QCOMPARE(QDir(dir_.path()).entryList({"todo.dat.*"}), QStringList());
  // Both sides' entries, in the list and in the file.
  QCOMPARE(form->List()->model()->rowCount(), 7);
  const QByteArray now = fixture::Read(path_);
  for (int i = 0; i < 5; ++i) QVERIFY2(now.contains(fixture::RecordOf(theirs, i)), qPrintable(QString::number(i)));
  QVERIFY(now.contains(fixture::Field(fixture::Sjis(QStringLiteral("私の予定")), 32)));
  form->close();
  QVERIFY(messages_.isEmpty());
}

void TestSaveAsYouGo::failingSave_toldOnceThenAtTheClose() {
  if (fixture::IgnoresPermissions()) return fixture::RunWithPermissionsEnforced();
  auto form = Open(EntryFile(1));
  QVERIFY(QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  Register(*form, 1, QStringLiteral("一つ目"));
  Register(*form, 2, QStringLiteral("二つ目"));
  QCOMPARE(messages_.size(), 1);
  QCOMPARE(messages_[0],
           QStringLiteral("「todo.dat」に保存できませんでした。フォルダーに書き込む権限がありません。\n"
                          "前のファイルはそのまま残っています。変更のたびと閉じるときに、もう一度保存します。\n") +
               FolderLine(dir_.path()));
  form->close();
  QCOMPARE(messages_.size(), 2);
  QCOMPARE(messages_[1], QStringLiteral("「todo.dat」に保存できませんでした。フォルダーに書き込む権限がありません。\n"
                                        "前のファイルはそのまま残っています。この回の変更はまだ保存されていません。\n"
                                        "問題を解決してから「再試行」を押すと、もう一度保存します。\n") +
                             FolderLine(dir_.path()));
  for (const QString& message : std::as_const(messages_)) QVERIFY2(BreaksWell(message), qPrintable(message));
  QCOMPARE(fixture::Read(path_), EntryFile(1));
}

void TestSaveAsYouGo::syncOrCloseError_isAFailedSave_data() {
  QTest::addColumn<syncfault::Call>("call");
  QTest::newRow("fdatasync fails with EIO") << syncfault::Call::Fdatasync;
  QTest::newRow("close fails with EIO") << syncfault::Call::Close;
}

// The disk reports the error only when the new file is synced or closed: the save has
// failed, the old file stays, the user is told; the next change saves both.
void TestSaveAsYouGo::syncOrCloseError_isAFailedSave() {
  QFETCH(syncfault::Call, call);
  auto form = Open(EntryFile(1));
  syncfault::Fail(call, "todo.dat.tmp-");
  Register(*form, 1, QStringLiteral("一つ目"));
  syncfault::Fail(syncfault::Call::None, nullptr);
  QCOMPARE(messages_.size(), 1);
  QCOMPARE(messages_[0],
           QStringLiteral("「todo.dat」に保存できませんでした。ディスクの読み書きに失敗しました。\n"
                          "前のファイルはそのまま残っています。変更のたびと閉じるときに、もう一度保存します。\n") +
               FolderLine(dir_.path()));
  QCOMPARE(fixture::Read(path_), EntryFile(1));
  QCOMPARE(QDir(dir_.path()).entryList({"todo.dat.tmp-*"}), QStringList());
  Register(*form, 2, QStringLiteral("二つ目"));
  QCOMPARE(fixture::Read(path_).mid(300, 32), fixture::Field(fixture::Sjis(QStringLiteral("一つ目")), 32));
  QCOMPARE(fixture::Read(path_).mid(600, 32), fixture::Field(fixture::Sjis(QStringLiteral("二つ目")), 32));
  form->close();
  QCOMPARE(messages_.size(), 1);
}

// A list the user keeps read-only, opened and closed without a change: the close cannot
// rewrite it, but nothing was lost, so nothing is told.
void TestSaveAsYouGo::closeOfUnchangedReadOnlyList_isNotToldAsLost() {
  if (fixture::IgnoresPermissions()) return fixture::RunWithPermissionsEnforced();
  QVERIFY(fixture::Write(path_, EntryFile(2)));
  QVERIFY(QFile::setPermissions(path_, QFileDevice::ReadOwner));
  auto form = Open({});
  form->close();
  QVERIFY2(messages_.isEmpty(), qPrintable(messages_.join('\n')));
  QCOMPARE(fixture::Read(path_), EntryFile(2));
}

void TestSaveAsYouGo::failedCloseSave_canBeTriedAgain_data() {
  QTest::addColumn<bool>("tryAgain");
  QTest::newRow("再試行 once space is freed: saved") << true;
  QTest::newRow("保存せずに終了: the old file stays") << false;
}

// The disk is full at the close (a stand-in for write fails with ENOSPC): the close asks,
// and trying again once space was freed saves the run's change.
void TestSaveAsYouGo::failedCloseSave_canBeTriedAgain() {
  QFETCH(bool, tryAgain);
  auto form = Open(EntryFile(1));
  syncfault::Fail(syncfault::Call::Write, "todo.dat.tmp-", ENOSPC);
  Register(*form, 1, QStringLiteral("一つ目"));
  QCOMPARE(messages_.size(), 1);  // told at once while the program runs
  QStringList asked;
  SetRetryHook([&](const QString& text) {
    asked << text;
    syncfault::Fail(syncfault::Call::None, nullptr);  // space freed
    return tryAgain;
  });
  form->close();
  SetRetryHook({});
  syncfault::Fail(syncfault::Call::None, nullptr);
  QCOMPARE(asked.size(), 1);
  QCOMPARE(asked[0], QStringLiteral("「todo.dat」に保存できませんでした。ディスクの空きがありません。\n"
                                    "前のファイルはそのまま残っています。この回の変更はまだ保存されていません。\n"
                                    "問題を解決してから「再試行」を押すと、もう一度保存します。\n") +
                         FolderLine(dir_.path()));
  QCOMPARE(messages_.size(), 1);  // nothing more once saved, or once the user chose to end
  if (tryAgain)
    QCOMPARE(fixture::Read(path_).mid(300, 32), fixture::Field(fixture::Sjis(QStringLiteral("一つ目")), 32));
  else
    QCOMPARE(fixture::Read(path_), EntryFile(1));
  QCOMPARE(QDir(dir_.path()).entryList({"todo.dat.tmp-*"}), QStringList());
}

void TestSaveAsYouGo::startInAFolderThatCannotBeWritten_saysSoAtOnce_data() {
  QTest::addColumn<bool>("withList");
  QTest::newRow("a folder with a list") << true;
  QTest::newRow("a folder where no list ever was") << false;
}

// Before anything is typed the start says that nothing will be saved, and where; the list
// is shown all the same. A later failed save claims no previous file that was never there.
void TestSaveAsYouGo::startInAFolderThatCannotBeWritten_saysSoAtOnce() {
  QFETCH(bool, withList);
  if (fixture::IgnoresPermissions()) return fixture::RunWithPermissionsEnforced();
  if (withList) QVERIFY(fixture::Write(path_, EntryFile(2)));
  QVERIFY(QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  auto form = Open({});
  QCOMPARE(messages_.size(), 1);
  QCOMPARE(messages_[0],
           QStringLiteral("このフォルダーには一覧を保存できません。フォルダーに書き込む権限がありません。\n"
                          "一覧は表示しますが、変更は保存されません。"
                          "自分のフォルダー（ドキュメントなど）から起動し直してください。\n") +
               FolderLine(dir_.path()));
  QVERIFY(BreaksWell(messages_[0]));
  QCOMPARE(form->List()->model()->rowCount(), withList ? 3 : 1);
  Register(*form, withList ? 2 : 0, QStringLiteral("保存されない"));
  QCOMPARE(messages_.size(), 2);
  QCOMPARE(messages_[1],
           QStringLiteral("「todo.dat」に保存できませんでした。フォルダーに書き込む権限がありません。\n") +
               (withList ? QStringLiteral("前のファイルはそのまま残っています。") : QString()) +
               QStringLiteral("変更のたびと閉じるときに、もう一度保存します。\n") + FolderLine(dir_.path()));
  SetRetryHook([](const QString&) { return false; });
  form->close();
  SetRetryHook({});
}

void TestSaveAsYouGo::failedCloseSave_settingsWrittenBeforeTheMessage() {
  if (fixture::IgnoresPermissions()) return fixture::RunWithPermissionsEnforced();
  QVERIFY(fixture::Write(iniPath_, QByteArray(10, '\0')));
  auto form = Open(EntryFile(1));
  QVERIFY(QFile::setPermissions(path_, QFileDevice::ReadOwner));
  Register(*form, 1, QStringLiteral("保存されない"));
  messages_.clear();
  form->move(300, 200);
  QByteArray iniWhenTold;
  onMessage_ = [&](const QString&) { iniWhenTold = fixture::Read(iniPath_); };
  form->close();
  QCOMPARE(messages_.size(), 1);
  QCOMPARE(iniWhenTold, fixture::Read(iniPath_));
  QVERIFY2(iniWhenTold != QByteArray(10, '\0'), "the settings were not written before the message");
}

// A shutdown that must not wait (a signal, a lost display) tells on standard error and
// in the note; the next start shows the note once.
void TestSaveAsYouGo::deferredTelling_goesToTheNextStart() {
  auto form = Open(EntryFile(1));
  syncfault::Fail(syncfault::Call::Fdatasync, "todo.dat.tmp-");
  Register(*form, 1, QStringLiteral("一つ目"));
  QCOMPARE(messages_.size(), 1);  // told at once while the program runs
  form->Unload(MainWindow::Telling::Deferred);
  syncfault::Fail(syncfault::Call::None, nullptr);
  QCOMPARE(messages_.size(), 1);
  // The note is this computer's: beside the list's other state, not in the list's folder.
  const QString note = form->Document()->NotePath();
  QVERIFY(QFileInfo(note).isFile());
  QVERIFY(!QFileInfo::exists(dir_.filePath(kNoteFileName)));
  form->close();
  form.reset();

  messages_.clear();
  auto next = Open({});
  QCOMPARE(messages_.size(), 1);
  QCOMPARE(messages_[0], QStringLiteral("前回の終了時のお知らせです。\n"
                                        "「todo.dat」に保存できませんでした。ディスクの読み書きに失敗しました。\n"
                                        "前のファイルはそのまま残っています。この回の変更は保存されていません。\n") +
                             FolderLine(dir_.path()));
  QVERIFY(!QFileInfo::exists(note));
  next->close();
  next.reset();
  auto third = Open({});
  QCOMPARE(messages_.size(), 1);
  third->close();
}

// A long note (one planted, or left by an older version) is shown cut to the note's limit
// in a box that fits the screen, OK in sight, the rest scrolling.
void TestSaveAsYouGo::longNote_boxFitsTheScreenAndScrolls_data() {
  QTest::addColumn<QByteArray>("note");
  QTest::newRow("64 KB of lines") << QByteArray("「todo.dat」に保存できませんでした。\n").repeated(1300);
  QTest::newRow("one long line") << QString(3000, u'長').toUtf8();
}

void TestSaveAsYouGo::longNote_boxFitsTheScreenAndScrolls() {
  QFETCH(QByteArray, note);
  MainWindow form(table_, ini_, dir_.path(), fixture::FixedClock(kToday));
  QVERIFY(MakeStateFolder(form.Document()->StateFolder()));
  const QString path = form.Document()->NotePath();
  QVERIFY(fixture::Write(path, note));
  SetMessageHook({});  // the real box
  QRect box, ok, screen;
  bool scrolls = false;
  QString shown;
  // Answered once it shows.
  QTimer answer;
  answer.setInterval(10);
  connect(&answer, &QTimer::timeout, &form, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog || !dialog->isVisible()) return;
    answer.stop();
    box = dialog->frameGeometry();
    screen = dialog->screen()->availableGeometry();
    if (const auto* field = dialog->findChild<QPlainTextEdit*>("txtMore")) {
      scrolls = field->verticalScrollBar()->maximum() > 0;
      shown = field->toPlainText();
    }
    if (qEnvironmentVariableIsSet("KIRIMO_GRAB")) dialog->grab().save(qEnvironmentVariable("KIRIMO_GRAB"));
    QPushButton* button = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    ok = QRect(button->mapToGlobal(QPoint(0, 0)), button->size());
    button->click();
  });
  answer.start();
  form.Load();
  answer.stop();
  QVERIFY2(!box.isEmpty(), "no box was shown");
  QVERIFY2(screen.contains(box), qPrintable(QStringLiteral("box %1,%2 %3x%4 on a screen of %5x%6")
                                                .arg(box.x())
                                                .arg(box.y())
                                                .arg(box.width())
                                                .arg(box.height())
                                                .arg(screen.width())
                                                .arg(screen.height())));
  QVERIFY(screen.contains(ok));
  QVERIFY(scrolls);
  QVERIFY(shown.endsWith(kNoteCutMark));
  QVERIFY(shown.size() < kNoteLimit + kNoteCutMark.size() + 1);
  QVERIFY(!QFileInfo::exists(path));  // told once
}

// A shutdown while the start-up still tells that the list could not be read: the settings
// have not been read yet, so they are not written.
void TestSaveAsYouGo::shutdownDuringStartUpMessage_leavesSettingsAsTheyWere() {
  QVERIFY(QDir().mkpath(path_));  // a folder in the list's place
  const QByteArray settings = QByteArray::fromHex("5802F000E0010000FFFF");
  QVERIFY(fixture::Write(iniPath_, settings));
  MainWindow form(table_, ini_, dir_.path(), fixture::FixedClock(kToday));
  onMessage_ = [&form](const QString&) { form.Unload(MainWindow::Telling::Deferred); };
  form.Load();
  QCOMPARE(messages_.size(), 1);
  QCOMPARE(fixture::Read(iniPath_), settings);
  QVERIFY(QFileInfo(path_).isDir());  // the unreadable list is left as it is too
}

QTEST_MAIN(TestSaveAsYouGo)
#include "tst_saveasyougo.moc"
