// The entry dialog on the offscreen platform: its layout and keyboard, the outcome that
// Register, Erase, Reset and Cancel return, the refusals, and the text limits. What the
// main window does with the outcome is in tests/main.

#include "datefield.h"
#include "entrydialog.h"
#include "fixtures.h"
#include "items.h"
#include "messages.h"
#include "oadate.h"
#include "textfields.h"
#include "todo.h"
#include "todofile.h"
#include "todolistmodel.h"
#include "twips.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <cstring>
#include <memory>

using namespace kirimo;

namespace {

// kDay and kToday are one day in two forms, day number 46000 and 2025-12-09, and must be changed
// together. The tests add offsets to both: an entry due kDay + 1 has to show as 2025/12/10, and a
// date moved by kToday.addDays(2) has to be stored as kDay + 2.
constexpr double kDay = 46000.0;  // 2025-12-09
const QDate kToday(2025, 12, 9);

// The entry of slot i as the main window's tests fill it.
TodoItem Entry(int i, qint16 check = 0) {
  // The strings go through a table slot and are read back, so the item has the form in which a
  // stored entry reaches the dialog, not the bare literals. Entry(1) gives 予定1 and 内容1, due 46001
  // (2025-12-10), priority 1 + 1 % 5 = 2. The remainder keeps priorities within 1 to 5, and
  // Entry(0) is due on kToday itself.
  TodoTable table;
  StoreSlot(table, 0, QStringLiteral("予定%1").arg(i), QStringLiteral("内容%1").arg(i), kDay + i, qint16(1 + i % 5),
            check);
  return Slot(table, 0);
}

using Kind = EntryOutcome::Kind;

// Types text key by key, as a keyboard gives it (any characters, not only ASCII).
void Type(QWidget* w, const QString& text) {
  // Each UTF-16 unit is sent as a press and a release whose character travels in the event's text,
  // while the key code stays Key_unknown. Full-width digits and kanji can be sent this way, and a
  // field has to read the text, not the code. Empty text sends nothing, which the calendar rows
  // with nothing typed rely on.
  for (QChar c : text) QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Comparing the bytes lets a NaN equal itself and catches a change in the last bit. QCOMPARE on
// doubles allows a relative difference of about 1e-12, which at day 46000 is 4.6e-8 of a day, or
// some 4 milliseconds.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The note a text box shows when it leaves characters out; empty when none is shown.
QString Note() { return QToolTip::isVisible() ? QToolTip::text() : QString(); }
// These three texts are compared with the tool tip in full, so a change of wording in the dialog
// has to be made here too. When a paste breaks two rules, the expected note is kUnstorable, a line
// break, then the note on length.
const QString kUnstorable = QStringLiteral("保存できない文字（絵文字など）は入力できません。");
const QString kTitleFull = QStringLiteral("見出しは16文字までです。");
const QString kBodyFull = QStringLiteral("内容は128文字までです（改行は2文字に数えます）。");

}  // namespace

// Drives the entry dialog as a user would and checks what it hands back. A test opens a dialog on
// an entry or on the new-entry defaults, changes the controls by key, mouse, input method or
// setter, then clicks a button and reads Outcome(). The dialog is not run modally, so the test
// keeps control while it is open and can look at it after a refusal. Refusals arrive in messages_
// through the hook that init() sets before each test row, and notes about left-out characters are
// read from the tool tip, which all tests share.
class TestEntryDialog : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void window_frameAndSize();
  void controls_data();
  void controls();
  void keyboard_focusOrder();
  void keyboard_enterAndEscape_data();
  void keyboard_enterAndEscape();

  void fill_fromEntryAndDefaults_data();
  void fill_fromEntryAndDefaults();
  void register_titleChecks_data();
  void register_titleChecks();
  void register_priority_data();
  void register_priority();
  void register_checkStoredUnchanged_data();
  void register_checkStoredUnchanged();
  void register_dateZeroRefused();
  void register_dateKeepsTimeOfDay();
  void register_unchangedKeepsRecordBytes_data();
  void register_unchangedKeepsRecordBytes();
  void erase_returnsErased();
  void resetAndCancel_data();
  void resetAndCancel();
  void postpone_markClears_data();
  void postpone_markClears();
  void postpone_resetPutsBothBack();
  void close_everyWayGivesThePosition_data();
  void close_everyWayGivesThePosition();

  void typing_intoAnEntry_data();
  void typing_intoAnEntry();
  void date_typed_data();
  void date_typed();
  void date_partTypedOverAClick_data();
  void date_partTypedOverAClick();
  void date_arrowsAndFocus();
  void date_impossibleShownAndRefused_data();
  void date_impossibleShownAndRefused();
  void numberFields_noComposition();
  void calendar_opensFromTheKeyboard_data();
  void calendar_opensFromTheKeyboard();
  void calendar_keepsWhatWasTyped_data();
  void calendar_keepsWhatWasTyped();
  void calendar_headerYearThenMonth();

  void limits_paste_data();
  void limits_paste();
  void limits_typing();
  void limits_inputMethod_data();
  void limits_inputMethod();
  void limits_textFromTheProgram();

 private:
  std::unique_ptr<EntryDialog> Open(const TodoItem& entry, TwipsPoint place = {});
  // The defaults have an empty heading, which Register refuses, so a test that wants a new entry
  // registered has to set a heading first.
  std::unique_ptr<EntryDialog> OpenNew() { return Open(NewEntryDefaults(kToday)); }
  template <typename T>
  T* Child(EntryDialog* form, const char* name) {
    // The lookup matches type and object name together, so a control of the wrong class counts as
    // missing. It ends the run with qFatal because QVERIFY contains a plain return and cannot be
    // used in a function that returns a value; passing back null would crash later, far from the
    // cause.
    T* w = form->findChild<T*>(QString::fromLatin1(name));
    if (!w) qFatal("no control %s", name);
    return w;
  }

  // Open() makes its dialogs children of this widget. A test's unique_ptr destroys the dialog
  // first, which takes it off the parent's list of children, so it is not deleted a second time
  // when the test object goes.
  QWidget owner_;  // stands for the main window
  // Texts the message hook received in the current test row, in order. An empty list means that
  // nothing was refused; tests that register again after a refusal check that the count stays at
  // 1.
  QStringList messages_;
};

// Qt Test calls this before each test function and, where there is a data table, before each of
// its rows. State shared between rows, namely the tool tip and the message list, has to be cleared
// here.
void TestEntryDialog::init() {
  QToolTip::hideText();
  // hideText() does not take the tip away at once, so this waits until it is gone. Without the
  // wait, a test that expects no note could read the one left by the row before.
  QTRY_VERIFY(Note().isEmpty());
  messages_.clear();
  // The lambda holds a pointer to this object, so the hook must not outlive it. cleanup() empties
  // it after each row, also when the row failed.
  SetMessageHook([this](const QString& text) { messages_ << text; });
}

void TestEntryDialog::cleanup() { SetMessageHook({}); }

// Constructing the dialog sets up its controls; Load() is called before a test reads the fields or
// changes them. The tests of the frame and the layout build the dialog directly and leave Load()
// out. The form is returned hidden, and tests that need focus, a position or real key handling
// show it themselves.
std::unique_ptr<EntryDialog> TestEntryDialog::Open(const TodoItem& entry, TwipsPoint place) {
  // The fixed clock makes today 2025-12-09 for the dialog whatever the machine says. The
  // postponing tests depend on it, since their entry is due on that very day.
  auto form = std::make_unique<EntryDialog>(entry, place, &owner_, fixture::FixedClock(kToday));
  form->Load();
  return form;
}

// ---- the window and its controls -------------------------------------------------

void TestEntryDialog::window_frameAndSize() {
  QWidget owner;
  // The owner is declared before the form and so is destroyed after it. In the other order the
  // owner would try to delete a child that lives on the stack.
  EntryDialog form(Entry(0), {}, &owner);
  QCOMPARE(form.windowTitle(), QStringLiteral("登録・確認画面"));
  // At 15 twips a pixel, 4485 / 15 = 299 and 3285 / 15 = 219. Equal minimum and maximum sizes,
  // checked next, mean that the user cannot resize the window.
  QCOMPARE(form.size(), QSize(299, 219));  // 4485 × 3285 twips
  QCOMPARE(form.minimumSize(), form.maximumSize());
  QCOMPARE(form.windowType(), Qt::Dialog);  // owned by the main window: no taskbar button
  QCOMPARE(form.parentWidget(), &owner);
  QVERIFY(form.windowFlags() & Qt::WindowCloseButtonHint);
  QVERIFY(!(form.windowFlags() & Qt::WindowMinimizeButtonHint));
  QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
  QVERIFY(!form.windowIcon().isNull());
}

void TestEntryDialog::controls_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QRect>("twips");
  QTest::addColumn<QString>("caption");  // the text shown, or the name spoken for boxes
  QTest::addColumn<QString>("spoken");
  // The name serves as the row's tag and as the object name to look up. An empty caption or spoken
  // name means that it is not checked for that control. Positions are in twips: {720, 120, 2175,
  // 375} is a box at 48, 8 of 145 by 25 pixels.
  auto row = [](const char* name, QRect r, const QString& caption, const QString& spoken) {
    QTest::newRow(name) << QString::fromLatin1(name) << r << caption << spoken;
  };
  row("Label1", {120, 240, 495, 180}, "見出し", "");
  row("txtTitle", {720, 120, 2175, 375}, "", "見出し");
  row("Label2", {120, 720, 360, 180}, "内容", "");
  row("txtContains", {720, 720, 2175, 1455}, "", "内容");
  row("Label3", {120, 2400, 360, 180}, "期日", "");
  row("DTP", {720, 2280, 2175, 375}, "", "期日");
  row("Label4", {120, 2835, 1680, 180}, "優先度(高1←・→5低）", "");
  row("cmbPriority", {2160, 2760, 735, 300}, "", "優先度(高1←・→5低）");
  row("chkCheck", {3120, 2760, 1215, 375}, "チェック", "チェック");
  row("cmdReserved", {3120, 120, 1215, 495}, "登録(&A)", "登録");
  row("cmdCancel", {3120, 720, 1215, 495}, "キャンセル(&C)", "キャンセル");
  row("cmdReset", {3120, 1320, 1215, 495}, "リセット(&R)", "リセット");
  row("cmdErase", {3120, 1920, 1215, 495}, "削除(&D)", "削除");
}

