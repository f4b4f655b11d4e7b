// The reminder dialog on the offscreen platform: its layout and texts, and what ends its
// wait. Nothing waits for a person: the dialog gets a hook instead of its modal wait. The
// scan that decides what it shows is in tst_scandue.cpp, the main window's load showing
// them in tests/main.

#include "messages.h"
#include "oadate.h"
#include "reminderdialog.h"
#include "todo.h"
#include "twips.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <cmath>
#include <limits>

using namespace kirimo;

namespace {

// A fixed due date for the two tests of the body box. Neither looks at the date shown, so its
// value has no bearing on them.
const QDate kToday(2024, 5, 10);
// This and the infinity below go to DueDateText as values that have no place on the calendar.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Finds a control anywhere below the parent by its object name. The result is null when no child
// has that name or when the one that has it is not a T, so a wrong type shows up as a missing
// control. Tests that dereference the result at once rely on the names checked in dialog_controls
// and dialog_bodyBox.
template <typename T>
T* Child(QWidget& parent, const char* name) {
  return parent.findChild<T*>(QLatin1String(name));
}

}  // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data is not a test
// itself: it fills the table for the slot of the same name, which then runs once per row and
// builds a fresh dialog where it needs one.
class TestReminder : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this by its name after each test function and after each row of a table, also
  // when the test failed.
  void cleanup();

  void dialog_window();
  void dialog_controls_data();
  void dialog_controls();
  void dialog_centredOnScreen();
  void dialog_labelTexts();
  void dialog_bodyBox();
  void dialog_bodyShownWhole_data();
  void dialog_bodyShownWhole();
  void dialog_textIsNeverMarkup();
  void dialog_dueDateShownWhole_data();
  void dialog_dueDateShownWhole();
  void dialog_controlsHaveSpokenNames();
  void dialog_okAndCloseEndTheWait_data();
  void dialog_okAndCloseEndTheWait();
  void dueDateText_data();
  void dueDateText();
};

// The hooks outlive a single test, so both are emptied here; one left behind would answer for a
// dialog or message of the next test. The last check fails a test that leaves a top-level widget
// alive. Dialogs on a test's stack are already destroyed by now.
void TestReminder::cleanup() {
  SetReminderHook({});
  SetMessageHook({});
  QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

// ---- the dialog --------------------------------------------------------------------

void TestReminder::dialog_window() {
  ReminderDialog dialog;
  QCOMPARE(dialog.objectName(), QStringLiteral("Form3"));
  QCOMPARE(dialog.windowTitle(), QStringLiteral("予定確認"));
  // 15 twips make a pixel here: 4680 / 15 = 312 and 3090 / 15 = 206.
  QCOMPARE(dialog.size(), QSize(312, 206));  // 4680 × 3090 twips
  // Equal limits are what keep the user from resizing the dialog. Code that changes its width has
  // to move both, which dialog_dueDateShownWhole checks after Fill.
  QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
  const Qt::WindowFlags flags = dialog.windowFlags();
  // The type is compared under its mask because Qt::Dialog shares a bit with Qt::Window; testing
  // for that bit alone would accept a plain window too.
  QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
  QVERIFY(flags & Qt::WindowCloseButtonHint);
  QVERIFY(flags & Qt::WindowTitleHint);
  QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
  QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
  QVERIFY(!(flags & Qt::WindowContextHelpButtonHint));
  QVERIFY(!dialog.windowIcon().isNull());
  QVERIFY(!dialog.isSizeGripEnabled());
}

// One row per label. The four bordered fields have an empty caption because the dialog is looked
// at before Fill; the captions have their final text from the start.
void TestReminder::dialog_controls_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QRect>("place");  // the place in twips, as pixels
  QTest::addColumn<QString>("caption");
  QTest::addColumn<bool>("bordered");
  QTest::addColumn<int>("align");  // horizontal alignment
  QTest::addColumn<bool>("wraps");
  // Plain ints, since the type streamed into a row must match the type of its column, and "align"
  // is an int.
  const int L = Qt::AlignLeft, C = Qt::AlignHCenter, R = Qt::AlignRight;
  QTest::newRow("Label1, the announcement")
      << "Label1" << TwipsRect(1680, 120, 1425, 180) << "期日になりました。" << false << C << false;
  QTest::newRow("Label2, heading caption")
      << "Label2" << TwipsRect(240, 600, 585, 180) << "見出し：" << false << L << false;
  QTest::newRow("lblTitle") << "lblTitle" << TwipsRect(960, 480, 3375, 375) << "" << true << L << false;
  QTest::newRow("Label3, contents caption")
      << "Label3" << TwipsRect(240, 960, 450, 180) << "内容：" << false << L << false;
  QTest::newRow("Label6, due date caption")
      << "Label6" << TwipsRect(240, 2160, 450, 180) << "期日：" << false << L << false;
  QTest::newRow("lblDate") << "lblDate" << TwipsRect(960, 2160, 1335, 255) << "" << true << L << false;
  QTest::newRow("Label8, priority caption")
      << "Label8" << TwipsRect(2880, 2160, 630, 180) << "優先度：" << false << L << false;
  QTest::newRow("lblPriority right-aligned")
      << "lblPriority" << TwipsRect(3720, 2160, 615, 255) << "" << true << R << false;
}

