// The reminders of a main window that stays open while the date changes, on the
// offscreen platform with a clock the test sets: across midnight (ordinary nights and
// the nights before the clocks change), the clock set back and set forward by days, a
// date change while the entry dialog or another reminder is open, and the window closing
// in the middle. The clock tells America/New_York time, a zone with summer time (and so
// does local time where the test's TZ is understood; see CMakeLists.txt).

#include "datewatcher.h"
#include "entrydialog.h"
#include "fixtures.h"
#include "mainwindow.h"
#include "messages.h"
#include "oadate.h"
#include "reminderdialog.h"
#include "todo.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTimer>
#include <QWindow>

using namespace kirimo;

namespace {

constexpr int kHour = 3600 * 1000;

// A moment of the day in New York, as the test's clock tells it.
QDateTime At(const QDate& day, const QTime& time) { return QDateTime(day, time, QTimeZone("America/New_York")); }

// An entry titled `title`, due on `day` at 00:00, not reminded yet.
QByteArray Due(const QString& title, const QDate& day) { return fixture::Record(title, OaFromDate(day), 3, 0); }

}  // namespace

class TestMainWindowReminders : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void midnight_data();
  void midnight();
  void clockSetBack_noReminderTwice();
  void clockSetForwardByDays_eachDueEntryOnce();
  void entryDialogOpen_reminderWaitsForItsClose();
  void dateChangesDuringAReminder_nextScanWaits();
  void reminder_inFrontOfTheWindow_data();
  void reminder_inFrontOfTheWindow();
  void windowClosedDuringAReminder_showsAndWritesNoMore();

 private:
  struct Shown {
    QString title;
    QList<int> marksOnDisk;  // every entry's Check in todo.dat while this reminder is up
    bool ownedByWindow = false;
    bool staysOnTop = false;
    bool unasked = false;  // shown without being activated, as a window of its own
    bool entryDialogOpen = false;
    int depth = 0;  // reminders up at once, this one included
  };

  // A main window on these records, loaded and shown, with the clock at `now`.
  std::unique_ptr<MainWindow> Open(const QList<QByteArray>& records, const QDateTime& now,
                                   const QByteArray& ini = QByteArray());
  // The system's notice that the clock changed, as the window receives it.
  void ClockChanged(MainWindow& window);
  QStringList Titles() const;
  QList<int> MarksOnDisk(int n) const;

  QTemporaryDir dir_;
  QString path_;
  TodoTable table_;
  IniData ini_;
  QDateTime now_;
  QList<Shown> shown_;
  int depth_ = 0;
  std::function<void(ReminderDialog&)> during_;  // runs while a reminder is up
};

void TestMainWindowReminders::initTestCase() {
  if (!QTimeZone("America/New_York").isValid()) QSKIP("this system has no rules for America/New_York");
  QCOMPARE(At(QDate(2026, 7, 1), QTime(12, 0)).offsetFromUtc(), -4 * 3600);  // New York's summer time
}

void TestMainWindowReminders::init() {
  QVERIFY(dir_.isValid());
  path_ = dir_.filePath("todo.dat");
  QFile::remove(path_);
  QFile::remove(dir_.filePath("ini.dat"));
  table_ = TodoTable();
  ini_ = IniData();
  shown_.clear();
  depth_ = 0;
  during_ = {};
  SetMessageHook([](const QString& text) { QFAIL(qPrintable("unexpected message: " + text)); });
  SetReminderHook([this](ReminderDialog& dialog) {
    ++depth_;
    Shown s;
    s.title = dialog.findChild<QLabel*>("lblTitle")->text().trimmed();
    s.marksOnDisk = MarksOnDisk(table_.CountInUse());
    s.ownedByWindow = dialog.parentWidget() && dialog.parentWidget()->objectName() == "Form1";
    s.staysOnTop = dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    s.unasked = dialog.Unasked() && dialog.testAttribute(Qt::WA_ShowWithoutActivating) && !dialog.isModal() &&
                dialog.windowType() == Qt::Window;
    s.entryDialogOpen = qobject_cast<EntryDialog*>(QApplication::activeModalWidget()) != nullptr;
    s.depth = depth_;
    shown_ << s;
    if (during_) during_(dialog);
    dialog.accept();
    --depth_;
  });
}