void TestEntryDialog::controls() {
  QFETCH(QString, name);
  QFETCH(QRect, twips);
  QFETCH(QString, caption);
  QFETCH(QString, spoken);
  EntryDialog form(Entry(0), {}, &owner_);
  QWidget* w = form.findChild<QWidget*>(name);
  QVERIFY(w);
  const QRect expected = TwipsRect(twips.x(), twips.y(), twips.width(), twips.height());
  if (auto* label = qobject_cast<QLabel*>(w)) {
    // Labels are sized to their text: they keep their place and grow with a larger font.
    QCOMPARE(label->pos(), expected.topLeft());
    QVERIFY(label->width() >= expected.width() && label->height() >= expected.height());
    QCOMPARE(label->text(), caption);
    // The label's own font is measured, so a caption that would be cut off fails here even when
    // the label has the expected place. The buddy checked next is the control that the label
    // stands for.
    QVERIFY(label->fontMetrics().horizontalAdvance(caption) <= label->contentsRect().width());
    QVERIFY(label->buddy());
  } else {
    QCOMPARE(w->geometry(), expected);
    // The text is read through the property system because w is a plain QWidget here. Boxes have
    // an empty caption in the table and skip this check.
    if (!caption.isEmpty()) QCOMPARE(w->property("text").toString(), caption);
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      // The caption fits inside the control, its access-key marker not drawn.
      const QString drawn = QString(caption).remove(u'&');
      QVERIFY(button->fontMetrics().horizontalAdvance(drawn) <= button->contentsRect().width());
    }
  }
  if (!spoken.isEmpty()) QCOMPARE(w->accessibleName(), spoken);
  if (auto* button = qobject_cast<QPushButton*>(w)) {
    // A push button in a QDialog is an auto-default button unless told otherwise, and Enter
    // pressed in a text box would then click one. Both flags have to be off for Enter in the
    // heading or the date to do nothing.
    QVERIFY(!button->autoDefault());
    QVERIFY(!button->isDefault());
  }
  // QRect::right() is left + width - 1, so a control that ends exactly at the window's edge still
  // passes, and one a pixel further out fails.
  QVERIFY(w->geometry().right() < form.width() && w->geometry().bottom() < form.height());
}

void TestEntryDialog::keyboard_focusOrder() {
  const TodoItem entry = Entry(0);
  auto form = Open(entry);
  form->show();
  // Until the window is active there is no focus widget, and the first key click below would have
  // no target.
  QVERIFY(QTest::qWaitForWindowActive(form.get()));
  auto named = [&form]() {
    // Focus can rest on an inner part of a control, such as the line edit Qt puts in a date field.
    // Walking up past unnamed widgets and Qt's own qt_ names gives the control the table knows. An
    // empty name means that the focus is on none of the form's named controls.
    for (QWidget* w = QApplication::focusWidget(); w && w != form.get(); w = w->parentWidget())
      if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_"))) return w->objectName();
    return QString();
  };
  QStringList order{named()};
  // Nine Tabs pass through the nine controls that take focus and end on the heading again, so ten
  // names are collected and the first equals the last.
  for (int i = 0; i < 9; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    order << named();
  }
  QCOMPARE(order, (QStringList{"txtTitle", "txtContains", "cmdReserved", "cmdCancel", "cmdReset", "DTP", "cmbPriority",
                               "chkCheck", "cmdErase", "txtTitle"}));
  // The second Tab was pressed inside the body. Its text is unchanged, so the key moved the focus
  // and was not typed as a tab character.
  QCOMPARE(Child<QPlainTextEdit>(form.get(), "txtContains")->toPlainText(), QStringLiteral("内容0"));
}

void TestEntryDialog::keyboard_enterAndEscape_data() {
  QTest::addColumn<QString>("focus");
  QTest::addColumn<int>("key");
  QTest::addColumn<bool>("closes");
  QTest::addColumn<bool>("stores");  // the outcome is registered
  QTest::newRow("Enter in the heading registers nothing") << "txtTitle" << int(Qt::Key_Return) << false << false;
  QTest::newRow("Enter in the date does nothing") << "DTP" << int(Qt::Key_Return) << false << false;
  QTest::newRow("Esc in the heading cancels") << "txtTitle" << int(Qt::Key_Escape) << true << false;
  QTest::newRow("Esc in the date cancels") << "DTP" << int(Qt::Key_Escape) << true << false;
  QTest::newRow("Esc on the register button cancels") << "cmdReserved" << int(Qt::Key_Escape) << true << false;
  QTest::newRow("Enter on the focused register button") << "cmdReserved" << int(Qt::Key_Return) << true << true;
  QTest::newRow("Enter on the focused cancel button") << "cmdCancel" << int(Qt::Key_Enter) << true << false;
}

void TestEntryDialog::keyboard_enterAndEscape() {
  QFETCH(QString, focus);
  QFETCH(int, key);
  QFETCH(bool, closes);
  QFETCH(bool, stores);
  auto form = OpenNew();
  form->show();
  QVERIFY(QTest::qWaitForWindowActive(form.get()));
  // With a valid heading, a Register set off by mistake would go through and show as Registered.
  // With an empty one it would be refused, and the form would stay open just as if the key had
  // done nothing.
  Child<QLineEdit>(form.get(), "txtTitle")->setText("鍵");
  QWidget* target = form->findChild<QWidget*>(focus);
  target->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
  QCOMPARE(!form->isVisible(), closes);
  // The outcome reads Cancelled from the start and changes when Register or Erase goes through, so
  // this can be checked on a form that is still open. The dialog result is compared only for rows
  // that close it.
  QCOMPARE(form->Outcome().kind, stores ? Kind::Registered : Kind::Cancelled);
  if (closes) QCOMPARE(form->result(), int(stores ? QDialog::Accepted : QDialog::Rejected));
  QVERIFY(messages_.isEmpty());
}

// ---- FillFields and Register ------------------------------------------------------

void TestEntryDialog::fill_fromEntryAndDefaults_data() {
  QTest::addColumn<bool>("isNew");
  QTest::addColumn<QString>("title");
  QTest::addColumn<QDate>("date");
  QTest::addColumn<QString>("priority");
  QTest::addColumn<Qt::CheckState>("check");
  QTest::newRow("an entry, title without its padding")
      << false << QStringLiteral("予定1") << QDate(2025, 12, 10) << "2" << Qt::Checked;
  QTest::newRow("the new-entry defaults") << true << "" << kToday << "5" << Qt::Unchecked;
}

void TestEntryDialog::fill_fromEntryAndDefaults() {
  QFETCH(bool, isNew);
  QFETCH(QString, title);
  QFETCH(QDate, date);
  QFETCH(QString, priority);
  QFETCH(Qt::CheckState, check);
  // Entry(1, 1) is due on 46001, which is 2025-12-10, with priority 1 + 1 % 5 = 2 and the mark 1,
  // shown as checked. These are the values of the first row in the table.
  auto form = isNew ? OpenNew() : Open(Entry(1, 1));
  form->show();
  QVERIFY(QTest::qWaitForWindowActive(form.get()));
  auto* txtTitle = Child<QLineEdit>(form.get(), "txtTitle");
  QCOMPARE(form->focusWidget(), txtTitle);
  QCOMPARE(txtTitle->text(), title);
  QCOMPARE(Child<QDateEdit>(form.get(), "DTP")->date(), date);
  QCOMPARE(Child<QComboBox>(form.get(), "cmbPriority")->currentText(), priority);
  QCOMPARE(Child<QCheckBox>(form.get(), "chkCheck")->checkState(), check);
  // Nothing is selected; the caret is after the heading and after the body.
  auto* body = Child<QPlainTextEdit>(form.get(), "txtContains");
  QVERIFY(!txtTitle->hasSelectedText());
  QCOMPARE(txtTitle->cursorPosition(), int(title.size()));
  QVERIFY(!body->textCursor().hasSelection());
  QVERIFY(body->textCursor().atEnd());
  // The stored body is padded with spaces. If the padding were shown, the caret at the end would
  // stand behind it, and text typed there would not follow the visible words.
  QVERIFY(!body->toPlainText().endsWith(u' '));
  auto* dtp = Child<QDateEdit>(form.get(), "DTP");
  QCOMPARE(dtp->displayFormat(), QStringLiteral("yyyy/MM/dd"));
  QVERIFY(dtp->calendarPopup());
  QCOMPARE(dtp->minimumDate(), QDate(1601, 1, 1));
  QCOMPARE(dtp->maximumDate(), QDate(9999, 12, 31));
}

void TestEntryDialog::register_titleChecks_data() {
  QTest::addColumn<QString>("title");
  QTest::addColumn<bool>("accepted");
  QTest::newRow("empty") << "" << false;
  QTest::newRow("the placeholder") << "ここに見出しを入れてね" << false;
  QTest::newRow("three spaces") << "   " << true;
  QTest::newRow("the placeholder and a space") << "ここに見出しを入れてね " << true;
}