// Checks a single label per row, then the OK button, which is therefore checked again in each row.
// Bordered fields must match their place exactly, while captions may be larger than theirs to suit
// the font.
void TestReminder::dialog_controls() {
  QFETCH(QString, name);
  QFETCH(QRect, place);
  QFETCH(QString, caption);
  QFETCH(bool, bordered);
  QFETCH(int, align);
  QFETCH(bool, wraps);
  ReminderDialog dialog;
  auto* label = Child<QLabel>(dialog, qPrintable(name));
  QVERIFY(label);
  QCOMPARE(label->text(), caption);
  QCOMPARE(label->textFormat(), Qt::PlainText);
  // Alignment holds the horizontal and vertical parts in one value, so each is masked out before
  // it is compared.
  QCOMPARE(int(label->alignment() & Qt::AlignHorizontal_Mask), align);
  QCOMPARE(label->alignment() & Qt::AlignVertical_Mask, Qt::AlignTop);
  QCOMPARE(label->wordWrap(), wraps);
  if (bordered) {
    QCOMPARE(label->geometry(), place);
    QCOMPARE(label->frameShape(), QFrame::Box);
    QCOMPARE(label->frameShadow(), QFrame::Plain);
    QCOMPARE(label->lineWidth(), 1);
  } else {
    // A caption sits at its place and is at least as large as its text, so no font cuts it.
    QCOMPARE(label->pos(), place.topLeft());
    QVERIFY(label->width() >= place.width() && label->height() >= place.height());
    QVERIFY(label->width() >= label->sizeHint().width() && label->height() >= label->sizeHint().height());
    QVERIFY(label->fontMetrics().horizontalAdvance(caption) <= label->contentsRect().width());
    QCOMPARE(label->frameShape(), QFrame::NoFrame);
    // A caption may grow with the font, but not past the dialog's edge, where it would be cut
    // after all.
    QVERIFY(dialog.rect().contains(label->geometry()));
  }

  auto* ok = Child<QPushButton>(dialog, "Command1");
  QVERIFY(ok);
  QCOMPARE(ok->text(), QStringLiteral("OK"));
  QCOMPARE(ok->geometry(), TwipsRect(1800, 2640, 1335, 375));
}

void TestReminder::dialog_centredOnScreen() {
  ReminderDialog dialog;
  // The whole screen counts, not the area left free by panels, so the expected centre does not
  // depend on a desktop's task bar.
  const QRect screen = dialog.screen()->geometry();
  // The outer frame is centred within a pixel: the room left and right (above and below)
  // differ by at most one pixel.
  auto centred = [&screen](const QRect& frame) {
    // QRect's right() and bottom() are the last pixel inside, one less than left plus width. Both
    // the screen and the frame have that offset, so it cancels out in the subtraction.
    const int leftRoom = frame.left() - screen.left(), rightRoom = screen.right() - frame.right();
    const int topRoom = frame.top() - screen.top(), bottomRoom = screen.bottom() - frame.bottom();
    // One pixel is allowed because the free room can be odd: 487 pixels split into 243 and 244.
    return qAbs(leftRoom - rightRoom) <= 1 && qAbs(topRoom - bottomRoom) <= 1;
  };
  QVERIFY(centred(dialog.frameGeometry()));
  // Kept as the reference for the dialog with a parent below, which must land on the very same
  // point.
  const QPoint expected = dialog.frameGeometry().topLeft();

  // Shown with a parent that is hidden and elsewhere, it stays centred on the screen.
  QWidget hidden;
  hidden.move(5, 5);
  // QDialog by itself places a dialog over its parent when it is shown. The parent near the corner
  // would pull it there if the dialog did not keep its own position.
  ReminderDialog owned(&hidden);
  owned.show();
  QVERIFY(QTest::qWaitForWindowExposed(&owned));
  QCOMPARE(owned.frameGeometry().topLeft(), expected);
  QVERIFY(screen.contains(owned.frameGeometry()));
  // Showing an owned dialog must not bring up its hidden owner.
  QVERIFY(!hidden.isVisible());
}

