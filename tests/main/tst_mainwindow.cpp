// The main window on the offscreen platform: its rows after a load, the file it writes
// when it closes, the reminders of its start-up, and what the entry dialog's outcome
// does to the list and the table.

#include "entrydialog.h"
#include "fixtures.h"
#include "items.h"
#include "localization.h"
#include "mainwindow.h"
#include "messages.h"
#include "oadate.h"
#include "reminderdialog.h"
#include "todo.h"
#include "todolistmodel.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace kirimo;

namespace {

// kToday and kDay are the same day in two forms: the window's clock reads the date, and the entry
// records carry the day number. Whoever changes one has to change the other.
const QDate kToday(2025, 12, 9);
constexpr double kDay = 46000.0;  // 2025-12-09

// The list shows an entry's heading at its full fixed width, so expected rows have to be padded
// too. The new-entry row is the exception: its text comes without padding.
QString Pad(const QString& s) { return FixedWidth(s, kTitleWidth); }
QString EntryTitle(int i) { return QStringLiteral("予定%1").arg(i); }

// Reads the rows from the model and not from the view, so rows scrolled out of sight or not laid
// out yet are included.
QStringList Rows(const QListView* list) {
  QStringList rows;
  for (int i = 0; i < list->model()->rowCount(); ++i) rows << list->model()->index(i, 0).data().toString();
  return rows;
}

QStringList EntryRows(int n) {
  QStringList rows;
  for (int i = 0; i < n; ++i) rows << Pad(EntryTitle(i));
  return rows;
}

// Gives -1 when nothing is selected. Taking the first index is enough because the list allows a
// single selection.
int SelectedRow(const QListView* list) {
  const QModelIndexList rows = list->selectionModel()->selectedIndexes();
  return rows.isEmpty() ? -1 : rows.first().row();
}

// Moves the current row and the selection together. The two can differ, and Enter follows the
// current row, so tests that need them apart set them by hand.
void SelectRow(QListView* list, int row) {
  list->selectionModel()->setCurrentIndex(list->model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
}

// n entries "予定0" … as an entry file, already reminded so the start-up shows nothing.
QByteArray EntryFile(int n) {
  QList<QByteArray> records;
  // Due days rise by one and priorities run from 1 to 5 and start again: entry 6 is due on kDay +
  // 6 = 46006 with priority 1 + 6 % 5 = 2. The fourth argument, 1, is the mark of an entry already
  // reminded.
  for (int i = 0; i < n; ++i)
    records << fixture::Record(EntryTitle(i), kDay + i, qint16(1 + i % 5), 1, QStringLiteral("内容%1").arg(i));
  return fixture::File(records);
}

enum class Change { Register, Erase, Mark, Reload };

}  // namespace

// The macro specializes a Qt template, so it has to stand outside the unnamed namespace. It lets
// Change be the type of a test data column.
Q_DECLARE_METATYPE(Change)

class TestMainWindow : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void window_captionAndGeometry();
  void load_rows_data();
  void load_rows();
  void close_writesAllRecordsOnce();
  void load_unreadableFile_toldOnceAndKept_data();
  void load_unreadableFile_toldOnceAndKept();
  void load_showsEachDueEntryInItsOwnDialog();

  void opensDialog_data();
  void opensDialog();
  void register_newEntry_data();
  void register_newEntry();
  void register_changesRowInPlace();
  void register_refusedChangesNothing();
  void entryTitledLikeTheNewEntryRow();
  void erase_data();
  void erase();
  void cancel_changesNothing();
  void dialogPlace_keptInTheSettings();
  void fullList_keepsTheUsersPlace_data();
  void fullList_keepsTheUsersPlace();

 private:
  // A main window on the entry file `file` in the test's folder, loaded and shown.
  std::unique_ptr<MainWindow> Open(const QByteArray& file);
  // Opens the entry dialog on `row` as a keyboard user does (Enter on the current row),
  // runs `act` on it and lets it close (cancelled, if `act` left it open). False when no
  // dialog came.
  bool WithEntryDialog(MainWindow& window, int row, const std::function<void(EntryDialog&)>& act);

  // One folder serves the whole run, so whatever a test or data row leaves in it is still there
  // for the next one unless init() or the test itself removes it.
  QTemporaryDir dir_;
  QString path_;
  // The window works on this table and these settings themselves, so tests read its changes
  // straight from them and can set values while it is open.
  TodoTable table_;
  IniData ini_;
  QStringList messages_;
};