// The heading is compared as it stands, with no trimming: only the empty text and the exact
// placeholder are refused, while three spaces, or the placeholder with one more space, are
// accepted. A refusal leaves the form open, keeps the outcome Cancelled and puts the focus back in
// the heading.
void TestEntryDialog::register_titleChecks() {
  QFETCH(QString, title);
  QFETCH(bool, accepted);
  auto form = OpenNew();
  form->show();
  Child<QLineEdit>(form.get(), "txtTitle")->setText(title);
  Child<QPushButton>(form.get(), "cmdReserved")->click();
  QCOMPARE(form->Outcome().kind, accepted ? Kind::Registered : Kind::Cancelled);
  QCOMPARE(form->isVisible(), !accepted);
  QCOMPARE(messages_, accepted ? QStringList() : QStringList{"タイトルをちゃんとつけてください"});
  if (accepted) QCOMPARE(form->Outcome().item.Title, title);
  if (!accepted) QCOMPARE(form->focusWidget(), Child<QWidget>(form.get(), "txtTitle"));
}

void TestEntryDialog::register_priority_data() {
  QTest::addColumn<QString>("typed");  // empty: "1" chosen from the list
  QTest::addColumn<bool>("accepted");
  QTest::addColumn<int>("stored");
  QTest::newRow("3 typed") << "3" << true << 3;
  QTest::newRow("1 chosen") << "" << true << 1;
  // A half goes to the even neighbour, so 2.5 is stored as 2, where ordinary rounding up would
  // give 3.
  QTest::newRow("2.5 rounds to even 2") << "2.5" << true << 2;
  QTest::newRow("full-width digit") << "２" << true << 2;
  // The list offers 1 to 5, but the rule for typed numbers is the range of a 16-bit integer. So 7
  // and -1 are stored as typed, and 32768, one past the largest value, is refused.
  QTest::newRow("outside 1-5 but a number") << "7" << true << 7;
  QTest::newRow("abc refused") << "abc" << false << 0;
  QTest::newRow("99999 refused") << "99999" << false << 0;
  // A single space stands for the empty case here, because an empty string in this column already
  // means choosing from the list.
  QTest::newRow("empty refused") << " " << false << 0;
  QTest::newRow("-1 stored as typed") << "-1" << true << -1;
  QTest::newRow("32768 refused") << "32768" << false << 0;
}

void TestEntryDialog::register_priority() {
  QFETCH(QString, typed);
  QFETCH(bool, accepted);
  QFETCH(int, stored);
  auto form = Open(Entry(0));
  form->show();
  auto* combo = Child<QComboBox>(form.get(), "cmbPriority");
  QVERIFY(combo->isEditable());
  QCOMPARE(combo->count(), 5);
  if (typed.isEmpty()) {
    combo->setCurrentIndex(0);
  } else {
    // The old value is cleared first, as keys typed after it would be added to it: 3 typed behind
    // the entry's 1 would make 13.
    combo->lineEdit()->clear();
    Type(combo->lineEdit(), typed);
  }
  Child<QPushButton>(form.get(), "cmdReserved")->click();
  if (accepted) {
    QVERIFY(messages_.isEmpty());
    QCOMPARE(form->Outcome().kind, Kind::Registered);
    QCOMPARE(form->Outcome().item.Priority, qint16(stored));
  } else {
    QCOMPARE(messages_, QStringList{"優先度には -32768 から 32767 までの整数を入れてください。"});
    QVERIFY(form->isVisible());
    QCOMPARE(form->Outcome().kind, Kind::Cancelled);
    QCOMPARE(form->focusWidget(), combo);
  }
}

void TestEntryDialog::register_checkStoredUnchanged_data() {
  QTest::addColumn<int>("stored");
  QTest::addColumn<int>("clicks");  // clicks on the check box: 0 → 1 → 2 → 0
  QTest::addColumn<int>("expected");
  QTest::newRow("0 kept") << 0 << 0 << 0;
  QTest::newRow("1 kept") << 1 << 0 << 1;
  QTest::newRow("2 greyed kept") << 2 << 0 << 2;
  QTest::newRow("0 clicked to 1") << 0 << 1 << 1;
  QTest::newRow("1 clicked to greyed") << 1 << 1 << 2;
  QTest::newRow("greyed clicked to 0") << 2 << 1 << 0;
  QTest::newRow("7 from the file kept") << 7 << 0 << 7;
  QTest::newRow("0 clicked round to 0") << 0 << 3 << 0;
}

// The mark is written back unchanged unless the user clicks the box. That matters for 7, which has
// no check state of its own: if Register derived the mark from the box, it would be lost.
void TestEntryDialog::register_checkStoredUnchanged() {
  QFETCH(int, stored);
  QFETCH(int, clicks);
  QFETCH(int, expected);
  auto form = Open(Entry(0, qint16(stored)));
  auto* check = Child<QCheckBox>(form.get(), "chkCheck");
  QVERIFY(check->isTristate());
  // The file's numbers and Qt's differ: a stored 1 is checked and 2 is greyed, while
  // Qt::PartiallyChecked is 1 and Qt::Checked is 2. The array translates them; a cast would swap
  // the two.
  const Qt::CheckState shown[] = {Qt::Unchecked, Qt::Checked, Qt::PartiallyChecked};
  // The condition keeps the index inside the three-element array, so the row with 7 skips this
  // check. The stored values in the table must not be negative.
  if (stored <= 2) QCOMPARE(check->checkState(), shown[stored]);
  for (int i = 0; i < clicks; ++i) check->click();
  Child<QPushButton>(form.get(), "cmdReserved")->click();
  QCOMPARE(form->Outcome().item.Check, qint16(expected));
}

// 1899-12-30 is day 0 of the date count, and Register refuses it with a request for another date.
// The day after it is stored as 1.0, which shows that the refusal is for the value 0 and not for
// old dates in general.
void TestEntryDialog::register_dateZeroRefused() {
  auto form = OpenNew();
  form->show();
  Child<QLineEdit>(form.get(), "txtTitle")->setText("日付なし");
  Child<QDateEdit>(form.get(), "DTP")->setDate(QDate(1899, 12, 30));
  Child<QPushButton>(form.get(), "cmdReserved")->click();
  QCOMPARE(messages_.size(), 1);
  QVERIFY(messages_[0].contains("別の日付"));
  QVERIFY(form->isVisible());
  QCOMPARE(form->Outcome().kind, Kind::Cancelled);
  // Another date goes through.
  Child<QDateEdit>(form.get(), "DTP")->setDate(QDate(1899, 12, 31));
  Child<QPushButton>(form.get(), "cmdReserved")->click();
  QCOMPARE(form->Outcome().kind, Kind::Registered);
  QCOMPARE(form->Outcome().item.DueDate, 1.0);
}

void TestEntryDialog::register_dateKeepsTimeOfDay() {
  TodoItem entry = Entry(0);
  entry.DueDate = kDay + 0.1;  // 02:24 of the day
  {
    auto form = Open(entry);
    Child<QLineEdit>(form.get(), "txtTitle")->setText("名前だけ変える");
    Child<QPushButton>(form.get(), "cmdReserved")->click();
    // The date was not touched, so the stored number must come back bit for bit. Taking it apart
    // into a day and a time and putting it together again could change the last bits.
    QVERIFY(SameBits(form->Outcome().item.DueDate, kDay + 0.1));
  }
  // With a new day the number has to be made afresh, and the time of day is carried over: 0.1 of a
  // day is 2 hours 24 minutes, so the result is 2026-01-01 at 02:24.
  auto form = Open(entry);
  Child<QDateEdit>(form.get(), "DTP")->setDate(QDate(2026, 1, 1));
  Child<QPushButton>(form.get(), "cmdReserved")->click();
  const OaDateTime due = OaToDateTime(form->Outcome().item.DueDate);
  QCOMPARE(due.date, QDate(2026, 1, 1));
  QCOMPARE(due.time, QTime(2, 24));
}

void TestEntryDialog::register_unchangedKeepsRecordBytes_data() {
  using fixture::Record;
  using fixture::Sjis;
  QTest::addColumn<QByteArray>("record");
  QTest::newRow("plain entry") << Record(QStringLiteral("買い物"), kDay, 3, 0, QStringLiteral("牛乳"));
  QTest::newRow("time of day and greyed check") << Record(QStringLiteral("会議"), kDay + 0.4375, 1, 2);
  // Longer than the 16 characters the heading box accepts, so the box cannot show the stored title
  // in full. It must still come back whole when the user leaves it alone.
  QTest::newRow("32-character title") << Record(QString(32, u'x'), kDay);
  // One repetition is three characters, so the body has 240, well past the 128 that the box holds.
  // The stored text, not the shortened one on screen, has to be written back.
  QTest::newRow("long body with line breaks") << Record(Sjis("abc"), Sjis(QString("行\r\n").repeated(80)), kDay, 2, 1);
  QTest::newRow("bytes that do not decode") << Record(QByteArray("\x80\xFF title"), QByteArray("\xA0\x81"), kDay);
  // Writes NUL bytes over positions 3 to 31, right behind the three letters. Padding made of NULs
  // must not be turned into spaces on the way through the dialog.
  QTest::newRow("NUL padding") << Record(QByteArray("nul"), QByteArray(), kDay).replace(3, 29, QByteArray(29, '\0'));
  QTest::newRow("priority 0 and odd check") << Record(QStringLiteral("x"), kDay, 0, -3);
  // The field's last day, 9999-12-31, is day number 2958465, so 3000000 cannot be shown there.
  // Like the NaN in the next row, it has to survive a Register that did not touch the date.
  QTest::newRow("date beyond the picker") << Record(QStringLiteral("遠い"), 3.0e6);
  QTest::newRow("NaN date") << Record(QStringLiteral("謎"), std::nan(""));
}