// Sends an entry through the table and Fill, the path from a stored slot to the labels. The title
// keeps the padding of its fixed width, whereas the body is shown without it.
void TestReminder::dialog_labelTexts() {
  TodoTable table;
  StoreSlot(table, 0, QStringLiteral("歯医者の予約"), QStringLiteral("駅前の歯科医院に電話する。"),
            OaFromDate(QDate(2002, 8, 17)), 3, 1);
  ReminderDialog dialog;
  dialog.Fill(Slot(table, 0));
  const QString title = Child<QLabel>(dialog, "lblTitle")->text();
  const QString contains = Child<QPlainTextEdit>(dialog, "lblContains")->toPlainText();
  QCOMPARE(title.size(), 32);  // with its trailing spaces
  QCOMPARE(title, FixedWidth(QStringLiteral("歯医者の予約"), 32));
  QCOMPARE(contains, QStringLiteral("駅前の歯科医院に電話する。"));  // the padding left out
  QCOMPARE(Child<QLabel>(dialog, "lblDate")->text(), QStringLiteral("2002/08/17"));
  QCOMPARE(Child<QLabel>(dialog, "lblPriority")->text(), QStringLiteral("3"));
  // The captions are untouched by the entry.
  QCOMPARE(Child<QLabel>(dialog, "Label2")->text(), QStringLiteral("見出し："));
}

// Each value is tried at two font sizes, as the date box has to fit its text in whatever font the
// desktop uses. The value -200000.5 lies before the first day that can be shown, so its text is
// the number, without a space or a time.
void TestReminder::dialog_dueDateShownWhole_data() {
  QTest::addColumn<double>("value");
  QTest::addColumn<double>("points");  // the desktop font's size
  const double day = OaFromDate(QDate(2026, 12, 20));
  // 86399 of the day's 86400 seconds is 23:59:59. Its two-digit hour makes the text one character
  // longer than that of the row above, 300 seconds or 0:05:00.
  const double lastSecond = day + 86399 / 86400.0;
  for (double points : {9.0, 12.0}) {
    QTest::addRow("the date alone, %g pt", points) << day << points;
    QTest::addRow("a time of day, %g pt", points) << day + 300 / 86400.0 << points;
    QTest::addRow("the widest time of day, %g pt", points) << lastSecond << points;
    QTest::addRow("a value given as its number, %g pt", points) << -200000.5 << points;
  }
}