void TestMainWindowReminders::cleanup() {
  SetMessageHook({});
  SetReminderHook({});
  QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

std::unique_ptr<MainWindow> TestMainWindowReminders::Open(const QList<QByteArray>& records, const QDateTime& now,
                                                          const QByteArray& ini) {
  if (!fixture::Write(path_, fixture::File(records))) qFatal("cannot write %s", qPrintable(path_));
  if (!ini.isEmpty() && !fixture::Write(dir_.filePath("ini.dat"), ini)) qFatal("cannot write ini.dat");
  now_ = now;
  auto window = std::make_unique<MainWindow>(table_, ini_, dir_.path(), [this] { return now_; });
  window->Load();
  window->show();
  if (!QTest::qWaitForWindowActive(window.get())) qWarning("the main window did not become active");
  return window;
}

void TestMainWindowReminders::ClockChanged(MainWindow& window) {
  window.findChild<DateWatcher*>()->Notice();
  QCoreApplication::sendPostedEvents();
}

QStringList TestMainWindowReminders::Titles() const {
  QStringList titles;
  for (const Shown& s : shown_) titles << s.title;
  return titles;
}

QList<int> TestMainWindowReminders::MarksOnDisk(int n) const {
  const QByteArray bytes = fixture::Read(path_);
  QList<int> marks;
  for (int i = 0; i < n; ++i) marks << bytes.at(i * 300 + 298);
  return marks;
}

// ---- midnight ------------------------------------------------------------------------

void TestMainWindowReminders::midnight_data() {
  QTest::addColumn<QDate>("evening");
  QTest::addColumn<int>("nextDayHours");  // how long the day after the evening is
  QTest::newRow("an ordinary night") << QDate(2026, 12, 20) << 24;
  QTest::newRow("the night before the clocks go forward") << QDate(2026, 3, 7) << 23;
  QTest::newRow("the night before the clocks go back") << QDate(2026, 10, 31) << 25;
}

void TestMainWindowReminders::midnight() {
  QFETCH(QDate, evening);
  QFETCH(int, nextDayHours);
  const QDate day = evening.addDays(1);
  auto window = Open({Due("今日", evening), Due("明日", day), Due("明後日", day.addDays(1))},
                     At(evening, QTime(23, 59, 59, 800)));
  QCOMPARE(Titles(), QStringList{"今日"});  // the start-up's
  auto* watch = window->findChild<DateWatcher*>();
  QVERIFY(watch && watch->Started());
  QCOMPARE(watch->MidnightInterval(), 200);

  now_ = At(day, QTime(0, 0, 0, 100));
  QTRY_COMPARE_WITH_TIMEOUT(Titles(), (QStringList{"今日", "明日"}), 5000);
  const Shown& atMidnight = shown_.last();
  // Each mark is written once its reminder has been closed: the start-up's before
  // midnight, this one right after it closed, with the window still open.
  QCOMPARE(atMidnight.marksOnDisk, (QList<int>{1, 0, 0}));
  QCOMPARE(MarksOnDisk(3), (QList<int>{1, 1, 0}));
  // While the program runs: a window of its own that does not take the keyboard.
  QVERIFY(!atMidnight.ownedByWindow);
  QVERIFY(atMidnight.unasked);
  QVERIFY(atMidnight.staysOnTop);
  QVERIFY(!shown_.first().unasked);  // the start-up's is the modal dialog of the window
  QVERIFY(shown_.first().ownedByWindow);
  QCOMPARE(atMidnight.depth, 1);
  QCOMPARE(watch->MidnightInterval(), nextDayHours * kHour - 100);  // armed for the next one

  window->close();
  QCOMPARE(MarksOnDisk(3), (QList<int>{1, 1, 0}));
}

// ---- the clock set ---------------------------------------------------------------------

void TestMainWindowReminders::clockSetBack_noReminderTwice() {
  const QDate day(2026, 12, 20);
  auto window =
      Open({Due("昨日", day.addDays(-1)), Due("今日", day), Due("明日", day.addDays(1))}, At(day, QTime(10, 0)));
  QCOMPARE(Titles(), (QStringList{"昨日", "今日"}));
  now_ = At(day.addDays(-2), QTime(23, 0));  // set back two days
  ClockChanged(*window);
  QCOMPARE(window->findChild<DateWatcher*>()->MidnightInterval(), kHour);
  now_ = At(day, QTime(10, 5));  // and right again
  ClockChanged(*window);
  QCOMPARE(Titles(), (QStringList{"昨日", "今日"}));
  now_ = At(day.addDays(1), QTime(8, 0));
  ClockChanged(*window);
  now_ = At(day, QTime(11, 0));
  ClockChanged(*window);
  QCOMPARE(Titles(), (QStringList{"昨日", "今日", "明日"}));
  window->close();
  QCOMPARE(MarksOnDisk(3), (QList<int>{1, 1, 1}));
}

void TestMainWindowReminders::clockSetForwardByDays_eachDueEntryOnce() {
  const QDate day(2026, 12, 20);
  auto window = Open({Due("一日後", day.addDays(1)), Due("三日後", day.addDays(3)), Due("二日後", day.addDays(2)),
                      Due("十日後", day.addDays(10))},
                     At(day, QTime(10, 0)));
  QVERIFY(shown_.isEmpty());
  now_ = At(day.addDays(3), QTime(10, 0));
  ClockChanged(*window);
  QCOMPARE(Titles(), (QStringList{"一日後", "三日後", "二日後"}));  // in list order
  // Each mark written as its reminder closes, before the next one comes.
  QCOMPARE(shown_[1].marksOnDisk, (QList<int>{1, 0, 0, 0}));
  QCOMPARE(shown_[2].marksOnDisk, (QList<int>{1, 1, 0, 0}));
  QCOMPARE(MarksOnDisk(4), (QList<int>{1, 1, 1, 0}));
  now_ = At(day.addDays(4), QTime(0, 0));
  ClockChanged(*window);
  now_ = At(day.addDays(12), QTime(0, 0));
  ClockChanged(*window);
  QCOMPARE(Titles(), (QStringList{"一日後", "三日後", "二日後", "十日後"}));
  window->close();
  QCOMPARE(MarksOnDisk(4), (QList<int>{1, 1, 1, 1}));
}

// ---- one window at a time ----------------------------------------------------------------

void TestMainWindowReminders::entryDialogOpen_reminderWaitsForItsClose() {
  const QDate evening(2026, 12, 20);
  auto window = Open({Due("会議", evening.addDays(1))}, At(evening, QTime(23, 59, 59, 800)));
  QListView* list = window->List();
  list->selectionModel()->setCurrentIndex(list->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
  list->setFocus();
  bool came = false;
  QStringList shownWhileOpen;
  QTimer::singleShot(0, window.get(), [&] {
    auto* dialog = qobject_cast<EntryDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    came = true;
    // Midnight passes while the user edits the very entry that falls due.
    now_ = At(evening.addDays(1), QTime(0, 0, 0, 100));
    QTest::qWait(600);
    shownWhileOpen = Titles();
    dialog->findChild<QLineEdit*>("txtTitle")->setText("会議（変更）");
    dialog->findChild<QPushButton*>("cmdReserved")->click();
  });
  QTest::keyClick(list, Qt::Key_Return);
  QVERIFY(came);
  QCOMPARE(shownWhileOpen, QStringList());
  QTRY_COMPARE(Titles(), QStringList{"会議（変更）"});  // the entry as the dialog left it
  QVERIFY(!shown_[0].entryDialogOpen);
  QCOMPARE(Slot(table_, 0).Check, qint16(1));
  // The change and the mark, both written with the window still open.
  QCOMPARE(fixture::Read(path_).left(32), fixture::Sjis("会議（変更）").leftJustified(32, ' '));
  QCOMPARE(MarksOnDisk(1), QList<int>{1});
  window->close();
}

void TestMainWindowReminders::dateChangesDuringAReminder_nextScanWaits() {
  const QDate day(2026, 12, 20);
  auto window = Open({Due("一", day.addDays(1)), Due("二", day.addDays(2))}, At(day, QTime(10, 0)));
  during_ = [&](ReminderDialog&) {
    if (now_.date() != day.addDays(1)) return;
    now_ = At(day.addDays(2), QTime(0, 0));  // midnight again while "一" is up
    ClockChanged(*window);
  };
  now_ = At(day.addDays(1), QTime(9, 0));
  ClockChanged(*window);
  QCOMPARE(Titles(), (QStringList{"一", "二"}));
  QCOMPARE(shown_[1].depth, 1);  // after the first closed, not over it
  window->close();
}

void TestMainWindowReminders::reminder_inFrontOfTheWindow_data() {
  QTest::addColumn<qint16>("onTop");
  QTest::newRow("main window on top") << qint16(-1);
  QTest::newRow("main window not on top") << qint16(0);
}

void TestMainWindowReminders::reminder_inFrontOfTheWindow() {
  QFETCH(qint16, onTop);
  const QDate day(2026, 12, 20);
  QByteArray ini(10, '\0');
  ini[8] = char(quint16(onTop) & 0xFF);
  ini[9] = char(quint16(onTop) >> 8);
  auto window = Open({Due("一", day.addDays(1))}, At(day, QTime(10, 0)), ini);
  now_ = At(day.addDays(1), QTime(0, 0));
  ClockChanged(*window);
  QCOMPARE(Titles(), QStringList{"一"});
  // Above all others whatever the main window does, as a window of its own.
  QVERIFY(!shown_[0].ownedByWindow);
  QVERIFY(shown_[0].staysOnTop);
  QVERIFY(shown_[0].unasked);
  window->close();
}

void TestMainWindowReminders::windowClosedDuringAReminder_showsAndWritesNoMore() {
  const QDate day(2026, 12, 20);
  auto window = Open({Due("一", day.addDays(1)), Due("二", day.addDays(1))}, At(day, QTime(10, 0)));
  during_ = [&](ReminderDialog&) { window->close(); };  // a logout while the first is up
  now_ = At(day.addDays(1), QTime(0, 0));
  ClockChanged(*window);
  QCOMPARE(Titles(), QStringList{"一"});
  QCOMPARE(MarksOnDisk(2), (QList<int>{1, 0}));  // the one not shown waits for the next start
  window->close();
}

QTEST_MAIN(TestMainWindowReminders)
#include "tst_mainwindow_reminders.moc"