// The record goes through the whole chain: decoded from the file's bytes, opened in the dialog,
// registered unchanged, stored in the table and encoded again. It is the second entry, with a
// plain one before it, so a mix-up of slots would show too.
void TestEntryDialog::register_unchangedKeepsRecordBytes() {
  QFETCH(QByteArray, record);
  TodoTable table;
  DecodeTodo(fixture::File({fixture::Record("first", kDay), record}), table);
  auto form = Open(Slot(table, 1));
  Child<QPushButton>(form.get(), "cmdReserved")->click();
  QCOMPARE(form->Outcome().kind, Kind::Registered);
  // Stored the way the main window stores it, the record is written back as it was read.
  TodoListModel entries(table, nullptr);
  QVERIFY(entries.Store(1, form->Outcome().item));
  // Records are 300 bytes long, so the one at index 1 starts at byte 300. Comparing bytes also
  // covers values that cannot be compared as numbers, such as NaN, and the hex form makes a
  // difference readable in the test log.
  QCOMPARE(EncodeTodo(table).mid(300, 300).toHex(' '), record.toHex(' '));
}

// ---- Erase, Reset, Cancel, closing ------------------------------------------------

void TestEntryDialog::erase_returnsErased() {
  for (bool isNew : {false, true}) {
    auto form = isNew ? OpenNew() : Open(Entry(2));
    Child<QLineEdit>(form.get(), "txtTitle")->setText("");  // an erase asks nothing of the fields
    Child<QPushButton>(form.get(), "cmdErase")->click();
    // An erase closes the dialog as Accepted, just as Register does. A caller therefore cannot
    // tell the two apart by result() and has to look at the outcome's kind.
    QCOMPARE(form->result(), int(QDialog::Accepted));
    QCOMPARE(form->Outcome().kind, Kind::Erased);
    QVERIFY(messages_.isEmpty());
  }
}

void TestEntryDialog::resetAndCancel_data() {
  QTest::addColumn<bool>("isNew");
  QTest::addColumn<bool>("cancel");  // false: Reset, then Register
  QTest::newRow("reset on an entry") << false << false;
  QTest::newRow("reset on the new-entry defaults") << true << false;
  QTest::newRow("cancel on an entry") << false << true;
  QTest::newRow("cancel on the new-entry defaults") << true << true;
}

void TestEntryDialog::resetAndCancel() {
  QFETCH(bool, isNew);
  QFETCH(bool, cancel);
  const TodoItem entry = isNew ? NewEntryDefaults(kToday) : Entry(1, 2);
  auto form = Open(entry);
  auto* title = Child<QLineEdit>(form.get(), "txtTitle");
  auto* body = Child<QPlainTextEdit>(form.get(), "txtContains");
  auto* date = Child<QDateEdit>(form.get(), "DTP");
  auto* priority = Child<QComboBox>(form.get(), "cmbPriority");
  auto* check = Child<QCheckBox>(form.get(), "chkCheck");
  // The fields as they are shown before any change. The values set next differ from those of both
  // starting entries, so a control that Reset forgot would make the second list unequal.
  const QVariantList shown{title->text(), body->toPlainText(), date->date(), priority->currentText(),
                           int(check->checkState())};
  title->setText("書き換え");
  body->setPlainText("書き換え");
  date->setDate(QDate(2030, 1, 1));
  priority->setEditText("1");
  check->setCheckState(Qt::Checked);
  if (cancel) {
    Child<QPushButton>(form.get(), "cmdCancel")->click();
    QCOMPARE(form->result(), int(QDialog::Rejected));
    QCOMPARE(form->Outcome().kind, Kind::Cancelled);
    return;
  }
  Child<QPushButton>(form.get(), "cmdReset")->click();
  const QVariantList after{title->text(), body->toPlainText(), date->date(), priority->currentText(),
                           int(check->checkState())};
  QCOMPARE(after, shown);
  if (isNew) title->setText("新規");  // the defaults' empty heading would be refused
  Child<QPushButton>(form.get(), "cmdReserved")->click();
  QCOMPARE(form->Outcome().kind, Kind::Registered);
  const TodoItem& item = form->Outcome().item;
  if (isNew) {
    QCOMPARE(item.DueDate, OaFromDate(kToday));
    QCOMPARE(item.Priority, qint16(5));
  } else {
    // This looks beyond what the controls show: after a Reset, the registered item must equal the
    // entry in its stored form, including the padding that the boxes leave out.
    QVERIFY(fixture::SameItem(item, entry));
  }
}

void TestEntryDialog::postpone_markClears_data() {
  QTest::addColumn<int>("stored");        // the entry's mark, due today
  QTest::addColumn<int>("clicksBefore");  // clicks on the check box before the date moves
  QTest::addColumn<QList<int>>("moves");  // the days, from today, the date is set to in turn
  QTest::addColumn<int>("clicksAfter");   // clicks after
  QTest::addColumn<int>("shown");         // the check box's state then (Qt::CheckState)
  QTest::addColumn<bool>("note");         // the note says the mark was cleared
  QTest::addColumn<int>("registered");    // the mark stored by 登録
  // The shown column uses Qt's numbers and the registered column the file's. A greyed box is
  // therefore 1 (G) in the first and 2 in the second.
  const int U = Qt::Unchecked, C = Qt::Checked, G = Qt::PartiallyChecked;
  QTest::newRow("reminded, moved to tomorrow: cleared, with the note")
      << 1 << 0 << QList<int>{1} << 0 << U << true << 0;
  QTest::newRow("reminded, moved a month on: cleared") << 1 << 0 << QList<int>{31} << 0 << U << true << 0;
  QTest::newRow("a mark of the file's own (7), moved on: cleared") << 7 << 0 << QList<int>{2} << 0 << U << true << 0;
  QTest::newRow("moved on, then back to its day: marked again") << 1 << 0 << QList<int>{3, 0} << 0 << C << false << 1;
  // Both moves count from today, 2025-12-09: the first sets 12-12 and clears the mark, the second
  // sets 12-08 and brings it back. What decides is whether the final day lies after the entry's
  // own day, not the direction of the last step.
  QTest::newRow("moved on, then to yesterday: marked again") << 1 << 0 << QList<int>{3, -1} << 0 << C << false << 1;
  QTest::newRow("reminded, moved to an earlier day: kept") << 1 << 0 << QList<int>{-5} << 0 << C << false << 1;
  QTest::newRow("greyed, moved on: left alone") << 2 << 0 << QList<int>{4} << 0 << G << false << 2;
  QTest::newRow("empty, moved on: stays empty") << 0 << 0 << QList<int>{4} << 0 << U << false << 0;
  // The move clears the box, and one click checks it again. The user's click wins, so 1 is
  // registered, while the note about the clearing stays up.
  QTest::newRow("cleared, then checked again by the user: the user's")
      << 1 << 0 << QList<int>{2} << 1 << C << true << 1;
  // Three clicks lead from 1 through greyed and empty back to checked. The box looks as it did at
  // the start, but the user has set it by hand, so moving the date no longer clears it.
  QTest::newRow("set round by the user to checked, then moved on: the user's")
      << 1 << 3 << QList<int>{2} << 0 << C << false << 1;
  QTest::newRow("greyed by the user, then moved on: the user's") << 1 << 1 << QList<int>{2} << 0 << G << false << 2;
}

void TestEntryDialog::postpone_markClears() {
  QFETCH(int, stored);
  QFETCH(int, clicksBefore);
  QFETCH(QList<int>, moves);
  QFETCH(int, clicksAfter);
  QFETCH(int, shown);
  QFETCH(bool, note);
  QFETCH(int, registered);
  QToolTip::hideText();
  auto form = Open(Entry(0, qint16(stored)));
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  auto* check = Child<QCheckBox>(form.get(), "chkCheck");
  auto* date = Child<QDateEdit>(form.get(), "DTP");
  QCOMPARE(date->date(), kToday);
  for (int i = 0; i < clicksBefore; ++i) check->click();
  // Setting the date in code has to have the same effect as a user's change, and each move is
  // judged in turn, so a row with two moves passes through the cleared state.
  for (int day : moves) date->setDate(kToday.addDays(day));
  for (int i = 0; i < clicksAfter; ++i) check->click();
  QCOMPARE(int(check->checkState()), shown);
  // (A note that goes fades out for a moment first.)
  if (note)
    QVERIFY(QToolTip::isVisible() && QToolTip::text() == RearmedNoteText());
  else
    QTRY_VERIFY(!QToolTip::isVisible() || QToolTip::text() != RearmedNoteText());
  Child<QPushButton>(form.get(), "cmdReserved")->click();
  QCOMPARE(form->Outcome().kind, Kind::Registered);
  QCOMPARE(int(form->Outcome().item.Check), registered);
  // The entry was due on kDay exactly, with no time of day, so the stored number is the day count
  // plus the last move: for {3, -1} it is 45999.
  QCOMPARE(form->Outcome().item.DueDate, kDay + moves.last());
  QToolTip::hideText();
}

void TestEntryDialog::postpone_resetPutsBothBack() {
  QToolTip::hideText();
  const TodoItem entry = Entry(0, 1);
  auto form = Open(entry);
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  auto* check = Child<QCheckBox>(form.get(), "chkCheck");
  auto* date = Child<QDateEdit>(form.get(), "DTP");
  date->setDate(kToday.addDays(7));
  // The entry carries the mark 1 and was due today, so moving it seven days on clears the box and
  // shows the note. Reset then has to undo both and take the note away.
  QCOMPARE(check->checkState(), Qt::Unchecked);
  QVERIFY(QToolTip::isVisible());
  Child<QPushButton>(form.get(), "cmdReset")->click();
  QCOMPARE(date->date(), kToday);
  QCOMPARE(check->checkState(), Qt::Checked);
  QTRY_VERIFY(!QToolTip::isVisible());
  // After Reset the rule holds again for the entry as it was shown.
  date->setDate(kToday.addDays(1));
  // The mark is cleared a second time, so Reset counted neither its own change of the box nor its
  // own change of the date as the user's doing.
  QCOMPARE(check->checkState(), Qt::Unchecked);
  Child<QPushButton>(form.get(), "cmdReset")->click();
  Child<QPushButton>(form.get(), "cmdReserved")->click();
  QVERIFY(fixture::SameItem(form->Outcome().item, entry));
  QToolTip::hideText();
}