// Takes the layout before Fill as the design, fills in the date and compares what moved. The font
// has to be set before the dialog is built, so that the design measured here is already the one
// for that font.
void TestReminder::dialog_dueDateShownWhole() {
  QFETCH(double, value);
  QFETCH(double, points);
  const QFont desktop = QApplication::font();
  QFont font = desktop;
  font.setPointSizeF(points);
  QApplication::setFont(font);
  // A failed check returns from the function at once, so the font is put back by a guard;
  // otherwise the later tests would run with this row's size. The dialog is declared after the
  // guard and is gone before the font changes back.
  auto restore = qScopeGuard([&desktop] { QApplication::setFont(desktop); });
  TodoTable table;
  StoreSlot(table, 0, QStringLiteral("会議"), QString(), value, 3, 0);
  ReminderDialog dialog;
  auto* date = Child<QLabel>(dialog, "lblDate");
  auto* caption = Child<QLabel>(dialog, "Label8");
  auto* priority = Child<QLabel>(dialog, "lblPriority");
  // These four are copies taken before Fill. Read afterwards they would be the new layout, and the
  // comparisons below would prove nothing.
  const QRect priorityPlace = priority->geometry();
  const QRect captionPlace = caption->geometry();
  const QRect designed = date->geometry();
  const QSize designedSize = dialog.size();
  dialog.Fill(Slot(table, 0));
  const QString text = DueDateText(value);
  QCOMPARE(date->text(), text);
  // The whole text inside the box's border, after the indent a bordered label keeps.
  const QFontMetrics metrics(date->font());
  // With a frame and no indent set, QLabel uses half the width of an "x" as its indent. That room
  // is lost to the text and has to be added to its width.
  const int indent = metrics.horizontalAdvance(QLatin1Char('x')) / 2;
  QVERIFY2(
      metrics.horizontalAdvance(text) + indent <= date->contentsRect().width(),
      qPrintable(QStringLiteral("%1 px of text in %2 px").arg(metrics.horizontalAdvance(text)).arg(date->width())));
  // The box grows to the right only, and only when the text needs it; the priority's
  // caption and box stay on the row after it, in their order, the box as far from the
  // dialog's right edge as designed, and the dialog stays centred on the screen.
  QCOMPARE(date->geometry().topLeft(), designed.topLeft());
  QCOMPARE(date->height(), designed.height());
  // A space separates the date from the time, so a text without one is a date alone or a number.
  // Those fit the designed box, and neither the box nor the dialog may change for them.
  if (!text.contains(QLatin1Char(' '))) {
    QCOMPARE(date->geometry(), designed);
    QCOMPARE(dialog.size(), designedSize);
  }
  // Strictly less, since right() is the last pixel of a box: equal values would mean that the two
  // overlap by a pixel.
  QVERIFY(date->geometry().right() < caption->geometry().left());
  QVERIFY(caption->geometry().right() < priority->geometry().left());
  QVERIFY(caption->width() >= caption->sizeHint().width());
  QCOMPARE(caption->y(), captionPlace.y());
  QVERIFY(caption->x() >= captionPlace.x());
  QCOMPARE(priority->size(), priorityPlace.size());
  QCOMPARE(priority->y(), priorityPlace.y());
  // The room to the right of the priority box is the same before and after, so the dialog must
  // widen by exactly as much as that box moves.
  QCOMPARE(dialog.width() - priority->geometry().right(), designedSize.width() - priorityPlace.right());
  QCOMPARE(dialog.height(), designedSize.height());
  QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
  const QRect screen = dialog.screen()->geometry(), frame = dialog.frameGeometry();
  // A dialog that widened without being moved would have all its extra width on the right and fail
  // here.
  QVERIFY(qAbs((frame.left() - screen.left()) - (screen.right() - frame.right())) <= 1);
}