// Runs before every test function and again before each data row, so each starts with no entry
// file, no settings file, an empty table and no collected messages.
void TestMainWindow::init() {
  QVERIFY(dir_.isValid());
  path_ = dir_.filePath("todo.dat");
  QFile::remove(path_);
  QFile::remove(dir_.filePath("ini.dat"));
  // QFile::remove does not take away a folder, and the test of an unreadable file puts one at this
  // very path. Left behind, it would spoil the load of the next test.
  QDir(path_).removeRecursively();
  table_ = TodoTable();
  ini_ = IniData();
  messages_.clear();
  SetMessageHook([this](const QString& text) { messages_ << text; });
  SetReminderHook([](ReminderDialog&) {});  // the entries here are long due; their reminders are tested apart
}

// The message hook refers to this object and a test may have set a reminder hook of its own, so
// both are cleared. The last check demands that each test has destroyed its window; a unique_ptr
// or a local does that even when a failed comparison leaves the test early.
void TestMainWindow::cleanup() {
  SetMessageHook({});
  SetReminderHook({});
  QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

// An empty `file` writes nothing: the window then finds no entry file, or whatever the test has
// put in its place. A failed write ends the run with qFatal, since QVERIFY returns without a value
// and cannot be used in a function that returns one.
std::unique_ptr<MainWindow> TestMainWindow::Open(const QByteArray& file) {
  if (!file.isEmpty() && !fixture::Write(path_, file)) qFatal("cannot write %s", qPrintable(path_));
  auto window = std::make_unique<MainWindow>(table_, ini_, dir_.path(), fixture::FixedClock(kToday));
  window->Load();
  window->show();
  if (!QTest::qWaitForWindowActive(window.get())) qWarning("the main window did not become active");
  return window;
}

// The key press does not come back until the modal dialog has closed, so the work on the dialog is
// queued first and runs from the dialog's own event loop. Queued after the key press, it would
// never get its turn.
bool TestMainWindow::WithEntryDialog(MainWindow& window, int row, const std::function<void(EntryDialog&)>& act) {
  SelectRow(window.List(), row);
  window.List()->setFocus();
  bool came = false;
  QTimer::singleShot(0, &window, [&] {
    auto* dialog = qobject_cast<EntryDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    // The result is also false when a dialog came but belongs to some other window, so callers
    // check the owner along with the opening.
    came = dialog->parentWidget() == &window;
    act(*dialog);
    // A failed check inside `act` leaves only `act`, and a refused entry keeps the dialog open.
    // Without this line the key press would then wait for ever.
    if (dialog->isVisible()) dialog->reject();
  });
  QTest::keyClick(window.List(), Qt::Key_Return);
  return came;
}

// ---- the window and its load -----------------------------------------------------

void TestMainWindow::window_captionAndGeometry() {
  auto form = Open({});
  QCOMPARE(form->windowTitle(), QStringLiteral("KIRIMO"));
  // A pixel is 15 twips here: 3270 / 15 = 218 and 3675 / 15 = 245. Equal minimum and maximum sizes
  // then mean that the user cannot resize the window.
  QCOMPARE(form->size(), QSize(218, 245));  // 3270 × 3675 twips
  QCOMPARE(form->minimumSize(), form->maximumSize());
  QListView* list = form->List();
  QCOMPARE(list->objectName(), QStringLiteral("lstTodo"));
  QCOMPARE(list->accessibleName(), QStringLiteral("予定の一覧"));
  QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
  QVERIFY(list->uniformItemSizes());
  // Batches for the first frame only; at once from then on.
  QTRY_COMPARE(list->layoutMode(), QListView::SinglePass);
  // The strip around the list that a double-click toggles always-on-top on: 8 pixels
  // left and top, 9 right, 17 below (120, 135 and 255 twips).
  const QRect strip = list->geometry();
  // QRect::right() and bottom() name the last pixel inside the rectangle, hence the extra 1. With
  // a width of 218 and a right edge at 208, the margin is 218 - 1 - 208 = 9.
  QCOMPARE(QMargins(strip.left(), strip.top(), form->width() - 1 - strip.right(), form->height() - 1 - strip.bottom()),
           QMargins(8, 8, 9, 17));
  QVERIFY(!(form->windowFlags() & Qt::WindowMinimizeButtonHint));
  QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
  QVERIFY(form->windowFlags() & Qt::WindowCloseButtonHint);
  QVERIFY(!form->windowIcon().isNull());
  form->close();
}

void TestMainWindow::load_rows_data() {
  using fixture::Record;
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<QStringList>("rows");
  QTest::newRow("no file") << QByteArray() << QStringList{"新規追加"};
  QTest::newRow("three entries then the new-entry row")
      << fixture::File({Record("one", 1), Record(QStringLiteral("買い物"), 2), Record("three", 3)})
      << QStringList{Pad("one"), Pad(QStringLiteral("買い物")), Pad("three"), "新規追加"};
  // A record of 300 zero bytes is an empty slot. The list leaves it out and shows the entries on
  // either side next to each other.
  QTest::newRow("a gap between entries closes up")
      << fixture::File({Record("zero", 1), QByteArray(300, '\0'), Record("two", 3)})
      << QStringList{Pad("zero"), Pad("two"), "新規追加"};
  // The 101 records fill every slot, so they are joined directly as a complete file. The list then
  // has 102 rows, because the new-entry row stays even when there is no slot left for it.
  QByteArray full;
  for (int i = 0; i < 101; ++i) full += Record(QString::number(i), 1 + i);
  QStringList fullRows;
  for (int i = 0; i < 101; ++i) fullRows << Pad(QString::number(i));
  QTest::newRow("full table") << full << (fullRows << "新規追加");
}

void TestMainWindow::load_rows() {
  QFETCH(QByteArray, file);
  QFETCH(QStringList, rows);
  auto form = Open(file);
  QCOMPARE(Rows(form->List()), rows);
  QVERIFY(messages_.isEmpty());
  form->close();
}

// Row 0 of an empty list is the new-entry row, so the dialog registers the first entry.
void TestMainWindow::close_writesAllRecordsOnce() {
  auto form = Open({});
  QVERIFY(WithEntryDialog(*form, 0, [](EntryDialog& dialog) {
    dialog.findChild<QLineEdit*>("txtTitle")->setText("first");
    dialog.findChild<QPushButton*>("cmdReserved")->click();
  }));
  form->close();
  // The file has its full size whatever is in use: 101 slots of 300 bytes make 30300, here with a
  // single entry.
  QCOMPARE(QFileInfo(path_).size(), 30300);
  QCOMPARE(fixture::Read(path_).left(5), QByteArray("first"));
  // A second unload (the process ending after the close) writes nothing more.
  QVERIFY(QFile::remove(path_));
  form->Unload();
  // The file was removed beforehand, so a second write would show by bringing it back.
  QVERIFY(!QFileInfo::exists(path_));
  QVERIFY(messages_.isEmpty());
}

void TestMainWindow::load_unreadableFile_toldOnceAndKept_data() {
  QTest::addColumn<bool>("folder");  // a folder in the file's place, else a link to notes
  QTest::addColumn<QString>("told");
  QTest::newRow("a folder in the file's place")
      << true
      << "「todo.dat」を読み込めませんでした。同じ名前のフォルダーがあります。\n"
         "フォルダーはそのまま残してあります。空の一覧で始めます。";
#ifdef Q_OS_UNIX
  // Only on Unix does QFile::link make a symbolic link; on Windows it makes a shortcut file, which
  // is a different case.
  QTest::newRow("a link to the user's notes")
      << false
      << "「todo.dat」を読み込めませんでした。予定のファイルではないものへのリンクです。\n"
         "リンクとリンク先はそのまま残してあります。空の一覧で始めます。";
#endif
}

// The load tells of the problem and starts with an empty list; the close tells under which name
// the old item was kept. Between them the test checks that neither the item nor a link's target is
// lost when the new file is written.
void TestMainWindow::load_unreadableFile_toldOnceAndKept() {
  QFETCH(bool, folder);
  QFETCH(QString, told);
  const QByteArray notes("notes of my own\n");
  // The data rows share the folder, and the count further down expects exactly one item set aside,
  // so the one from the row before must not be there any more.
  for (const QString& old : QDir(dir_.path()).entryList({"todo.dat.unreadable-*"}, QDir::AllEntries | QDir::System))
    QDir(dir_.filePath(old)).removeRecursively() || QFile::remove(dir_.filePath(old));
  if (folder) {
    QVERIFY(QDir().mkpath(path_));
  } else {
    QVERIFY(fixture::Write(dir_.filePath("notes.txt"), notes));
    // The target is relative to the link's own folder, so the link still leads to the notes after
    // it has been renamed within that folder.
    QVERIFY(QFile::link("notes.txt", path_));
  }
  // Both messages end with the folder, shortened to the window's limit. The expected text goes
  // through the same shortening because the length of a temporary path differs between machines.
  const QString where = "\nフォルダー：" + ShortenPath(QDir::toNativeSeparators(dir_.path()), MainWindow::kPathLimit);
  auto form = Open({});
  QCOMPARE(Rows(form->List()), QStringList{"新規追加"});
  QCOMPARE(messages_.size(), 1);
  QCOMPARE(messages_[0], told + where);
  form->close();
  QCOMPARE(messages_.size(), 2);
  const QStringList aside =
      QDir(dir_.path()).entryList({"todo.dat.unreadable-*"}, QDir::AllEntries | QDir::System | QDir::Hidden);
  QCOMPARE(aside.size(), 1);
  QCOMPARE(messages_[1], "読み込めなかった「todo.dat」は「" + aside[0] + "」という名前で残してあります。" + where);
  QCOMPARE(QFileInfo(path_).size(), 30300);
  // Writing through the link would have replaced the notes. That they are unchanged shows that the
  // new file took the link's place instead.
  if (!folder) QCOMPARE(fixture::Read(dir_.filePath("notes.txt")), notes);
}

// Of the four entries, the first is overdue and the third due today, both unmarked, so they are
// shown. The second is due tomorrow and the fourth, though overdue, already carries mark 2, so
// neither appears.
void TestMainWindow::load_showsEachDueEntryInItsOwnDialog() {
  const double today = OaFromDate(kToday);
  using fixture::Record;
  QVERIFY(fixture::Write(path_, fixture::File({
                                    Record(QStringLiteral("一"), today - 1, 1, 0),
                                    Record(QStringLiteral("二"), today + 1, 2, 0),
                                    Record(QStringLiteral("三"), today, 3, 0, QStringLiteral("本文")),
                                    Record(QStringLiteral("四"), today - 1, 4, 2),
                                })));
  // Built here and not through Open(), because the hook compares each reminder's owner with this
  // window and has to be in place before Load() runs.
  MainWindow form(table_, ini_, dir_.path(), fixture::FixedClock(kToday));
  QStringList shown;
  // A QPointer turns null when its dialog is destroyed. That is how the hook notices an earlier
  // reminder that is still alive when the next one comes.
  QList<QPointer<ReminderDialog>> dialogs;
  SetReminderHook([&](ReminderDialog& dialog) {
    auto text = [&dialog](const char* name) {
      // The field may be a text box or a label, so the box is tried first. Trimming takes off the
      // padding of the fixed-width fields.
      if (auto* box = dialog.findChild<QPlainTextEdit*>(name)) return box->toPlainText().trimmed();
      return dialog.findChild<QLabel*>(name)->text().trimmed();
    };
    const QString title = text("lblTitle");
    // Looks the entry up by its heading while its reminder is up; -1 would mean that no slot
    // matched. The expected 1 shows that the mark is already set in the table at that moment.
    int check = -1;
    for (int i = 0; i < 4; ++i)
      if (Slot(table_, i).Title.trimmed() == title) check = Slot(table_, i).Check;
    bool earlierAlive = false;
    for (const QPointer<ReminderDialog>& d : dialogs) earlierAlive = earlierAlive || d;
    shown << QStringLiteral("%1 %2 %3 %4 check %5 owner %6 main %7%8")
                 .arg(title, text("lblContains"), text("lblPriority"), text("lblDate"))
                 .arg(check)
                 .arg(dialog.parentWidget() == &form ? "form" : "other")
                 .arg(form.isVisible() ? "visible" : "hidden")
                 .arg(earlierAlive ? " earlier dialog still alive" : "");
    dialogs << &dialog;
    dialog.accept();
  });
  form.Load();
  // The two spaces after the first heading enclose its empty contents. The main window is still
  // hidden because these reminders come during Load(), before anything shows the window.
  QCOMPARE(shown, (QStringList{QStringLiteral("一  1 2025/12/08 check 1 owner form main hidden"),
                               QStringLiteral("三 本文 3 2025/12/09 check 1 owner form main hidden")}));
  for (const QPointer<ReminderDialog>& d : dialogs) QVERIFY(!d);  // each destroyed when it closed
  form.Unload();

  const QByteArray bytes = fixture::Read(path_);
  QCOMPARE(bytes.size(), 30300);
  // The mark begins at byte 298 of each 300-byte record, so slot 2 has it at 2 * 300 + 298 = 898.
  // The fourth entry keeps its 2: a mark already set is not overwritten.
  const QList<int> marks = {bytes[298], bytes[598], bytes[898], bytes[1198]};
  QCOMPARE(marks, (QList<int>{1, 0, 1, 2}));
}

// ---- opening the entry dialog and applying its outcome ----------------------------

// Rows of opensDialog that are no row of the list.
enum NoRow { kNoRowAtAll = -1, kCurrentNotSelected = -2 };

// Enter goes by the current row and a double-click by the selection, so the cases without a
// selection differ between the two. In a full table, row 100 is the last entry and row 101 the
// new-entry row, which gives a message in place of a dialog.
void TestMainWindow::opensDialog_data() {
  QTest::addColumn<int>("entries");
  QTest::addColumn<int>("row");  // or a NoRow: none selected nor current; row 0 current but not selected
  QTest::addColumn<bool>("byKey");
  QTest::addColumn<bool>("opens");
  QTest::addColumn<QString>("shownTitle");  // without its padding
  QTest::addColumn<QStringList>("told");    // the messages shown instead of a dialog
  const QStringList kListFull{"一覧がいっぱいです（101件まで）。\n追加するには、どれかを削除してください。"};
  QTest::newRow("double-click on an entry") << 2 << 1 << false << true << EntryTitle(1) << QStringList();
  QTest::newRow("Enter on an entry") << 2 << 0 << true << true << EntryTitle(0) << QStringList();
  QTest::newRow("double-click on the new-entry row") << 2 << 2 << false << true << "" << QStringList();
  QTest::newRow("Enter on the new-entry row") << 2 << 2 << true << true << "" << QStringList();
  QTest::newRow("double-click without a selection") << 2 << int(kNoRowAtAll) << false << false << "" << QStringList();
  QTest::newRow("Enter without a selection or current row")
      << 2 << int(kNoRowAtAll) << true << false << "" << QStringList();
  QTest::newRow("Enter on the current row, not selected")
      << 2 << int(kCurrentNotSelected) << true << true << EntryTitle(0) << QStringList();
  QTest::newRow("double-click on row 100 of a full table")
      << 101 << 100 << false << true << EntryTitle(100) << QStringList();
  QTest::newRow("double-click on the new-entry row of a full table") << 101 << 101 << false << false << "" << kListFull;
  QTest::newRow("Enter on the new-entry row of a full table") << 101 << 101 << true << false << "" << kListFull;
}

void TestMainWindow::opensDialog() {
  QFETCH(int, entries);
  QFETCH(int, row);
  QFETCH(bool, byKey);
  QFETCH(bool, opens);
  QFETCH(QString, shownTitle);
  QFETCH(QStringList, told);
  auto form = Open(EntryFile(entries));
  QListView* list = form->List();
  if (row >= 0) {
    SelectRow(list, row);
  } else if (row == kCurrentNotSelected) {
    list->clearSelection();
    // NoUpdate makes row 0 current without selecting it. Any other flag used here would mix up the
    // two states this case has to keep apart.
    list->selectionModel()->setCurrentIndex(list->model()->index(0, 0), QItemSelectionModel::NoUpdate);
  } else {
    // clear() drops the current index as well as the selection; clearSelection() would leave a
    // current row for Enter to open.
    list->selectionModel()->clear();
  }
  list->setFocus();

  bool opened = false;
  QString seen;
  bool fired = false;
  QTimer::singleShot(0, [&] {
    fired = true;
    if (auto* dialog = qobject_cast<EntryDialog*>(QApplication::activeModalWidget())) {
      opened = dialog->parentWidget() == form.get();
      seen = dialog->findChild<QLineEdit*>("txtTitle")->text();
      dialog->findChild<QPushButton*>("cmdCancel")->click();
    }
  });
  if (byKey) {
    QTest::keyClick(list, Qt::Key_Return);
  } else {
    // A double-click where the selected row is; without a selection, on empty space.
    const QRect r = row >= 0 ? list->visualRect(list->model()->index(row, 0))
                             : QRect(QPoint(5, list->viewport()->height() - 5), QSize(1, 1));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
    if (row < 0) list->clearSelection();
  }
  // When no dialog opens, the key press or click returns before the timer has run. Waiting for it
  // also makes sure that the lambda is done with this function's locals before they go out of
  // scope.
  QTRY_VERIFY(fired);
  QCOMPARE(opened, opens);
  if (opens) QCOMPARE(seen, shownTitle);
  QCOMPARE(messages_, told);
  QCOMPARE(list->model()->rowCount(), entries + 1);
  form->close();
}

void TestMainWindow::register_newEntry_data() {
  QTest::addColumn<int>("n");
  QTest::newRow("empty table") << 0;
  QTest::newRow("two entries") << 2;
  QTest::newRow("100 entries: fills the last slot") << 100;
}

// Row n is the new-entry row, since the entries take rows 0 to n - 1. With n = 100 the new entry
// goes into slot 100, the last one.
void TestMainWindow::register_newEntry() {
  QFETCH(int, n);
  auto form = Open(EntryFile(n));
  QVERIFY(WithEntryDialog(*form, n, [](EntryDialog& dialog) {
    QCOMPARE(dialog.findChild<QLineEdit*>("txtTitle")->text(), QString());  // the new-entry defaults
    dialog.findChild<QLineEdit*>("txtTitle")->setText("新しい予定");
    dialog.findChild<QPlainTextEdit*>("txtContains")->setPlainText("一行目\n二行目");
    dialog.findChild<QPushButton*>("cmdReserved")->click();
  }));
  QCOMPARE(Rows(form->List()), EntryRows(n) << Pad("新しい予定") << kNewEntryRowText);
  QCOMPARE(SelectedRow(form->List()), n + 1);  // still on the new-entry row
  QCOMPARE(table_.CountInUse(), n + 1);
  const TodoItem& slot = Slot(table_, n);
  QCOMPARE(slot.Title, Pad("新しい予定"));
  // The line break typed as a single "\n" is kept as "\r\n" in the slot, and the text is then
  // padded to its fixed width.
  QCOMPARE(slot.Contains, FixedWidth("一行目\r\n二行目", kContainsWidth));
  QCOMPARE(slot.DueDate, OaFromDate(kToday));  // the clock's day, not the machine's
  QCOMPARE(slot.Priority, qint16(5));
  QCOMPARE(slot.Check, qint16(0));
  QVERIFY(messages_.isEmpty());
  form->close();
}

void TestMainWindow::register_changesRowInPlace() {
  auto form = Open(EntryFile(3));
  const TodoTable before = table_;
  QVERIFY(WithEntryDialog(*form, 1, [](EntryDialog& dialog) {
    QCOMPARE(dialog.findChild<QLineEdit*>("txtTitle")->text(), EntryTitle(1));
    dialog.findChild<QLineEdit*>("txtTitle")->setText("変更後");
    dialog.findChild<QPushButton*>("cmdReserved")->click();
  }));
  QCOMPARE(Rows(form->List()), (QStringList{Pad(EntryTitle(0)), Pad("変更後"), Pad(EntryTitle(2)), kNewEntryRowText}));
  QCOMPARE(SelectedRow(form->List()), 1);
  QCOMPARE(Slot(table_, 1).Title, Pad("変更後"));
  QVERIFY(fixture::SameItem(Slot(table_, 0), Slot(before, 0)));
  QVERIFY(fixture::SameItem(Slot(table_, 2), Slot(before, 2)));
  QCOMPARE(table_.CountInUse(), 3);
  form->close();
}

// The dialog has to stay open after the refusal so that the user can correct the heading.
// WithEntryDialog() then cancels it, and neither the list nor the table may show a trace of it.
void TestMainWindow::register_refusedChangesNothing() {
  auto form = Open(EntryFile(1));
  const QStringList rows = Rows(form->List());
  QVERIFY(WithEntryDialog(*form, 1, [](EntryDialog& dialog) {
    dialog.findChild<QPushButton*>("cmdReserved")->click();  // the defaults' empty heading
    QVERIFY(dialog.isVisible());
  }));
  QCOMPARE(messages_, QStringList{"タイトルをちゃんとつけてください"});
  QCOMPARE(Rows(form->List()), rows);
  QCOMPARE(table_.CountInUse(), 1);
  form->close();
}

void TestMainWindow::entryTitledLikeTheNewEntryRow() {
  auto form = Open(EntryFile(1));
  auto retitle = [](const QString& title) {
    // The heading is captured by value because the returned function runs after retitle() has
    // returned; a reference to its parameter would no longer be valid.
    return [title](EntryDialog& dialog) {
      dialog.findChild<QLineEdit*>("txtTitle")->setText(title);
      dialog.findChild<QPushButton*>("cmdReserved")->click();
    };
  };
  QVERIFY(WithEntryDialog(*form, 1, retitle(kNewEntryRowText)));
  // The entry's row is padded and the real new-entry row is not. Rows are told apart by position,
  // not by their text, so the look-alike is opened as an entry.
  QCOMPARE(Rows(form->List()), (QStringList{Pad(EntryTitle(0)), Pad(kNewEntryRowText), kNewEntryRowText}));
  // Row 1 is an entry like any other: it opens on its slot and registering replaces it.
  QString shown;
  QVERIFY(WithEntryDialog(*form, 1, [&shown, &retitle](EntryDialog& dialog) {
    shown = dialog.findChild<QLineEdit*>("txtTitle")->text().trimmed();
    retitle("改名")(dialog);
  }));
  QCOMPARE(shown, kNewEntryRowText);
  QCOMPARE(Rows(form->List()), (QStringList{Pad(EntryTitle(0)), Pad("改名"), kNewEntryRowText}));
  QCOMPARE(table_.CountInUse(), 2);
  form->close();
}

// Erasing closes the gap: the entries after row k move up by one slot. On the new-entry row there
// is nothing to erase, so the list and the table stay as they were.
void TestMainWindow::erase_data() {
  QTest::addColumn<int>("n");
  QTest::addColumn<int>("k");
  QTest::addColumn<QStringList>("rows");
  QTest::addColumn<QStringList>("titles");  // slots in use afterwards
  QTest::newRow("row 0 of 3") << 3 << 0 << (QStringList{Pad(EntryTitle(1)), Pad(EntryTitle(2)), kNewEntryRowText})
                              << QStringList{EntryTitle(1), EntryTitle(2)};
  QTest::newRow("last entry of 3") << 3 << 2 << (QStringList{Pad(EntryTitle(0)), Pad(EntryTitle(1)), kNewEntryRowText})
                                   << QStringList{EntryTitle(0), EntryTitle(1)};
  QTest::newRow("the new-entry row of 3")
      << 3 << 3 << (EntryRows(3) << kNewEntryRowText) << QStringList{EntryTitle(0), EntryTitle(1), EntryTitle(2)};
  QTest::newRow("the new-entry row of none") << 0 << 0 << QStringList{kNewEntryRowText} << QStringList{};
  QStringList full;
  for (int i = 0; i < 100; ++i) full << EntryTitle(i);
  QTest::newRow("slot 100 of a full table") << 101 << 100 << (EntryRows(100) << kNewEntryRowText) << full;
}

void TestMainWindow::erase() {
  QFETCH(int, n);
  QFETCH(int, k);
  QFETCH(QStringList, rows);
  QFETCH(QStringList, titles);
  auto form = Open(EntryFile(n));
  QVERIFY(WithEntryDialog(*form, k, [](EntryDialog& dialog) { dialog.findChild<QPushButton*>("cmdErase")->click(); }));
  QCOMPARE(Rows(form->List()), rows);
  QStringList inUse;
  for (int i = 0; i < table_.CountInUse(); ++i) inUse << Slot(table_, i).Title.trimmed();
  QCOMPARE(inUse, titles);
  // The selection stays on the same row number. Erasing row 2 of 3 entries leaves 3 rows, and
  // min(2, 2) = 2 is then the new-entry row; erasing row 0 selects the entry that moved up.
  QCOMPARE(SelectedRow(form->List()), qMin(k, int(rows.size()) - 1));
  form->close();
}

void TestMainWindow::cancel_changesNothing() {
  auto form = Open(EntryFile(2));
  const TodoTable before = table_;
  const QStringList rows = Rows(form->List());
  // The empty name stands for closing the dialog's window without a button, which has to discard
  // the changed heading just as Cancel does.
  for (const char* how : {"cmdCancel", ""}) {
    QVERIFY(WithEntryDialog(*form, 1, [how](EntryDialog& dialog) {
      dialog.findChild<QLineEdit*>("txtTitle")->setText("書き換え");
      if (*how)
        dialog.findChild<QPushButton*>(how)->click();
      else
        dialog.close();
    }));
    QCOMPARE(Rows(form->List()), rows);
    for (int i = 0; i < kSlotCount; ++i) QVERIFY(fixture::SameItem(Slot(table_, i), Slot(before, i)));
  }
  form->close();
}

void TestMainWindow::dialogPlace_keptInTheSettings() {
  auto form = Open(EntryFile(1));
  // Set after the window has loaded, so the dialog must read its place when it opens. In twips,
  // 1500 / 15 = 100 and 750 / 15 = 50; the move to 200, 120 is stored as 3000 and 1800, even
  // though the dialog is cancelled.
  ini_.EntryLeft = 1500;
  ini_.EntryTop = 750;
  QPoint openedAt;
  QVERIFY(WithEntryDialog(*form, 0, [&openedAt](EntryDialog& dialog) {
    openedAt = dialog.frameGeometry().topLeft();
    dialog.move(200, 120);
    dialog.findChild<QPushButton*>("cmdCancel")->click();
  }));
  QCOMPARE(openedAt, QPoint(100, 50));
  QCOMPARE(ini_.EntryLeft, qint16(3000));
  QCOMPARE(ini_.EntryTop, qint16(1800));
  form->close();
}

QTEST_MAIN(TestMainWindow)
void TestMainWindow::fullList_keepsTheUsersPlace_data() {
  QTest::addColumn<Change>("change");
  QTest::addColumn<int>("row");       // the current row, scrolled to the middle of the list
  QTest::addColumn<int>("expected");  // the current row afterwards
  QTest::newRow("an entry registered") << Change::Register << 70 << 70;
  QTest::newRow("an entry erased: the next one takes its row") << Change::Erase << 55 << 55;
  QTest::newRow("a reminder's mark") << Change::Mark << 40 << 40;
  QTest::newRow("another program's change above it") << Change::Reload << 60 << 60;
}

void TestMainWindow::fullList_keepsTheUsersPlace() {
  QFETCH(Change, change);
  QFETCH(int, row);
  QFETCH(int, expected);
  const QByteArray full = EntryFile(kSlotCount);
  auto form = Open(full);
  QListView* list = form->List();
  QTRY_COMPARE(list->layoutMode(), QListView::SinglePass);  // the first frame shown
  list->scrollTo(list->model()->index(row, 0), QAbstractItemView::PositionAtCenter);
  // The list has to be really scrolled down; at the very top, an unchanged scroll position would
  // prove nothing.
  QVERIFY(list->verticalScrollBar()->value() > 0);
  SelectRow(list, row);
  // Read after the row is selected, because making a row current can itself scroll the view.
  const int scroll = list->verticalScrollBar()->value();
  // Notes the record expected at the current row later on. Erasing row 55 brings record 56 up to
  // it, hence the 1; a change elsewhere leaves the row's own record in place.
  const QByteArray entry = fixture::RecordOf(fixture::Read(path_), expected + (change == Change::Erase ? 1 : 0));
  switch (change) {
    case Change::Register:
      QVERIFY(WithEntryDialog(*form, row, [](EntryDialog& dialog) {
        dialog.findChild<QLineEdit*>("txtTitle")->setText(QStringLiteral("変えた予定"));
        dialog.findChild<QPushButton*>("cmdReserved")->click();
      }));
      break;
    case Change::Erase:
      QVERIFY(WithEntryDialog(*form, row,
                              [](EntryDialog& dialog) { dialog.findChild<QPushButton*>("cmdErase")->click(); }));
      break;
    case Change::Mark:
      QVERIFY(form->Document()->Entries()->Mark(row, 0));
      form->EntriesChanged();
      break;
    case Change::Reload: {
      QByteArray theirs = full;
      theirs.replace(300 * 10, 10, "ELSEWHERE!");  // the heading of row 10, above the view
      QVERIFY(fixture::Write(path_ + ".new", theirs));
      // QFile::rename does not replace an existing file, so the old one is removed first. The new
      // content is written under another name beforehand and appears at the path complete.
      QVERIFY(QFile::remove(path_) && QFile::rename(path_ + ".new", path_));
      form->Document()->CheckFolder();
      // Makes sure the changed file was really taken in; otherwise the unchanged place in the list
      // would say nothing about a reload.
      QCOMPARE(list->model()->index(10, 0).data().toString().left(10), QStringLiteral("ELSEWHERE!"));
      break;
    }
  }
  QCoreApplication::processEvents();  // any layout the change asked for
  QCOMPARE(list->currentIndex().row(), expected);
  // Registering and marking alter the current record itself, so its bytes are compared only for
  // the other two changes.
  if (change != Change::Register && change != Change::Mark)
    QCOMPARE(fixture::RecordOf(fixture::Read(path_), expected), entry);  // the same entry is current
  QVERIFY(list->viewport()->rect().intersects(list->visualRect(list->currentIndex())));
  QCOMPARE(list->verticalScrollBar()->value(), scroll);
  QVERIFY(messages_.isEmpty());
  form->close();
}

#include "tst_mainwindow.moc"