void TestEntryDialog::close_everyWayGivesThePosition_data() {
  QTest::addColumn<QString>("how");
  QTest::newRow("register") << "cmdReserved";
  QTest::newRow("erase") << "cmdErase";
  QTest::newRow("cancel") << "cmdCancel";
  QTest::newRow("close button") << "";
}

// The place goes in and comes back in twips of the window's outer frame: 1500 and 750 open it at
// 100, 50, and a move to 200, 120 is reported as 3000 and 1800. It must be filled in for all four
// ways out, a cancel included.
void TestEntryDialog::close_everyWayGivesThePosition() {
  QFETCH(QString, how);
  auto form = Open(Entry(0), TwipsPoint{1500, 750});
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  QCOMPARE(form->frameGeometry().topLeft(), QPoint(100, 50));
  form->move(200, 120);
  if (how.isEmpty())
    form->close();
  else
    form->findChild<QPushButton*>(how)->click();
  QVERIFY(!form->isVisible());
  QCOMPARE(form->Outcome().place.left, qint16(3000));
  QCOMPARE(form->Outcome().place.top, qint16(1800));
}

// ---- typing where a user types ----------------------------------------------------

enum class Caret { ClickAfterText, End, SelectAll };
// Qt Test keeps column values as QVariant, so an enum used in addColumn and QFETCH is declared as
// a meta type.
Q_DECLARE_METATYPE(Caret)

void TestEntryDialog::typing_intoAnEntry_data() {
  QTest::addColumn<QString>("box");
  QTest::addColumn<Caret>("caret");
  QTest::addColumn<bool>("committed");  // through an input method, else typed key by key
  QTest::addColumn<QString>("expected");
  for (const char* box : {"txtTitle", "txtContains"}) {
    // These must match what Entry(1) stores, because the expected text is this plus 追加. The loops
    // make twelve rows: two boxes, two ways of entering text and three caret positions.
    const QString text = QString::fromLatin1(box) == "txtTitle" ? QStringLiteral("予定1") : QStringLiteral("内容1");
    for (bool committed : {false, true}) {
      const char* how = committed ? "committed" : "typed";
      QTest::addRow("%s: click after the text, %s", box, how)
          << box << Caret::ClickAfterText << committed << text + "追加";
      QTest::addRow("%s: End, %s", box, how) << box << Caret::End << committed << text + "追加";
      QTest::addRow("%s: select all, %s", box, how) << box << Caret::SelectAll << committed << "追加";
    }
  }
}

void TestEntryDialog::typing_intoAnEntry() {
  QFETCH(QString, box);
  QFETCH(Caret, caret);
  QFETCH(bool, committed);
  QFETCH(QString, expected);
  const TodoItem entry = Entry(1);
  auto form = Open(entry);
  form->show();
  QVERIFY(QTest::qWaitForWindowActive(form.get()));
  auto* title = Child<QLineEdit>(form.get(), "txtTitle");
  auto* body = Child<QPlainTextEdit>(form.get(), "txtContains");
  const bool inTitle = box == "txtTitle";
  QWidget* w = inTitle ? static_cast<QWidget*>(title) : static_cast<QWidget*>(body);
  w->setFocus();
  // The caret first somewhere else, so that each way has to move it.
  if (inTitle)
    title->home(false);
  else
    body->moveCursor(QTextCursor::Start);
  switch (caret) {
    case Caret::ClickAfterText:
      // The click lands 6 pixels from the right edge, to the right of the text. For the body the
      // height is taken from the caret rectangle of the document's start, so that the click falls
      // on the first line and not in the empty space below.
      if (inTitle)
        QTest::mouseClick(title, Qt::LeftButton, {}, QPoint(title->width() - 6, title->height() / 2));
      else
        QTest::mouseClick(
            body->viewport(), Qt::LeftButton, {},
            QPoint(body->viewport()->width() - 6, body->cursorRect(QTextCursor(body->document())).center().y()));
      break;
    // In a text of several lines, End alone stops at the end of the line; Ctrl+End goes to the end
    // of the text.
    case Caret::End: QTest::keyClick(w, Qt::Key_End, inTitle ? Qt::NoModifier : Qt::ControlModifier); break;
    case Caret::SelectAll: QTest::keySequence(w, QKeySequence::SelectAll); break;
  }
  if (committed) {
    // An input method first sends the composition, which is displayed but not yet part of the
    // text, and then the commit. The commit has to replace the composition and not stand beside
    // it.
    QInputMethodEvent preedit(QStringLiteral("ついか"), {});
    QApplication::sendEvent(w, &preedit);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("追加"));
    QApplication::sendEvent(w, &commit);
  } else {
    Type(w, QStringLiteral("追加"));
  }
  QCOMPARE(inTitle ? title->text() : body->toPlainText(), expected);
  Child<QPushButton>(form.get(), "cmdReserved")->click();
  QCOMPARE(form->Outcome().kind, Kind::Registered);
  const TodoItem& item = form->Outcome().item;
  // The changed text as typed (the store pads it); the other keeps its stored characters.
  QCOMPARE(item.Title, inTitle ? expected : entry.Title);
  // The untouched box must give back its stored characters, padding included. Reading it from the
  // screen would return the shortened text and change a field the user never edited.
  QCOMPARE(item.Contains, inTitle ? entry.Contains : expected);
}

namespace {
enum class DateStart { Tab, Backtab, ClickYear, ClickMonth, ClickDay };
}
// The macro specialises a Qt template, which cannot be done inside the unnamed namespace, so it
// stands after the closing brace.
Q_DECLARE_METATYPE(DateStart)

void TestEntryDialog::date_typed_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<DateStart>("start");
  QTest::addColumn<bool>("committed");  // an input method commits the text, else keys
  const std::pair<const char*, DateStart> starts[] = {{"after Tab", DateStart::Tab},
                                                      {"after Shift+Tab", DateStart::Backtab},
                                                      {"after a click on the year", DateStart::ClickYear},
                                                      {"after a click on the month", DateStart::ClickMonth},
                                                      {"after a click on the day", DateStart::ClickDay}};
  // Each spelling is tried from each of the five starts, fifteen rows in all. A whole date has to
  // replace the old one wherever typing begins, even when a click has selected the month or the
  // day.
  for (const char* typed : {"2027/3/15", "2027/03/15", "20270315"}) {
    for (const auto& [name, start] : starts) QTest::addRow("%s %s", typed, name) << typed << start << false;
  }
  QTest::newRow("full-width keys after Tab") << "２０２７／３／１５" << DateStart::Tab << false;
  QTest::newRow("full-width keys after a click on the day") << "２０２７０３１５" << DateStart::ClickDay << false;
  QTest::newRow("2027-3-15 after Tab") << "2027-3-15" << DateStart::Tab << false;
  QTest::newRow("committed by an input method after Tab") << "２０２７／３／１５" << DateStart::Tab << true;
}

void TestEntryDialog::date_typed() {
  QFETCH(QString, typed);
  QFETCH(DateStart, start);
  QFETCH(bool, committed);
  auto form = Open(Entry(1));  // due 2025/12/10
  form->show();
  QVERIFY(QTest::qWaitForWindowActive(form.get()));
  auto* dtp = Child<QDateEdit>(form.get(), "DTP");
  // A copy of the other controls' values. If the field passed the focus on once the date was
  // complete, further keys would land in a neighbour and change it.
  const QVariantList others{Child<QLineEdit>(form.get(), "txtTitle")->text(),
                            Child<QPlainTextEdit>(form.get(), "txtContains")->toPlainText(),
                            Child<QComboBox>(form.get(), "cmbPriority")->currentText(),
                            int(Child<QCheckBox>(form.get(), "chkCheck")->checkState())};
  QLineEdit* text = dtp->findChild<QLineEdit*>();
  // The caret is moved to the index just to learn where that character is drawn, then put back to
  // 0, so that the click itself must select the part. The point lies 2 pixels right of the caret,
  // on the character. In 2025/12/10, index 1 is in the year, 5 begins the month and 8 the day.
  auto clickAt = [&](int index) {  // on the character at index of "2025/12/10"
    text->setCursorPosition(index);
    const QRect at = text->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    text->setCursorPosition(0);
    QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(at.center().x() + 2, text->height() / 2));
  };
  // The keyboard starts rely on the Tab order: cmdReset comes just before the date and cmbPriority
  // just after it, so Tab from one and Shift+Tab from the other both enter the field.
  switch (start) {
    case DateStart::Tab:
      Child<QWidget>(form.get(), "cmdReset")->setFocus();
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      break;
    case DateStart::Backtab:
      Child<QWidget>(form.get(), "cmbPriority")->setFocus();
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
      break;
    case DateStart::ClickYear: clickAt(1); break;
    case DateStart::ClickMonth: clickAt(5); break;
    case DateStart::ClickDay: clickAt(8); break;
  }
  QCOMPARE(form->focusWidget(), dtp);
  if (committed) {
    QInputMethodEvent commit;
    commit.setCommitString(typed);
    QApplication::sendEvent(QApplication::focusObject(), &commit);
  } else {
    Type(QApplication::focusWidget(), typed);
  }
  QCOMPARE(dtp->date(), QDate(2027, 3, 15));
  QCOMPARE(form->focusWidget(), dtp);
  const QVariantList after{Child<QLineEdit>(form.get(), "txtTitle")->text(),
                           Child<QPlainTextEdit>(form.get(), "txtContains")->toPlainText(),
                           Child<QComboBox>(form.get(), "cmbPriority")->currentText(),
                           int(Child<QCheckBox>(form.get(), "chkCheck")->checkState())};
  QCOMPARE(after, others);
  // Leaving the field keeps the date, and Register stores it.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  // One Tab leaves the field as a whole and does not stop at its next part.
  QCOMPARE(form->focusWidget(), Child<QWidget>(form.get(), "cmbPriority"));
  Child<QPushButton>(form.get(), "cmdReserved")->click();
  QCOMPARE(OaToDateTime(form->Outcome().item.DueDate).date, QDate(2027, 3, 15));
}