void TestReminder::dialog_bodyBox() {
  ReminderDialog dialog;
  auto* box = Child<QPlainTextEdit>(dialog, "lblContains");
  QVERIFY(box);
  // Where the bordered label of the body was, with the same border as the other fields.
  QCOMPARE(box->geometry(), TwipsRect(960, 960, 3375, 1095));
  QCOMPARE(box->frameShape(), QFrame::Box);
  QCOMPARE(box->frameShadow(), QFrame::Plain);
  QCOMPARE(box->lineWidth(), 1);
  QVERIFY(box->isReadOnly());
  QCOMPARE(box->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

  // Keys scroll and select; none changes the text, and Tab moves on to OK.
  TodoItem item;
  item.Title = FixedWidth(QStringLiteral("見出し"), 32);
  item.Contains = FixedWidth(QStringLiteral("本文"), 256);
  item.DueDate = OaFromDate(kToday);
  dialog.Fill(item);
  dialog.show();
  // The dialog has to be on screen before keys are sent, as the last check, that Enter hid it,
  // would otherwise pass without Enter doing anything.
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  box->setFocus();
  QTest::keyClicks(box, QStringLiteral("xyz"));
  QTest::keyClick(box, Qt::Key_Backspace);
  QTest::keyClick(box, Qt::Key_Delete);
  QCOMPARE(box->toPlainText(), QStringLiteral("本文"));
  QTest::keyClick(box, Qt::Key_Tab);
  // The dialog's own focusWidget() is asked because it names the child that last took the focus
  // even when the window is not the active one.
  QCOMPARE(dialog.focusWidget(), Child<QPushButton>(dialog, "Command1"));
  // Enter in the body is OK's, as anywhere in the reminder.
  box->setFocus();
  QTest::keyClick(box, Qt::Key_Return);
  QVERIFY(!dialog.isVisible());
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

// The rows give the stored and the shown text apart, since line ends change on the way: "\r\n" in
// the file is a single "\n" in the box. The twenty lines come to 169 characters and the fifty
// words to 249, so both fit the 256 of the field uncut.
void TestReminder::dialog_bodyShownWhole_data() {
  QTest::addColumn<QString>("stored");  // the body as the file holds it, before padding
  QTest::addColumn<QString>("shown");
  QTest::addColumn<bool>("scrolls");
  QTest::newRow("one short line") << "電話する"
                                  << "電話する" << false;
  const QString full = QString(128, QChar(0x3042));  // 128 あ: the whole 256 bytes, no space to break at
  QTest::newRow("a full body without spaces") << full << full << true;
  QStringList lines;
  for (int i = 1; i <= 20; ++i) lines << QStringLiteral("line %1").arg(i);
  QTest::newRow("twenty lines") << lines.join(QStringLiteral("\r\n")) << lines.join(QLatin1Char('\n')) << true;
  QTest::newRow("words that wrap past five lines") << QString(QStringLiteral("word ")).repeated(50).trimmed()
                                                   << QString(QStringLiteral("word ")).repeated(50).trimmed() << true;
}

void TestReminder::dialog_bodyShownWhole() {
  QFETCH(QString, stored);
  QFETCH(QString, shown);
  QFETCH(bool, scrolls);
  TodoItem item;
  item.Title = FixedWidth(QStringLiteral("見出し"), 32);
  item.Contains = FixedWidth(stored, 256);
  item.DueDate = OaFromDate(kToday);
  item.Priority = 1;
  ReminderDialog dialog;
  dialog.Fill(item);
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  auto* box = Child<QPlainTextEdit>(dialog, "lblContains");
  QCOMPARE(box->toPlainText(), shown);  // every character is there, none cut
  // A screen reader gets the whole body too, not just the lines in view.
  QCOMPARE(QAccessible::queryAccessibleInterface(box)->text(QAccessible::Description), shown);
  QScrollBar* bar = box->verticalScrollBar();
  // A maximum above 0 means there is something to scroll to. The check is repeated for a while
  // because the range can settle after the window is first shown.
  QTRY_COMPARE(bar->maximum() > 0, scrolls);
  QCOMPARE(bar->value(), 0);                                   // it opens at the first line
  QCOMPARE(box->geometry(), TwipsRect(960, 960, 3375, 1095));  // the box does not grow
  if (!scrolls) return;
  // Scrolled to its end the box shows the last line.
  QTextCursor end(box->document());
  end.movePosition(QTextCursor::End);
  // The end must be out of view first; otherwise finding it in view after the scroll would say
  // nothing.
  QVERIFY(!box->viewport()->rect().contains(box->cursorRect(end)));
  bar->setValue(bar->maximum());
  QVERIFY(box->viewport()->rect().contains(box->cursorRect(end)));
}

// Title and body come from the user's entries, so tags and entities in them have to appear as
// typed. "&amp;" must stay five characters and not become "&".
void TestReminder::dialog_textIsNeverMarkup() {
  TodoItem item;
  item.Title = FixedWidth(QStringLiteral("<b>太字</b>"), 32);
  item.Contains = FixedWidth(QStringLiteral("<a href=\"x\">link</a> &amp; <br>"), 256);
  item.DueDate = 1;
  item.Priority = 1;
  ReminderDialog dialog;
  dialog.Fill(item);
  auto* label = Child<QLabel>(dialog, "lblTitle");
  QCOMPARE(label->textFormat(), Qt::PlainText);
  QCOMPARE(label->openExternalLinks(), false);
  QCOMPARE(label->text(), item.Title);
  // The body box holds plain text only: the tags are its text.
  QCOMPARE(Child<QPlainTextEdit>(dialog, "lblContains")->toPlainText(),
           QStringLiteral("<a href=\"x\">link</a> &amp; <br>"));
  // Drawn as plain text the tags take room; as markup "<b>" would vanish.
  auto* probe = new QLabel(&dialog);
  probe->setTextFormat(Qt::PlainText);
  probe->setText(QStringLiteral("太字"));
  QVERIFY(Child<QLabel>(dialog, "lblTitle")->sizeHint().width() > probe->sizeHint().width() + 20);
}

// Pairs each control with its accessible name and description. A field is named by its caption
// without the colon and described by its value; the title's description also lacks the padding
// that its label text keeps.
void TestReminder::dialog_controlsHaveSpokenNames() {
  TodoItem item;
  item.Title = FixedWidth(QStringLiteral("歯医者"), 32);
  item.Contains = FixedWidth(QStringLiteral("電話する"), 256);
  item.DueDate = OaFromDate(QDate(2002, 8, 17));
  item.Priority = 2;
  ReminderDialog dialog;
  dialog.Fill(item);
  const QList<QPair<QString, QPair<QString, QString>>> expected = {
      {"Label1", {"期日になりました。", ""}}, {"Label2", {"見出し：", ""}},
      {"lblTitle", {"見出し", "歯医者"}},     {"Label3", {"内容：", ""}},
      {"lblContains", {"内容", "電話する"}},  {"Label6", {"期日：", ""}},
      {"lblDate", {"期日", "2002/08/17"}},    {"Label8", {"優先度：", ""}},
      {"lblPriority", {"優先度", "2"}},       {"Command1", {"OK", ""}},
  };
  for (const auto& [name, spoken] : expected) {
    auto* widget = Child<QWidget>(dialog, qPrintable(name));
    QVERIFY2(widget, qPrintable(name));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
    QVERIFY2(a, qPrintable(name));
    QCOMPARE(a->text(QAccessible::Name), spoken.first);
    // An empty description in the table means that it is not checked, not that it has to be empty.
    if (!spoken.second.isEmpty()) QCOMPARE(a->text(QAccessible::Description), spoken.second);
  }
}

void TestReminder::dialog_okAndCloseEndTheWait_data() {
  QTest::addColumn<bool>("byOk");
  QTest::newRow("OK button") << true;
  QTest::newRow("close button") << false;
}

void TestReminder::dialog_okAndCloseEndTheWait() {
  QFETCH(bool, byOk);
  ReminderDialog dialog;
  // Queued before exec() but run by its event loop, so the click or close arrives while the dialog
  // is waiting. Called directly, it would come before the wait began.
  QTimer::singleShot(0, &dialog, [&dialog, byOk] {
    if (byOk)
      QTest::mouseClick(Child<QPushButton>(dialog, "Command1"), Qt::LeftButton);
    else
      dialog.close();
  });
  // The result -1 is neither Accepted nor Rejected, so a wait ended by this timer fails the
  // comparison below. With the dialog as its context the timer goes away with it and cannot fire
  // in a later test.
  QTimer::singleShot(10000, &dialog, [&dialog] { dialog.done(-1); });  // bounds the wait
  const int result = dialog.exec();
  QCOMPARE(result, byOk ? int(QDialog::Accepted) : int(QDialog::Rejected));
  QVERIFY(!dialog.isVisible());
}

// Values are days, with the time as a fraction: 0.375 of 24 hours is 9:00:00, and 13:05:09 is
// 47109 of 86400 seconds. Before day 0, 1899/12/30, the fraction still counts forward within its
// day: -1.25 is day -1, 1899/12/29, plus a quarter of a day, 6:00.
void TestReminder::dueDateText_data() {
  QTest::addColumn<double>("value");
  QTest::addColumn<QString>("text");
  const double day = OaFromDate(QDate(2002, 8, 17));
  QTest::newRow("midnight: the date alone") << day << "2002/08/17";
  QTest::newRow("afternoon") << day + (13 * 3600 + 5 * 60 + 9) / 86400.0 << "2002/08/17 13:05:09";
  QTest::newRow("single-digit hour") << day + 0.375 << "2002/08/17 9:00:00";
  QTest::newRow("one second past midnight") << day + 1 / 86400.0 << "2002/08/17 0:00:01";
  // 0.4 seconds before midnight is 23:59:59.6, which rounds to 24:00:00. The day has to move on
  // with it, and being midnight it loses its time.
  QTest::newRow("half a second to midnight rounds to the next day") << day + 1 - 0.4 / 86400.0 << "2002/08/18";
  QTest::newRow("before 1900 with a time") << -1.25 << "1899/12/29 6:00:00";
  QTest::newRow("first day that can be shown") << kOaFirst << "1601/01/01";
  // kOaPastLast is the first value out of range, so the last day is one less; two rows down the
  // bound itself already appears as a number.
  QTest::newRow("last day that can be shown") << kOaPastLast - 1 << "9999/12/31";
  QTest::newRow("before 1601: its number") << -200000.5 << "-200000.5";
  QTest::newRow("after 9999: its number") << kOaPastLast << "2958466";
  // Seventeen significant digits are enough to tell any two doubles apart, which is why the last
  // digit here is not a plain zero.
  QTest::newRow("a huge number") << -1e300 << "-1.0000000000000001e+300";
  QTest::newRow("not a number") << kNaN << "nan";
  QTest::newRow("infinity") << kInf << "inf";
}

void TestReminder::dueDateText() {
  QFETCH(double, value);
  QFETCH(QString, text);
  QCOMPARE(DueDateText(value), text);
}

// Widgets need a QApplication, which this macro creates before it runs the tests.
QTEST_MAIN(TestReminder)
#include "tst_reminderdialog.moc"