void TestEntryDialog::date_partTypedOverAClick_data() {
  QTest::addColumn<int>("at");  // the character clicked in "2025/12/10"
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QDate>("expected");
  QTest::newRow("the year replaced") << 1 << "2030" << QDate(2030, 12, 10);
  QTest::newRow("the month replaced") << 5 << "03" << QDate(2025, 3, 10);
  QTest::newRow("the day replaced") << 8 << "15" << QDate(2025, 12, 15);
  QTest::newRow("the day replaced, full-width") << 9 << "２８" << QDate(2025, 12, 28);
}

// Typing a single part must leave the other two alone. With 2025/12/10, 03 typed over the month
// gives 2025/03/10, and ２８ typed after a click on the day's second digit replaces the whole day,
// not that digit.
void TestEntryDialog::date_partTypedOverAClick() {
  QFETCH(int, at);
  QFETCH(QString, typed);
  QFETCH(QDate, expected);
  auto form = Open(Entry(1));  // due 2025/12/10
  form->show();
  QVERIFY(QTest::qWaitForWindowActive(form.get()));
  auto* dtp = Child<QDateEdit>(form.get(), "DTP");
  QLineEdit* text = dtp->findChild<QLineEdit*>();
  text->setCursorPosition(at);
  const QRect caret = text->inputMethodQuery(Qt::ImCursorRectangle).toRect();
  text->setCursorPosition(0);
  QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(caret.center().x() + 2, text->height() / 2));
  QVERIFY(text->hasSelectedText());  // the part under the click
  Type(dtp, typed);
  QCOMPARE(dtp->date(), expected);
  QCOMPARE(form->focusWidget(), dtp);
}

void TestEntryDialog::date_arrowsAndFocus() {
  auto form = Open(Entry(1));  // due 2025/12/10
  form->show();
  QVERIFY(QTest::qWaitForWindowActive(form.get()));
  auto* dtp = Child<QDateEdit>(form.get(), "DTP");
  Child<QWidget>(form.get(), "cmdReset")->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  // A lone "/" moves on to the next part, the arrows change the part, and typing goes on.
  Type(dtp, "/");
  // Down acts on the month, to which the slash has moved: December becomes November. Still on the
  // year, it would have given 2024/12/10.
  QTest::keyClick(dtp, Qt::Key_Down);
  QCOMPARE(dtp->date(), QDate(2025, 11, 10));
  // The slash goes on from the month to the day, and 03 then replaces the 10.
  Type(dtp, "/03");
  QCOMPARE(dtp->date(), QDate(2025, 11, 3));
  QCOMPARE(form->focusWidget(), dtp);
  QTest::keyClick(dtp, Qt::Key_Backtab, Qt::ShiftModifier);
  QCOMPARE(form->focusWidget(), Child<QWidget>(form.get(), "cmdReset"));
}

void TestEntryDialog::date_impossibleShownAndRefused_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<int>("at");          // -1: the field reached with Tab; else the character clicked in "2025/12/10"
  QTest::addColumn<bool>("committed");  // by an input method, not typed
  QTest::addColumn<QString>("shown");
  const QString noDay = QStringLiteral("「%1」という日付はありません。\n日付を確かめてください。");
  QTest::newRow("2027/02/30") << "2027/02/30" << -1 << false << "2027/02/30";
  // Digits without separators are split into four, two and two before they are judged, so the user
  // sees 2027/02/30 and not the bare run of digits.
  QTest::newRow("20270230") << "20270230" << -1 << false << "2027/02/30";
  QTest::newRow("2027/13/01") << "2027/13/01" << -1 << false << "2027/13/01";
  QTest::newRow("2027/2/29, not a leap year") << "2027/2/29" << -1 << false << "2027/02/29";
  QTest::newRow("full-width keys") << "２０２７／０２／３０" << -1 << false << "2027/02/30";
  QTest::newRow("committed by an input method") << "２０２７／０２／３０" << -1 << true << "2027/02/30";
  QTest::newRow("32 over the day") << "32" << 8 << false << "2025/12/32";
  // A single 0 could be the start of 01 to 09, so the day is still open when Tab is pressed.
  // Leaving the field settles it, and the day is shown as 00.
  QTest::newRow("a day of 0, then Tab") << "2027/1/0" << -1 << false << "2027/01/00";
  // A real day, but before the field's minimum of 1601-01-01. It is refused in the same way as a
  // day that does not exist.
  QTest::newRow("a year before 1601") << "1500/01/01" << -1 << false << "1500/01/01";
}

void TestEntryDialog::date_impossibleShownAndRefused() {
  QFETCH(QString, typed);
  QFETCH(int, at);
  QFETCH(bool, committed);
  QFETCH(QString, shown);
  auto form = Open(Entry(1));  // due 2025/12/10
  form->show();
  QVERIFY(QTest::qWaitForWindowActive(form.get()));
  auto* dtp = Child<DateField>(form.get(), "DTP");
  QLineEdit* text = dtp->findChild<QLineEdit*>();
  // Copied before anything is typed. It serves twice: to see that an impossible date changes the
  // colours, and later that a good one brings the normal background back.
  const QPalette plain = text->palette();
  if (at < 0) {
    Child<QWidget>(form.get(), "cmdReset")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  } else {
    text->setCursorPosition(at);
    const QRect caret = text->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    text->setCursorPosition(0);
    QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(caret.center().x() + 2, text->height() / 2));
  }
  if (committed) {
    QInputMethodEvent commit;
    commit.setCommitString(typed);
    QApplication::sendEvent(QApplication::focusObject(), &commit);
  } else {
    Type(QApplication::focusWidget(), typed);
  }
  // Leaving the field keeps what was typed in view, marked as not valid.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QCOMPARE(form->focusWidget(), Child<QWidget>(form.get(), "cmbPriority"));
  QCOMPARE(text->text(), shown);
  QCOMPARE(dtp->NotADate().Text(), shown);
  QVERIFY(text->palette().color(QPalette::Base) != plain.color(QPalette::Base));
  QVERIFY(text->palette().color(QPalette::Text) != plain.color(QPalette::Text));
  QVERIFY(dtp->toolTip().contains(shown));

  // Register refuses it, naming it, and sends the user back to the field.
  Child<QPushButton>(form.get(), "cmdReserved")->click();
  QCOMPARE(messages_.size(), 1);
  QVERIFY2(messages_[0].startsWith(QStringLiteral("「%1」").arg(shown)), qPrintable(messages_[0]));
  QVERIFY(form->isVisible());
  QCOMPARE(form->Outcome().kind, Kind::Cancelled);
  // The focus returns to the date, so the keys that follow arrive there and have to replace the
  // refused text from its start.
  QCOMPARE(form->focusWidget(), dtp);
  QCOMPARE(text->text(), shown);

  // A date typed again over it is the date; the mark goes and Register takes it.
  Type(dtp, "2027/02/28");
  QCOMPARE(dtp->date(), QDate(2027, 2, 28));
  QCOMPARE(text->text(), QStringLiteral("2027/02/28"));
  QVERIFY(!dtp->NotADate().typed);
  QCOMPARE(text->palette().color(QPalette::Base), plain.color(QPalette::Base));
  Child<QPushButton>(form.get(), "cmdReserved")->click();
  // Still the one message from the first attempt, so this Register raised no new one.
  QCOMPARE(messages_.size(), 1);
  QCOMPARE(form->Outcome().kind, Kind::Registered);
  QCOMPARE(OaToDateTime(form->Outcome().item.DueDate).date, QDate(2027, 2, 28));
}

void TestEntryDialog::numberFields_noComposition() {
  auto form = Open(Entry(1));
  auto* dtp = Child<QDateEdit>(form.get(), "DTP");
  auto* priority = Child<QComboBox>(form.get(), "cmbPriority");
  // Each control is checked together with its inner line edit, because either of them may be the
  // object that the input method asks.
  for (QWidget* w : {static_cast<QWidget*>(dtp), static_cast<QWidget*>(dtp->findChild<QLineEdit*>()),
                     static_cast<QWidget*>(priority), static_cast<QWidget*>(priority->lineEdit())}) {
    QVERIFY2(!w->testAttribute(Qt::WA_InputMethodEnabled), qPrintable(w->metaObject()->className()));
    QVERIFY(w->inputMethodHints() & (Qt::ImhDigitsOnly | Qt::ImhPreferNumbers));
  }
  // What the input method asks the focused control: the number fields take no
  // composition, the text boxes do.
  auto composes = [](QWidget* w) {
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QApplication::sendEvent(w, &query);
    return query.value(Qt::ImEnabled).toBool();
  };
  QVERIFY(!composes(dtp));
  QVERIFY(!composes(priority));
  QVERIFY(composes(Child<QLineEdit>(form.get(), "txtTitle")));
  QVERIFY(composes(Child<QPlainTextEdit>(form.get(), "txtContains")));
}

void TestEntryDialog::calendar_opensFromTheKeyboard_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("modifiers");
  QTest::newRow("F4") << int(Qt::Key_F4) << int(Qt::NoModifier);
  QTest::newRow("Alt+Down") << int(Qt::Key_Down) << int(Qt::AltModifier);
}

void TestEntryDialog::calendar_opensFromTheKeyboard() {
  QFETCH(int, key);
  QFETCH(int, modifiers);
  auto form = Open(Entry(1));  // due 2025/12/10
  form->show();
  QVERIFY(QTest::qWaitForWindowActive(form.get()));
  auto* dtp = Child<QDateEdit>(form.get(), "DTP");
  dtp->setFocus();
  QTest::keyClick(dtp, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
  QCalendarWidget* calendar = dtp->calendarWidget();
  QTRY_VERIFY(calendar->isVisible());
  QCOMPARE(calendar->selectedDate(), QDate(2025, 12, 10));
  // A day picked in the calendar is the field's date; the dialog stays open.
  QTest::keyClick(calendar->focusWidget() ? calendar->focusWidget() : calendar, Qt::Key_Right);
  // Keys go to the part of the calendar that has the focus, where it has one, since that inner
  // view handles them. Right moves from 12-10 to 12-11, and Return takes that day and closes the
  // calendar.
  QTest::keyClick(calendar->focusWidget() ? calendar->focusWidget() : calendar, Qt::Key_Return);
  QTRY_VERIFY(!calendar->isVisible());
  QCOMPARE(dtp->date(), QDate(2025, 12, 11));
  QVERIFY(form->isVisible());
  QCOMPARE(form->Outcome().kind, Kind::Cancelled);
}

namespace {
enum class CalendarBy { F4, AltDown, AltUp, ArrowClick };
}
Q_DECLARE_METATYPE(CalendarBy)

void TestEntryDialog::calendar_keepsWhatWasTyped_data() {
  QTest::addColumn<CalendarBy>("by");
  QTest::addColumn<QString>("typed");  // after Tab into the field, before the calendar opens
  QTest::addColumn<QDate>("shown");    // the day the calendar opens on
  const std::pair<const char*, CalendarBy> ways[] = {{"F4", CalendarBy::F4},
                                                     {"Alt+Down", CalendarBy::AltDown},
                                                     {"Alt+Up", CalendarBy::AltUp},
                                                     {"a click on the arrow", CalendarBy::ArrowClick}};
  for (const auto& [name, by] : ways) {
    QTest::addRow("%s, nothing typed", name) << by << QString() << QDate(2025, 12, 10);
    QTest::addRow("%s after a whole date", name) << by << "2027/3/15" << QDate(2027, 3, 15);
    // After 2027/3/1 the day could still become a two-digit one such as 15. Opening the calendar
    // has to settle it as the 1st and neither wait for another digit nor fall back to the old
    // date.
    QTest::addRow("%s with the day still open", name) << by << "2027/3/1" << QDate(2027, 3, 1);
    QTest::addRow("%s after 8 digits", name) << by << "20270315" << QDate(2027, 3, 15);
  }
}

// The calendar opened after typing shows the day typed, in its Japanese form; a day picked
// in it is the field's date, and typing goes on as before, at every opening.
void TestEntryDialog::calendar_keepsWhatWasTyped() {
  QFETCH(CalendarBy, by);
  QFETCH(QString, typed);
  QFETCH(QDate, shown);
  auto form = Open(Entry(1));  // due 2025/12/10
  form->show();
  QVERIFY(QTest::qWaitForWindowActive(form.get()));
  auto* dtp = Child<DateField>(form.get(), "DTP");
  QLineEdit* text = dtp->findChild<QLineEdit*>();
  Child<QWidget>(form.get(), "cmdReset")->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QCOMPARE(form->focusWidget(), dtp);
  Type(dtp, typed);
  auto open = [&] {
    switch (by) {
      case CalendarBy::F4: QTest::keyClick(dtp, Qt::Key_F4); break;
      case CalendarBy::AltDown: QTest::keyClick(dtp, Qt::Key_Down, Qt::AltModifier); break;
      case CalendarBy::AltUp: QTest::keyClick(dtp, Qt::Key_Up, Qt::AltModifier); break;
      case CalendarBy::ArrowClick: {
        // The field is drawn like an editable combo box, so the style is asked for the arrow's
        // place with that kind of option. This keeps the click right in styles that put the button
        // elsewhere.
        QStyleOptionComboBox option;
        option.initFrom(dtp);
        option.editable = true;
        option.subControls = QStyle::SC_All;
        const QRect arrow = dtp->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, dtp);
        // The point must lie outside the inner line edit; otherwise the click would place the
        // caret and leave the calendar closed.
        QVERIFY(!arrow.isEmpty() && !text->geometry().contains(arrow.center()));
        QTest::mouseClick(dtp, Qt::LeftButton, {}, arrow.center());
        break;
      }
    }
  };
  QVERIFY(form->findChildren<QCalendarWidget*>().isEmpty());  // made at the first opening
  QDate expected = shown;
  QCalendarWidget* first = nullptr;
  // The second round begins at the day picked in the first. With 2027/3/1 typed, the calendar
  // opens on 03-01 and 03-02 is picked, then it opens on 03-02 and 03-03 is picked.
  for (int opening = 0; opening < 2; ++opening) {
    open();
    QCalendarWidget* calendar = dtp->calendarWidget();
    QTRY_VERIFY(calendar->isVisible());
    if (!first) first = calendar;
    QCOMPARE(calendar, first);  // the same calendar at every opening
    QCOMPARE(calendar->selectedDate(), expected);
    QCOMPARE(dtp->date(), expected);
    QCOMPARE(text->text(), expected.toString(QStringLiteral("yyyy/MM/dd")));
    QCOMPARE(calendar->locale().language(), QLocale::Japanese);
    QCOMPARE(calendar->firstDayOfWeek(), Qt::Sunday);
    auto* year = calendar->findChild<QToolButton*>("qt_calendar_yearbutton");
    auto* month = calendar->findChild<QToolButton*>("qt_calendar_monthbutton");
    QVERIFY(year && month);
    // The header is read from two separate buttons, whose joined text must be, for example,
    // 2027年3月, with no leading zero. The next check makes sure that they also stand in that order
    // on the screen.
    QCOMPARE(year->text() + month->text(), QStringLiteral("%1年%2月").arg(expected.year()).arg(expected.month()));
    QVERIFY(year->geometry().right() < month->geometry().left());
    // The next day, picked from the keyboard.
    QTest::keyClick(calendar->focusWidget() ? calendar->focusWidget() : calendar, Qt::Key_Right);
    QTest::keyClick(calendar->focusWidget() ? calendar->focusWidget() : calendar, Qt::Key_Return);
    QTRY_VERIFY(!calendar->isVisible());
    expected = expected.addDays(1);
    QCOMPARE(dtp->date(), expected);
    // The focus comes back some time after the popup has closed, so it is waited for. The second
    // opening sends its keys to the field and needs it there.
    QTRY_COMPARE(form->focusWidget(), dtp);
    QVERIFY(!dtp->NotADate().typed);
  }
  // Typing after the calendar: a whole date, then one that cannot be.
  Type(dtp, "2028/01/02");
  QCOMPARE(dtp->date(), QDate(2028, 1, 2));
  // Going out and in again ends the first entry, so the next date is typed into a freshly entered
  // field, and the finished date has to survive the round trip.
  QTest::keyClick(dtp, Qt::Key_Tab);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  QCOMPARE(form->focusWidget(), dtp);
  QCOMPARE(dtp->date(), QDate(2028, 1, 2));
  Type(dtp, "2027/02/30");
  QTest::keyClick(dtp, Qt::Key_Tab);
  QCOMPARE(form->focusWidget(), Child<QWidget>(form.get(), "cmbPriority"));
  QCOMPARE(text->text(), QStringLiteral("2027/02/30"));
  QCOMPARE(dtp->NotADate().Text(), QStringLiteral("2027/02/30"));
  // The three parts are kept as numbers although they form no valid date; a QDate could not hold
  // day 30 of February.
  QCOMPARE(dtp->NotADate().year, 2027);
  QCOMPARE(dtp->NotADate().month, 2);
  QCOMPARE(dtp->NotADate().day, 30);
  Child<QPushButton>(form.get(), "cmdReserved")->click();
  QCOMPARE(messages_.size(), 1);
  QCOMPARE(form->Outcome().kind, Kind::Cancelled);
  QCOMPARE(form->focusWidget(), dtp);
  Type(dtp, "2028/1/2");  // the day still open: Register reads it
  Child<QPushButton>(form.get(), "cmdReserved")->click();
  QCOMPARE(form->Outcome().kind, Kind::Registered);
  QCOMPARE(OaToDateTime(form->Outcome().item.DueDate).date, QDate(2028, 1, 2));
}

void TestEntryDialog::calendar_headerYearThenMonth() {
  auto form = Open(Entry(1));  // due 2025/12/10
  form->show();
  QVERIFY(QTest::qWaitForWindowActive(form.get()));
  auto* dtp = Child<QDateEdit>(form.get(), "DTP");
  dtp->setFocus();
  QTest::keyClick(dtp, Qt::Key_F4);
  QCalendarWidget* calendar = dtp->calendarWidget();
  QTRY_VERIFY(calendar->isVisible());
  auto* year = calendar->findChild<QToolButton*>("qt_calendar_yearbutton");
  auto* month = calendar->findChild<QToolButton*>("qt_calendar_monthbutton");
  QVERIFY(year && month);
  QCOMPARE(year->text() + month->text(), QStringLiteral("2025年12月"));
  QVERIFY(year->geometry().right() < month->geometry().left());
  // Another month keeps the form.
  calendar->showNextMonth();
  // Stepping on from December 2025 changes the year as well, so both buttons must be rewritten in
  // the Japanese form.
  QCOMPARE(year->text() + month->text(), QStringLiteral("2026年1月"));
  QCOMPARE(calendar->locale().language(), QLocale::Japanese);
  QTest::keyClick(calendar, Qt::Key_Escape);  // closes the calendar, not the dialog
  QTRY_VERIFY(!calendar->isVisible());
  QVERIFY(form->isVisible());
}

// ---- text limits -------------------------------------------------------------------

void TestEntryDialog::limits_paste_data() {
  QTest::addColumn<QString>("box");
  QTest::addColumn<QString>("before");
  QTest::addColumn<QString>("pasted");
  QTest::addColumn<QString>("after");
  QTest::addColumn<QString>("note");
  const QString abc = QString("abcdefghijklmnopqrstuvwxyz");
  QTest::newRow("title: 26 letters into an empty box") << "txtTitle"
                                                       << "" << abc << abc.left(16) << kTitleFull;
  // Ten letters leave room for six of the twenty kanji. The limit counts characters, so a kanji
  // takes as much room as a letter.
  QTest::newRow("title: 20 kanji after 10 letters")
      << "txtTitle" << abc.left(10) << QString(20, u'漢') << abc.left(10) + QString(6, u'漢') << kTitleFull;
  QTest::newRow("title: emoji left out") << "txtTitle"
                                         << ""
                                         << "買い物😀リスト"
                                         << "買い物リスト" << kUnstorable;
  // The emoji is taken out before the length is judged, so nothing is left that could exceed the
  // limit, and the note names the character and not the length.
  QTest::newRow("title: emoji at the limit") << "txtTitle" << abc.left(15) << "😀" << abc.left(15) << kUnstorable;
  // A character with a close storable equivalent is exchanged for it without a note; notes are for
  // characters that are lost. Cutting a paste at its first line is silent as well.
  QTest::newRow("title: wave dash replaced") << "txtTitle"
                                             << ""
                                             << "10〜12時"
                                             << "10～12時" << QString();
  QTest::newRow("title: first line only") << "txtTitle"
                                          << ""
                                          << "一行目\n二行目"
                                          << "一行目" << QString();
  QTest::newRow("body: 130 letters") << "txtContains"
                                     << "" << QString(130, u'a') << QString(128, u'a') << kBodyFull;
  QTest::newRow("body: a line break counts two")
      << "txtContains" << QString(126, u'a') << "\nb" << QString(126, u'a') + "\n"
      << kBodyFull;
  // One place is left, but a line break needs two. The b behind it would fit, yet it is dropped
  // too: the text is cut at the first character without room and is not filled up from what
  // follows.
  QTest::newRow("body: a line break that does not fit")
      << "txtContains" << QString(127, u'a') << "\nb" << QString(127, u'a') << kBodyFull;
  QTest::newRow("body: CR LF pasted") << "txtContains"
                                      << ""
                                      << "上\r\n下"
                                      << "上\n下" << QString();
  // Two rules apply in order. The emoji goes first and leaves xyz, then 14 + 2 = 16 lets x and y
  // in and drops z. Both notes are shown, one to a line.
  QTest::newRow("title: emoji past the limit")
      << "txtTitle" << QString(14, u'a') << "😀xyz" << QString(14, u'a') + "xy" << kUnstorable + "\n" + kTitleFull;
  QTest::newRow("body: emoji and minus sign") << "txtContains"
                                              << ""
                                              << "温度−3℃🥶"
                                              << "温度－3℃" << kUnstorable;
}

void TestEntryDialog::limits_paste() {
  QFETCH(QString, box);
  QFETCH(QString, before);
  QFETCH(QString, pasted);
  QFETCH(QString, after);
  QFETCH(QString, note);
  auto form = OpenNew();
  form->show();
  QVERIFY(QTest::qWaitForWindowActive(form.get()));
  QApplication::clipboard()->setText(pasted);
  QWidget* w = form->findChild<QWidget*>(box);
  if (auto* line = qobject_cast<QLineEdit*>(w)) line->setText(before);
  if (auto* body = qobject_cast<QPlainTextEdit*>(w)) {
    body->setPlainText(before);
    // setPlainText() leaves the caret at the start, and the paste has to go behind the existing
    // text. A QLineEdit puts its caret at the end by itself in setText().
    body->moveCursor(QTextCursor::End);
  }
  w->setFocus();
  QTest::keySequence(w, QKeySequence::Paste);
  const QString text = w->property(qobject_cast<QLineEdit*>(w) ? "text" : "plainText").toString();
  QCOMPARE(text, after);
  QCOMPARE(Note(), note);
  if (auto* body = qobject_cast<QPlainTextEdit*>(w)) {
    // The paste is one step to undo.
    body->undo();
    QCOMPARE(body->toPlainText(), before);
  }
}

void TestEntryDialog::limits_typing() {
  auto form = OpenNew();
  auto* title = Child<QLineEdit>(form.get(), "txtTitle");
  auto* body = Child<QPlainTextEdit>(form.get(), "txtContains");
  QTest::keyClicks(title, QString(16, u'x'));
  QCOMPARE(Note(), QString());
  QTest::keyClicks(title, QString(4, u'x'));  // past the limit: left out, and said so
  QCOMPARE(title->text(), QString(16, u'x'));
  QCOMPARE(Note(), kTitleFull);
  // The heading's note has to be gone before the body is tested, since all controls share one tool
  // tip and the next check expects none.
  QToolTip::hideText();
  QTRY_VERIFY(Note().isEmpty());
  // 126 letters and a line break counted as two make exactly 128, so the first Return passes
  // without a note and the second one is refused.
  QTest::keyClicks(body, QString(126, u'y'));
  QTest::keyClick(body, Qt::Key_Return);
  QCOMPARE(Note(), QString());
  QTest::keyClick(body, Qt::Key_Return);  // no room for a second line break
  QCOMPARE(Note(), kBodyFull);
  QTest::keyClick(body, Qt::Key_Tab);  // moves the focus, types nothing
  QCOMPARE(body->toPlainText(), QString(126, u'y') + "\n");
  Child<QPushButton>(form.get(), "cmdReserved")->click();
  // The box holds a line break as one character and the stored text as CR LF, which is why it
  // counts as two: 126 + 2 gives the full 128 characters here.
  QCOMPARE(form->Outcome().item.Contains, QString(126, u'y') + "\r\n");
}

void TestEntryDialog::limits_inputMethod_data() {
  QTest::addColumn<QString>("box");
  QTest::addColumn<int>("filled");  // characters already in the box
  QTest::addColumn<QString>("commit");
  QTest::addColumn<QString>("added");
  QTest::addColumn<QString>("note");
  QTest::newRow("title: commit cut at the limit") << "txtTitle" << 14 << "漢字変換"
                                                  << "漢字" << kTitleFull;
  QTest::newRow("title: emoji left out of a commit") << "txtTitle" << 0 << "笑😀顔"
                                                     << "笑顔" << kUnstorable;
  QTest::newRow("title: wave dash replaced") << "txtTitle" << 0 << "〜"
                                             << "～" << QString();
  QTest::newRow("title: commit that just fits") << "txtTitle" << 12 << "漢字変換"
                                                << "漢字変換" << QString();
  // With no room at all the commit adds nothing, but the user still has to be told why the
  // composed text disappeared.
  QTest::newRow("title: commit into a full box") << "txtTitle" << 16 << "漢字"
                                                 << "" << kTitleFull;
  // 125 letters leave three places, so the first three of the four committed kanji stay. A commit
  // is cut, not refused as a whole.
  QTest::newRow("body: commit cut at the limit") << "txtContains" << 125 << "漢字変換"
                                                 << "漢字変" << kBodyFull;
  QTest::newRow("body: emoji left out of a commit") << "txtContains" << 0 << "🍣寿司"
                                                    << "寿司" << kUnstorable;
}

void TestEntryDialog::limits_inputMethod() {
  QFETCH(QString, box);
  QFETCH(int, filled);
  QFETCH(QString, commit);
  QFETCH(QString, added);
  QFETCH(QString, note);
  auto form = OpenNew();
  QWidget* w = form->findChild<QWidget*>(box);
  const QString start(filled, u'a');
  auto text = [w]() { return w->property(qobject_cast<QLineEdit*>(w) ? "text" : "plainText").toString(); };
  if (auto* line = qobject_cast<QLineEdit*>(w)) line->setText(start);
  if (auto* body = qobject_cast<QPlainTextEdit*>(w)) {
    body->setPlainText(start);
    body->moveCursor(QTextCursor::End);
  }
  // Composition: the preedit is shown without touching the text, then committed.
  QInputMethodEvent preedit(QStringLiteral("かんじ"), {});
  QApplication::sendEvent(w, &preedit);
  // The composition is not held to the limit or counted as text. In a full box the user can still
  // compose, and the cut comes with the commit.
  QCOMPARE(text(), start);
  QInputMethodEvent done;
  done.setCommitString(commit);
  QApplication::sendEvent(w, &done);
  QCOMPARE(text(), start + added);
  QCOMPARE(Note(), note);
}

void TestEntryDialog::limits_textFromTheProgram() {
  TodoItem entry = Entry(0);
  entry.Title = QString(20, u'題');
  entry.Contains = QString(200, u'本');
  auto form = Open(entry);
  // Text the program puts in is held to the same limits as typed text: 20 characters are cut to 16
  // in the heading, and 200 to 128 in the body.
  QCOMPARE(Child<QLineEdit>(form.get(), "txtTitle")->text(), QString(16, u'題'));
  QCOMPARE(Child<QPlainTextEdit>(form.get(), "txtContains")->toPlainText(), QString(128, u'本'));
  // A heading the file could not decode still takes typing.
  entry.Title = FixedWidth(QStringLiteral("\uFFFD題"), kTitleWidth);
  form = Open(entry);
  auto* title = Child<QLineEdit>(form.get(), "txtTitle");
  title->selectAll();
  title->setCursorPosition(2);
  // Selects from behind the two characters up to position 16, so that any padding shown there is
  // replaced by the x. The character that could not be decoded stays in place and must not block
  // the typing.
  title->setSelection(2, 14);
  QTest::keyClicks(title, "x");
  QCOMPARE(title->text(), QStringLiteral("\uFFFD題x"));
}

QTEST_MAIN(TestEntryDialog)
#include "tst_entrydialog.moc"
