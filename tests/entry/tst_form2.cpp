// The entry dialog on the offscreen platform: its layout and keyboard, what Register,
// Erase, Reset and Cancel do to the table and the main list, the refusals, the text
// limits, and the main window opening it.

#include "fixtures.h"
#include "form1.h"
#include "form2.h"
#include "messages.h"
#include "oadate.h"
#include "textfields.h"
#include "todo.h"
#include "todofile.h"
#include "twips.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <memory>

using namespace kirimo;

namespace {

// Brings a heading to its full stored width. List rows and table slots both hold headings in this
// form, so expected values must be padded before they are compared.
QString Pad(const QString& s) { return FixedWidth(s, kTitleWidth); }
QString EntryTitle(int i) { return QStringLiteral("予定%1").arg(i); }
constexpr double kDay = 46000.0;  // 2025-12-09

QStringList Rows(const QListWidget& list) {
  QStringList rows;
  for (int i = 0; i < list.count(); ++i) rows << list.item(i)->text();
  return rows;
}

// The rows expected for n entries that Fill has made, without the new-entry row. Callers append
// that row, or a new heading and then that row.
QStringList EntryRows(int n) {
  QStringList rows;
  for (int i = 0; i < n; ++i) rows << Pad(EntryTitle(i));
  return rows;
}

// Types text key by key, as a keyboard gives it (any characters, not only ASCII).
void Type(QWidget* w, const QString& text) {
  // Sends one event per QChar with the character as its text and no real key code, so full-width
  // digits arrive as well. A character outside the BMP would arrive as two separate halves.
  for (QChar c : text) QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// QCOMPARE treats doubles as equal when they are merely close, which could hide a due date that
// was rebuilt and not kept. Comparing the bytes shows a change in the last bit.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

class TestForm2 : public QObject {
  Q_OBJECT

 private slots:
  // Runs before every test function and again before every data row, so each row starts with an
  // empty table, fresh settings, a new list and no messages.
  void init();
  void cleanup();

  void window_frameAndSize();
  void controls_data();
  void controls();
  void keyboard_focusOrder();
  void keyboard_enterAndEscape_data();
  void keyboard_enterAndEscape();

  void fill_fromSlotAndDefaults_data();
  void fill_fromSlotAndDefaults();
  void register_newEntry_data();
  void register_newEntry();
  void register_changesRowInPlace();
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
  void entryTitledLikeTheNewEntryRow();
  void erase_data();
  void erase();
  void resetAndCancel_data();
  void resetAndCancel();
  void close_everyWayStoresPosition_data();
  void close_everyWayStoresPosition();

  void limits_paste_data();
  void limits_paste();
  void limits_typing();
  void limits_inputMethod_data();
  void limits_inputMethod();
  void limits_textFromTheProgram();

  void form1_opensDialog_data();
  void form1_opensDialog();

 private:
  // n entries "予定0" … in the table and the list, then the new-entry row; row k selected.
  void Fill(int n, int k);
  // Returns the dialog loaded but not shown. Tests that look at visibility, focus or window
  // position have to call show() themselves.
  std::unique_ptr<Form2> Open();
  // Finds a control by its object name. A missing one ends the whole run through qFatal, so
  // callers can use the pointer without checking it.
  template <typename T>
  T* Child(Form2* form, const char* name) {
    T* w = form->findChild<T*>(QString::fromLatin1(name));
    if (!w) qFatal("no control %s", name);
    return w;
  }

  // The dialog is given the table, the list and the settings and works on these very objects. Each
  // test keeps its dialog in a local variable, so it is gone before cleanup() releases the list.
  TodoTable table_;
  std::unique_ptr<QListWidget> list_;
  IniData ini_;
  QStringList messages_;
};

void TestForm2::init() {
  table_ = TodoTable();
  ini_ = IniData();
  list_ = std::make_unique<QListWidget>();
  messages_.clear();
  // Collects the message texts so that tests can compare them. The hook captures this object,
  // which is why cleanup() takes it out again.
  SetMessageHook([this](const QString& text) { messages_ << text; });
}

void TestForm2::cleanup() {
  SetMessageHook({});
  list_.reset();
}

// Row i of the list stands for slot i, and row n is the new-entry row. Slot i is due on kDay + i
// with a priority running from 1 to 5: slot 1 gets 2025-12-10 and priority 2. Slots from n on are
// not cleared; init() has left them empty.
void TestForm2::Fill(int n, int k) {
  list_->clear();
  for (int i = 0; i < n; ++i) {
    StoreSlot(table_, i, EntryTitle(i), QStringLiteral("内容%1").arg(i), kDay + i, qint16(1 + i % 5), 0);
    // The row text is read back from the slot, so the list shows the heading as it was stored.
    list_->addItem(Slot(table_, i).Title);
  }
  list_->addItem(kNewEntryRowText);
  list_->setCurrentRow(k);
}

// The row has to be selected before this call, since the dialog fills its fields from the entry
// selected in the list.
std::unique_ptr<Form2> TestForm2::Open() {
  auto form = std::make_unique<Form2>(table_, list_.get(), ini_);
  form->Load();
  return form;
}

// ---- the window and its controls -------------------------------------------------

void TestForm2::window_frameAndSize() {
  QWidget owner;
  Form2 form(table_, list_.get(), ini_, &owner);
  QCOMPARE(form.windowTitle(), QStringLiteral("登録・確認画面"));
  QCOMPARE(form.size(), QSize(299, 219));  // 4485 × 3285 twips
  // Equal minimum and maximum sizes are what keeps the user from resizing the window.
  QCOMPARE(form.minimumSize(), form.maximumSize());
  QCOMPARE(form.windowType(), Qt::Dialog);  // owned by the main window: no taskbar button
  QCOMPARE(form.parentWidget(), &owner);
  QVERIFY(form.windowFlags() & Qt::WindowCloseButtonHint);
  QVERIFY(!(form.windowFlags() & Qt::WindowMinimizeButtonHint));
  QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
  QVERIFY(!form.windowIcon().isNull());
}

// Positions and sizes are in twips, 15 to a pixel: the 4485 of the window's width are 299 pixels.
// The heading box at 720, 120 therefore starts at pixel 48, 8.
void TestForm2::controls_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QRect>("twips");
  QTest::addColumn<QString>("caption");  // the text shown, or the name spoken for boxes
  QTest::addColumn<QString>("spoken");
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

void TestForm2::controls() {
  QFETCH(QString, name);
  QFETCH(QRect, twips);
  QFETCH(QString, caption);
  QFETCH(QString, spoken);
  Form2 form(table_, list_.get(), ini_);
  QWidget* w = form.findChild<QWidget*>(name);
  QVERIFY(w);
  const QRect expected = TwRect(twips.x(), twips.y(), twips.width(), twips.height());
  if (auto* label = qobject_cast<QLabel*>(w)) {
    // Labels are sized to their text: they keep their place and grow with a larger font.
    QCOMPARE(label->pos(), expected.topLeft());
    QVERIFY(label->width() >= expected.width() && label->height() >= expected.height());
    QCOMPARE(label->text(), caption);
    // A label needs a buddy for its text to lead to an input field, because a label itself takes
    // no focus.
    QVERIFY(label->buddy());
  } else {
    QCOMPARE(w->geometry(), expected);
    // Reads the caption through the property system, so push buttons and the check box go through
    // the same line. Input boxes have an empty caption in the table and are skipped.
    if (!caption.isEmpty()) QCOMPARE(w->property("text").toString(), caption);
  }
  if (!spoken.isEmpty()) QCOMPARE(w->accessibleName(), spoken);
  if (auto* button = qobject_cast<QPushButton*>(w)) {
    // Qt makes push buttons inside a dialog auto-default unless told otherwise, and Enter in a
    // text field would then press one. The keyboard tests depend on this being off.
    QVERIFY(!button->autoDefault());
    QVERIFY(!button->isDefault());
  }
  // Labels may grow with the font, so this also checks that nothing is cut off at the right or
  // bottom edge.
  QVERIFY(w->geometry().right() < form.width() && w->geometry().bottom() < form.height());
}

void TestForm2::keyboard_focusOrder() {
  Fill(1, 0);
  auto form = Open();
  form->show();
  // Keyboard focus is only given inside the active window, so the Tab keys have to wait for it.
  QVERIFY(QTest::qWaitForWindowActive(form.get()));
  // The focus can sit on an inner part of a date or combo box, which has no name or one of Qt's
  // own starting with "qt_". The search goes up the parents to the first name given by the form.
  auto named = [&form]() {
    for (QWidget* w = QApplication::focusWidget(); w && w != form.get(); w = w->parentWidget())
      if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_"))) return w->objectName();
    return QString();
  };
  QStringList order{named()};
  // Nine Tabs visit the nine controls and end on the heading again, so the expected list has ten
  // names and also proves that the order wraps round.
  for (int i = 0; i < 9; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    order << named();
  }
  QCOMPARE(order, (QStringList{"txtTitle", "txtContains", "cmdReserved", "cmdCancel", "cmdReset", "DTP",
                               "cmbPriority", "chkCheck", "cmdErase", "txtTitle"}));
  QCOMPARE(Child<QPlainTextEdit>(form.get(), "txtContains")->toPlainText(), Slot(table_, 0).Contains.left(128));
}

void TestForm2::keyboard_enterAndEscape_data() {
  QTest::addColumn<QString>("focus");
  QTest::addColumn<int>("key");
  QTest::addColumn<bool>("closes");
  QTest::addColumn<bool>("stores");
  QTest::newRow("Enter in the heading registers nothing") << "txtTitle" << int(Qt::Key_Return) << false << false;
  QTest::newRow("Enter in the date does nothing") << "DTP" << int(Qt::Key_Return) << false << false;
  QTest::newRow("Esc in the heading keeps the dialog") << "txtTitle" << int(Qt::Key_Escape) << false << false;
  // QDialog normally closes on Esc wherever the focus is. The dialog must suppress that on buttons
  // as well as in the fields.
  QTest::newRow("Esc on a button keeps the dialog") << "cmdCancel" << int(Qt::Key_Escape) << false << false;
  QTest::newRow("Enter on the focused register button") << "cmdReserved" << int(Qt::Key_Return) << true << true;
  QTest::newRow("Enter on the focused cancel button") << "cmdCancel" << int(Qt::Key_Enter) << true << false;
}

void TestForm2::keyboard_enterAndEscape() {
  QFETCH(QString, focus);
  QFETCH(int, key);
  QFETCH(bool, closes);
  QFETCH(bool, stores);
  Fill(0, 0);
  auto form = Open();
  form->show();
  QVERIFY(QTest::qWaitForWindowActive(form.get()));
  // With a valid heading in place, registering would succeed. A row that stores nothing thus shows
  // that the key did not register, not that a missing heading was refused.
  Child<QLineEdit>(form.get(), "txtTitle")->setText("鍵");
  QWidget* target = form->findChild<QWidget*>(focus);
  target->setFocus();
  // The key goes to the widget that actually holds the focus, which for a compound control may be
  // an inner editor and not the named widget.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
  QCOMPARE(!form->isVisible(), closes);
  QCOMPARE(table_.CountInUse(), stores ? 1 : 0);
  QVERIFY(messages_.isEmpty());
}

// ---- FillFields and Register ------------------------------------------------------

void TestForm2::fill_fromSlotAndDefaults_data() {
  QTest::addColumn<int>("k");
  QTest::addColumn<QString>("title");
  QTest::addColumn<QDate>("date");
  QTest::addColumn<QString>("priority");
  QTest::newRow("an entry, title with its padding") << 1 << Pad(EntryTitle(1)).left(16) << QDate(2025, 12, 10)
                                                    << "2";
  // After three entries, row 3 is the new-entry row. It has no slot to read, so the defaults
  // appear: no heading, today and priority 5.
  QTest::newRow("the new-entry row") << 3 << "" << QDate::currentDate() << "5";
}

void TestForm2::fill_fromSlotAndDefaults() {
  QFETCH(int, k);
  QFETCH(QString, title);
  QFETCH(QDate, date);
  QFETCH(QString, priority);
  Fill(3, k);
  // Gives slot 1 a mark that the defaults do not have, so the checked box on its row can only come
  // from the slot.
  SetCheck(table_, 1, 1);
  auto form = Open();
  auto* txtTitle = Child<QLineEdit>(form.get(), "txtTitle");
  QCOMPARE(txtTitle->text(), title);
  QCOMPARE(Child<QDateEdit>(form.get(), "DTP")->date(), date);
  QCOMPARE(Child<QComboBox>(form.get(), "cmbPriority")->currentText(), priority);
  QCOMPARE(Child<QCheckBox>(form.get(), "chkCheck")->checkState(), k == 1 ? Qt::Checked : Qt::Unchecked);
  // The padding after the heading is selected, so typing goes after the heading.
  QCOMPARE(txtTitle->selectedText().trimmed(), QString());
  QCOMPARE(txtTitle->cursorPosition(), int(title.trimmed().size()));
  auto* dtp = Child<QDateEdit>(form.get(), "DTP");
  QCOMPARE(dtp->displayFormat(), QStringLiteral("yyyy/MM/dd"));
  QVERIFY(dtp->calendarPopup());
  // The same first and last day to which FieldsFor moves a date that the control can't show.
  QCOMPARE(dtp->minimumDate(), QDate(1601, 1, 1));
  QCOMPARE(dtp->maximumDate(), QDate(9999, 12, 31));
}

void TestForm2::register_newEntry_data() {
  QTest::addColumn<int>("n");
  QTest::newRow("empty table") << 0;
  QTest::newRow("two entries") << 2;
  // Slots 0 to 99 are taken, so the new entry goes to slot 100, the last one.
  QTest::newRow("100 entries: fills the last slot") << 100;
}

void TestForm2::register_newEntry() {
  QFETCH(int, n);
  Fill(n, n);
  auto form = Open();
  Child<QLineEdit>(form.get(), "txtTitle")->setText("新しい予定");
  Child<QPlainTextEdit>(form.get(), "txtContains")->setPlainText("一行目\n二行目");
  Child<QPushButton>(form.get(), "cmdReserved")->click();
  QCOMPARE(form->result(), int(QDialog::Accepted));
  // The new heading is inserted above the new-entry row, which has to stay last because it is
  // recognised by its place.
  QCOMPARE(Rows(*list_), EntryRows(n) << Pad("新しい予定") << kNewEntryRowText);
  // The insertion pushes the selected row down by one, from n to n + 1, so the selection has to
  // move along with it.
  QCOMPARE(SelectedRow(list_.get()), n + 1);  // still on the new-entry row
  QCOMPARE(table_.CountInUse(), n + 1);
  const TodoItem& slot = Slot(table_, n);
  QCOMPARE(slot.Title, Pad("新しい予定"));
  QCOMPARE(slot.Contains, FixedWidth("一行目\r\n二行目", kContainsWidth));
  // The default date becomes a whole number of days, without the current time of day.
  QCOMPARE(slot.DueDate, OaFromDate(QDate::currentDate()));
  QCOMPARE(slot.Priority, qint16(5));
  QCOMPARE(slot.Check, qint16(0));
  QVERIFY(messages_.isEmpty());
}

void TestForm2::register_changesRowInPlace() {
  Fill(3, 1);
  // A copy of the whole table taken before the change, so the neighbouring slots can be compared
  // afterwards.
  const TodoTable before = table_;
  auto form = Open();
  Child<QLineEdit>(form.get(), "txtTitle")->setText("変更後");
  Child<QPushButton>(form.get(), "cmdReserved")->click();
  QCOMPARE(Rows(*list_), (QStringList{Pad(EntryTitle(0)), Pad("変更後"), Pad(EntryTitle(2)), kNewEntryRowText}));
  QCOMPARE(SelectedRow(list_.get()), 1);
  QCOMPARE(Slot(table_, 1).Title, Pad("変更後"));
  QVERIFY(SameItem(Slot(table_, 0), Slot(before, 0)));
  QVERIFY(SameItem(Slot(table_, 2), Slot(before, 2)));
  QCOMPARE(table_.CountInUse(), 3);
}

void TestForm2::register_titleChecks_data() {
  QTest::addColumn<QString>("title");
  QTest::addColumn<bool>("accepted");
  QTest::newRow("empty") << "" << false;
  QTest::newRow("the placeholder") << "ここに見出しを入れてね" << false;
  QTest::newRow("three spaces") << "   " << true;
  // The placeholder is refused only when it matches exactly; one more space makes it a heading
  // like any other.
  QTest::newRow("the placeholder and a space") << "ここに見出しを入れてね " << true;
}

void TestForm2::register_titleChecks() {
  QFETCH(QString, title);
  QFETCH(bool, accepted);
  Fill(1, 1);
  auto form = Open();
  // The dialog is shown so that isVisible() can tell a refusal, which leaves it open, from a
  // registration, which closes it.
  form->show();
  Child<QLineEdit>(form.get(), "txtTitle")->setText(title);
  Child<QPushButton>(form.get(), "cmdReserved")->click();
  QCOMPARE(table_.CountInUse(), accepted ? 2 : 1);
  QCOMPARE(form->isVisible(), !accepted);
  QCOMPARE(list_->count(), accepted ? 3 : 2);
  QCOMPARE(messages_, accepted ? QStringList() : QStringList{"タイトルをちゃんとつけてください"});
  if (accepted) QCOMPARE(Slot(table_, 1).Title, Pad(title));
}

void TestForm2::register_priority_data() {
  QTest::addColumn<QString>("typed");  // empty: "1" chosen from the list
  QTest::addColumn<int>("stored");     // -100000: refused
  // The marker for refusal lies outside the range of qint16, so it can't be mistaken for a
  // priority that was stored.
  QTest::newRow("3 typed") << "3" << 3;
  QTest::newRow("1 chosen") << "" << 1;
  QTest::newRow("2.5 rounds to even 2") << "2.5" << 2;
  QTest::newRow("3.5 rounds to even 4") << "3.5" << 4;
  QTest::newRow("spaces around") << " 4 " << 4;
  QTest::newRow("full-width digit") << "２" << 2;
  // The list offers 1 to 5, but any whole number that fits is stored. The message names 1 to 5
  // although 7 passes.
  QTest::newRow("outside 1-5 but a number") << "7" << 7;
  QTest::newRow("abc refused") << "abc" << -100000;
  QTest::newRow("99999 refused") << "99999" << -100000;
  QTest::newRow("32767.5 rounds past the range") << "32767.5" << -100000;
  // An empty `typed` already means choosing from the list, so the blank input is written as one
  // space.
  QTest::newRow("empty refused") << " " << -100000;
}

void TestForm2::register_priority() {
  QFETCH(QString, typed);
  QFETCH(int, stored);
  Fill(2, 0);
  const TodoItem before = Slot(table_, 0);
  auto form = Open();
  form->show();
  auto* combo = Child<QComboBox>(form.get(), "cmbPriority");
  QVERIFY(combo->isEditable());
  QCOMPARE(combo->count(), 5);
  if (typed.isEmpty()) {
    combo->setCurrentIndex(0);
  } else {
    combo->lineEdit()->clear();
    Type(combo->lineEdit(), typed);
  }
  Child<QPushButton>(form.get(), "cmdReserved")->click();
  if (stored == -100000) {
    QCOMPARE(messages_, QStringList{"優先度は 1 から 5 までの数字で入れてください。"});
    QVERIFY(form->isVisible());
    // A refusal must leave the slot as it was, and not store the fields that were valid.
    QVERIFY(SameItem(Slot(table_, 0), before));
  } else {
    QVERIFY(messages_.isEmpty());
    QCOMPARE(Slot(table_, 0).Priority, qint16(stored));
  }
}

void TestForm2::register_checkStoredUnchanged_data() {
  QTest::addColumn<int>("stored");
  // Qt's own three-state order runs from unchecked through partially checked to checked. The order
  // expected here has checked before greyed, so the form's box has to supply its own.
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

void TestForm2::register_checkStoredUnchanged() {
  QFETCH(int, stored);
  QFETCH(int, clicks);
  QFETCH(int, expected);
  Fill(1, 0);
  SetCheck(table_, 0, qint16(stored));
  auto form = Open();
  auto* check = Child<QCheckBox>(form.get(), "chkCheck");
  QVERIFY(check->isTristate());
  // Indexed by the stored value. A cast would not do, because Qt numbers partially checked as 1
  // and checked as 2, the other way round from the table.
  const Qt::CheckState shown[] = {Qt::Unchecked, Qt::Checked, Qt::PartiallyChecked};
  // The value 7 has no place in the array, so only its result after registering is checked.
  if (stored <= 2) QCOMPARE(check->checkState(), shown[stored]);
  for (int i = 0; i < clicks; ++i) check->click();
  Child<QPushButton>(form.get(), "cmdReserved")->click();
  QCOMPARE(Slot(table_, 0).Check, qint16(expected));
}

void TestForm2::register_dateZeroRefused() {
  // A new entry has no time of day to add, so choosing 1899/12/30 gives exactly 0, the value that
  // marks a free slot.
  Fill(1, 1);
  auto form = Open();
  form->show();
  Child<QLineEdit>(form.get(), "txtTitle")->setText("日付なし");
  Child<QDateEdit>(form.get(), "DTP")->setDate(QDate(1899, 12, 30));
  Child<QPushButton>(form.get(), "cmdReserved")->click();
  QCOMPARE(messages_.size(), 1);
  QVERIFY(messages_[0].contains("別の日付"));
  QVERIFY(form->isVisible());
  QCOMPARE(table_.CountInUse(), 1);
  QCOMPARE(list_->count(), 2);
  // Another date goes through.
  Child<QDateEdit>(form.get(), "DTP")->setDate(QDate(1899, 12, 31));
  Child<QPushButton>(form.get(), "cmdReserved")->click();
  // The same dialog goes on after the refusal, and the next day is stored as 1.0.
  QCOMPARE(Slot(table_, 1).DueDate, 1.0);
}

void TestForm2::register_dateKeepsTimeOfDay() {
  Fill(1, 0);
  // A tenth of a day is 144 minutes, hence 02:24. 0.1 has no exact binary form, so taking the date
  // apart and joining it again could easily change the last bits.
  StoreSlot(table_, 0, EntryTitle(0), "", kDay + 0.1, 3, 0);  // 02:24 of the day
  {
    auto form = Open();
    Child<QLineEdit>(form.get(), "txtTitle")->setText("名前だけ変える");
    Child<QPushButton>(form.get(), "cmdReserved")->click();
    // Only the heading was changed, so the due date has to be the old value bit for bit.
    QVERIFY(SameBits(Slot(table_, 0).DueDate, kDay + 0.1));
  }
  auto form = Open();
  Child<QDateEdit>(form.get(), "DTP")->setDate(QDate(2026, 1, 1));
  Child<QPushButton>(form.get(), "cmdReserved")->click();
  const OaDateTime due = OaToDateTime(Slot(table_, 0).DueDate);
  QCOMPARE(due.date, QDate(2026, 1, 1));
  // Changing the day swaps the whole days and keeps the fraction: 2026/01/01 is 23 days after
  // kDay, and the time is still 02:24.
  QCOMPARE(due.time, QTime(2, 24));
}

void TestForm2::register_unchangedKeepsRecordBytes_data() {
  using fixture::Record;
  using fixture::Sjis;
  QTest::addColumn<QByteArray>("record");
  QTest::newRow("plain entry") << Record(QStringLiteral("買い物"), kDay, 3, 0, QStringLiteral("牛乳"));
  // 0.4375 of a day is 10:30. The date field shows no time, so this part must come from the
  // record.
  QTest::newRow("time of day and greyed check") << Record(QStringLiteral("会議"), kDay + 0.4375, 1, 2);
  QTest::newRow("32-character title") << Record(QString(32, u'x'), kDay);
  QTest::newRow("long body with line breaks")
      << Record(Sjis("abc"), Sjis(QString("行\r\n").repeated(80)), kDay, 2, 1);
  // Encoding the decoded text again could not be relied on to give these bytes back, so an
  // untouched text has to keep what was read.
  QTest::newRow("bytes that do not decode") << Record(QByteArray("\x80\xFF title"), QByteArray("\xA0\x81"), kDay);
  // Replaces bytes 3 to 31, the padding behind the three letters in the 32-byte heading, with
  // NULs. Normal storing pads with spaces and would change them.
  QTest::newRow("NUL padding") << Record(QByteArray("nul"), QByteArray(), kDay).replace(3, 29, QByteArray(29, '\0'));
  QTest::newRow("priority 0 and odd check") << Record(QStringLiteral("x"), kDay, 0, -3);
  QTest::newRow("date beyond the picker") << Record(QStringLiteral("遠い"), 3.0e6);
  // The result is compared as encoded bytes, so a NaN needs no special treatment here.
  QTest::newRow("NaN date") << Record(QStringLiteral("謎"), std::nan(""));
}

void TestForm2::register_unchangedKeepsRecordBytes() {
  QFETCH(QByteArray, record);
  // The record under test comes second, so slot 1 is neither the first in the file nor the only
  // one. Its bytes start at 300, one record length in.
  const QByteArray file = fixture::File({fixture::Record("first", kDay), record});
  DecodeTodo(file, table_);
  list_->clear();
  for (int i = 0; i < table_.CountInUse(); ++i) list_->addItem(Slot(table_, i).Title);
  list_->addItem(kNewEntryRowText);
  list_->setCurrentRow(1);
  const QStringList rows = Rows(*list_);
  auto form = Open();
  Child<QPushButton>(form.get(), "cmdReserved")->click();
  QCOMPARE(form->result(), int(QDialog::Accepted));
  // Hex text makes a failure readable, as the records hold bytes that do not print.
  QCOMPARE(EncodeTodo(table_).mid(300, 300).toHex(' '), record.toHex(' '));
  QCOMPARE(Rows(*list_), rows);
}

void TestForm2::entryTitledLikeTheNewEntryRow() {
  Fill(1, 1);
  Open()->findChild<QLineEdit*>("txtTitle")->setText(kNewEntryRowText);  // opened and dropped: nothing stored
  QCOMPARE(table_.CountInUse(), 1);
  {
    auto form = Open();
    Child<QLineEdit>(form.get(), "txtTitle")->setText(kNewEntryRowText);
    Child<QPushButton>(form.get(), "cmdReserved")->click();
  }
  // The entry's row and the new-entry row carry the same words; the padding and the place tell
  // them apart.
  QCOMPARE(Rows(*list_), (QStringList{Pad(EntryTitle(0)), Pad(kNewEntryRowText), kNewEntryRowText}));
  // Row 1 is an entry like any other: it opens on its slot and registering replaces it.
  list_->setCurrentRow(1);
  auto form = Open();
  QCOMPARE(Child<QLineEdit>(form.get(), "txtTitle")->text().trimmed(), kNewEntryRowText);
  Child<QLineEdit>(form.get(), "txtTitle")->setText("改名");
  Child<QPushButton>(form.get(), "cmdReserved")->click();
  QCOMPARE(Rows(*list_), (QStringList{Pad(EntryTitle(0)), Pad("改名"), kNewEntryRowText}));
  QCOMPARE(table_.CountInUse(), 2);
  // Even a row whose text is exactly the new-entry text is known by its place.
  list_->item(0)->setText(kNewEntryRowText);
  list_->setCurrentRow(0);
  form = Open();
  QCOMPARE(Child<QLineEdit>(form.get(), "txtTitle")->text(), Pad(EntryTitle(0)).left(16));
  Child<QPushButton>(form.get(), "cmdErase")->click();
  // Erasing slot 0 moves the following entry up, so the renamed one is now in slot 0 as well as in
  // row 0.
  QCOMPARE(Rows(*list_), (QStringList{Pad("改名"), kNewEntryRowText}));
  QCOMPARE(Slot(table_, 0).Title, Pad("改名"));
}

// ---- Erase, Reset, Cancel, closing ------------------------------------------------

void TestForm2::erase_data() {
  QTest::addColumn<int>("n");
  QTest::addColumn<int>("k");
  QTest::addColumn<QStringList>("rows");
  QTest::addColumn<QStringList>("titles");  // slots in use afterwards
  // Erasing closes the gap: with row 0 gone, the entries from slots 1 and 2 move up to 0 and 1, in
  // the list and in the table alike.
  QTest::newRow("row 0 of 3") << 3 << 0 << (QStringList{Pad(EntryTitle(1)), Pad(EntryTitle(2)), kNewEntryRowText})
                              << QStringList{EntryTitle(1), EntryTitle(2)};
  QTest::newRow("last entry of 3") << 3 << 2
                                   << (QStringList{Pad(EntryTitle(0)), Pad(EntryTitle(1)), kNewEntryRowText})
                                   << QStringList{EntryTitle(0), EntryTitle(1)};
  // There is no entry behind this row, so nothing is removed, yet the dialog still closes as
  // accepted.
  QTest::newRow("the new-entry row of 3") << 3 << 3 << (EntryRows(3) << kNewEntryRowText)
                                          << QStringList{EntryTitle(0), EntryTitle(1), EntryTitle(2)};
  QTest::newRow("the new-entry row of none") << 0 << 0 << QStringList{kNewEntryRowText} << QStringList{};
  QStringList full;
  for (int i = 0; i < 100; ++i) full << EntryTitle(i);
  // 101 entries use slots 0 to 100. Erasing the last has no following slot to move up, the case in
  // which shifting could run past the end of the table.
  QTest::newRow("slot 100 of a full table") << 101 << 100 << (EntryRows(100) << kNewEntryRowText) << full;
}

void TestForm2::erase() {
  QFETCH(int, n);
  QFETCH(int, k);
  QFETCH(QStringList, rows);
  QFETCH(QStringList, titles);
  Fill(n, k);
  auto form = Open();
  Child<QPushButton>(form.get(), "cmdErase")->click();
  QCOMPARE(form->result(), int(QDialog::Accepted));
  QCOMPARE(Rows(*list_), rows);
  QStringList inUse;
  for (int i = 0; i < table_.CountInUse(); ++i) inUse << Slot(table_, i).Title.trimmed();
  QCOMPARE(inUse, titles);
  // The selection keeps its row number and falls on what moved up. Erasing row 2 of 3 entries
  // leaves the new-entry row selected, which is now row 2.
  QCOMPARE(SelectedRow(list_.get()), qMin(k, list_->count() - 1));
}

void TestForm2::resetAndCancel_data() {
  QTest::addColumn<int>("k");
  QTest::addColumn<bool>("cancel");  // false: Reset, then Register
  QTest::newRow("reset on an entry") << 1 << false;
  QTest::newRow("reset on the new-entry row") << 2 << false;
  QTest::newRow("cancel on an entry") << 1 << true;
  QTest::newRow("cancel on the new-entry row") << 2 << true;
}

void TestForm2::resetAndCancel() {
  QFETCH(int, k);
  QFETCH(bool, cancel);
  Fill(2, k);
  // The greyed state differs both from the default and from the checked state set below, so Reset
  // has to restore it from the slot.
  SetCheck(table_, 1, 2);
  const TodoTable before = table_;
  const QStringList rows = Rows(*list_);
  auto form = Open();
  auto* title = Child<QLineEdit>(form.get(), "txtTitle");
  auto* body = Child<QPlainTextEdit>(form.get(), "txtContains");
  auto* date = Child<QDateEdit>(form.get(), "DTP");
  auto* priority = Child<QComboBox>(form.get(), "cmbPriority");
  auto* check = Child<QCheckBox>(form.get(), "chkCheck");
  // Collects all five fields in one list, so a single comparison after Reset covers them together.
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
  } else {
    Child<QPushButton>(form.get(), "cmdReset")->click();
    const QVariantList after{title->text(), body->toPlainText(), date->date(), priority->currentText(),
                             int(check->checkState())};
    QCOMPARE(after, shown);
    if (k == 2) title->setText("新規");  // the defaults' empty heading would be refused
    Child<QPushButton>(form.get(), "cmdReserved")->click();
  }
  // After Reset on an entry, Register finds no edits, so the table has to be as untouched as after
  // Cancel. All slots are compared, not only the selected one.
  if (cancel || k == 1) {
    for (int i = 0; i < kSlotCount; ++i) QVERIFY(SameItem(Slot(table_, i), Slot(before, i)));
    QCOMPARE(Rows(*list_), rows);
  } else {
    // The new entry gets the defaults and not the 2030 date or priority 1 entered before the
    // reset.
    QCOMPARE(Slot(table_, 2).DueDate, OaFromDate(QDate::currentDate()));
    QCOMPARE(Slot(table_, 2).Priority, qint16(5));
  }
}

void TestForm2::close_everyWayStoresPosition_data() {
  QTest::addColumn<QString>("how");
  QTest::newRow("register") << "cmdReserved";
  QTest::newRow("erase") << "cmdErase";
  QTest::newRow("cancel") << "cmdCancel";
  QTest::newRow("close button") << "";
}

void TestForm2::close_everyWayStoresPosition() {
  QFETCH(QString, how);
  Fill(1, 0);
  // The settings hold twips: 1500 and 750 divided by 15 put the window at pixel 100, 50. They have
  // to be set before the dialog is opened.
  ini_.EntryLeft = 1500;
  ini_.EntryTop = 750;
  auto form = Open();
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  QCOMPARE(form->frameGeometry().topLeft(), QPoint(100, 50));
  form->move(200, 120);
  if (how.isEmpty())
    form->close();
  else
    form->findChild<QPushButton*>(how)->click();
  QVERIFY(!form->isVisible());
  // The way back multiplies by 15: pixel 200 is stored as 3000 and 120 as 1800, whichever way the
  // dialog was closed.
  QCOMPARE(ini_.EntryLeft, qint16(3000));
  QCOMPARE(ini_.EntryTop, qint16(1800));
}

// ---- text limits -------------------------------------------------------------------

void TestForm2::limits_paste_data() {
  QTest::addColumn<QString>("box");
  QTest::addColumn<QString>("before");
  QTest::addColumn<QString>("pasted");
  QTest::addColumn<QString>("after");
  const QString abc = QString("abcdefghijklmnopqrstuvwxyz");
  QTest::newRow("title: 26 letters into an empty box") << "txtTitle" << "" << abc << abc.left(16);
  // Ten letters leave room for six of the twenty characters, up to the limit of 16.
  QTest::newRow("title: 20 kanji after 10 letters") << "txtTitle" << abc.left(10) << QString(20, u'漢')
                                                    << abc.left(10) + QString(6, u'漢');
  QTest::newRow("title: emoji left out") << "txtTitle" << "" << "買い物😀リスト" << "買い物リスト";
  // An emoji is two UTF-16 units and one place is free. It must be dropped whole; cutting by
  // length alone would leave half a character.
  QTest::newRow("title: emoji at the limit") << "txtTitle" << abc.left(15) << "😀" << abc.left(15);
  QTest::newRow("title: wave dash replaced") << "txtTitle" << "" << "10〜12時" << "10～12時";
  QTest::newRow("title: first line only") << "txtTitle" << "" << "一行目\n二行目" << "一行目";
  QTest::newRow("body: 130 letters") << "txtContains" << "" << QString(130, u'a') << QString(128, u'a');
  // A line break is stored as CR LF and takes two places although it shows as one: 126 + 2 is 128,
  // so "b" no longer fits.
  QTest::newRow("body: a line break counts two") << "txtContains" << QString(126, u'a') << "\nb"
                                                 << QString(126, u'a') + "\n";
  // 127 + 2 would be 129, so the break is left out. The "b" would fit by itself but is dropped
  // too, since the text is cut there and not filled up with later characters.
  QTest::newRow("body: a line break that does not fit") << "txtContains" << QString(127, u'a') << "\nb"
                                                        << QString(127, u'a');
  QTest::newRow("body: CR LF pasted") << "txtContains" << "" << "上\r\n下" << "上\n下";
  QTest::newRow("body: emoji and minus sign") << "txtContains" << "" << "温度−3℃🥶" << "温度－3℃";
}

void TestForm2::limits_paste() {
  QFETCH(QString, box);
  QFETCH(QString, before);
  QFETCH(QString, pasted);
  QFETCH(QString, after);
  Fill(0, 0);
  auto form = Open();
  form->show();
  QVERIFY(QTest::qWaitForWindowActive(form.get()));
  QApplication::clipboard()->setText(pasted);
  QWidget* w = form->findChild<QWidget*>(box);
  if (auto* line = qobject_cast<QLineEdit*>(w)) line->setText(before);
  if (auto* body = qobject_cast<QPlainTextEdit*>(w)) {
    body->setPlainText(before);
    // Setting the text leaves the cursor of a plain text box at the start, so it has to move to
    // the end for the paste to be added after it.
    body->moveCursor(QTextCursor::End);
  }
  w->setFocus();
  QTest::keySequence(w, QKeySequence::Paste);
  const QString text = w->property(qobject_cast<QLineEdit*>(w) ? "text" : "plainText").toString();
  QCOMPARE(text, after);
  if (auto* body = qobject_cast<QPlainTextEdit*>(w)) {
    // The paste is one step to undo.
    body->undo();
    // Setting the text cleared the undo history, so one undo has to take back the whole paste,
    // replaced characters and cuts included.
    QCOMPARE(body->toPlainText(), before);
  }
}

void TestForm2::limits_typing() {
  Fill(0, 0);
  auto form = Open();
  auto* title = Child<QLineEdit>(form.get(), "txtTitle");
  auto* body = Child<QPlainTextEdit>(form.get(), "txtContains");
  QTest::keyClicks(title, QString(20, u'x'));
  QCOMPARE(title->text(), QString(16, u'x'));
  QTest::keyClicks(body, QString(126, u'y'));
  // 126 letters and one break reach 128 exactly. The second Return would need two more places and
  // must do nothing.
  QTest::keyClick(body, Qt::Key_Return);
  QTest::keyClick(body, Qt::Key_Return);  // no room for a second line break
  QTest::keyClick(body, Qt::Key_Tab);     // moves the focus, types nothing
  QCOMPARE(body->toPlainText(), QString(126, u'y') + "\n");
  Child<QPushButton>(form.get(), "cmdReserved")->click();
  // What shows as 127 characters is stored as 128, and another 128 spaces fill the field up to
  // 256.
  QCOMPARE(Slot(table_, 0).Contains, QString(126, u'y') + "\r\n" + QString(128, u' '));
}

void TestForm2::limits_inputMethod_data() {
  QTest::addColumn<QString>("box");
  QTest::addColumn<int>("filled");  // characters already in the box
  QTest::addColumn<QString>("commit");
  QTest::addColumn<QString>("added");
  QTest::newRow("title: commit cut at the limit") << "txtTitle" << 14 << "漢字変換" << "漢字";
  QTest::newRow("title: emoji left out of a commit") << "txtTitle" << 0 << "笑😀顔" << "笑顔";
  QTest::newRow("title: wave dash replaced") << "txtTitle" << 0 << "〜" << "～";
  // 125 characters leave three places, so the last of the four committed characters is cut.
  QTest::newRow("body: commit cut at the limit") << "txtContains" << 125 << "漢字変換" << "漢字変";
  QTest::newRow("body: emoji left out of a commit") << "txtContains" << 0 << "🍣寿司" << "寿司";
}

// Text from an input method arrives in its own event, neither as keys nor as a paste, so the
// limits and replacements have to work on this path too.
void TestForm2::limits_inputMethod() {
  QFETCH(QString, box);
  QFETCH(int, filled);
  QFETCH(QString, commit);
  QFETCH(QString, added);
  Fill(0, 0);
  auto form = Open();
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
  // Text still being composed is not part of the content yet, so it must neither change the text
  // nor be cut.
  QCOMPARE(text(), start);
  QInputMethodEvent done;
  done.setCommitString(commit);
  QApplication::sendEvent(w, &done);
  QCOMPARE(text(), start + added);
}

void TestForm2::limits_textFromTheProgram() {
  Fill(1, 0);
  // Both texts fit their stored fields but not their boxes, which take 16 and 128 characters. The
  // limits thus hold for text set by the program as well.
  StoreSlot(table_, 0, QString(20, u'題'), QString(200, u'本'), kDay, 5, 0);
  auto form = Open();
  QCOMPARE(Child<QLineEdit>(form.get(), "txtTitle")->text(), QString(16, u'題'));
  QCOMPARE(Child<QPlainTextEdit>(form.get(), "txtContains")->toPlainText(), QString(128, u'本'));
  // A heading the file could not decode still takes typing.
  StoreSlot(table_, 0, QStringLiteral("\uFFFD題"), "", kDay, 5, 0);
  form = Open();
  auto* title = Child<QLineEdit>(form.get(), "txtTitle");
  title->selectAll();
  title->setCursorPosition(2);
  title->setSelection(2, 14);
  QTest::keyClicks(title, "x");
  QCOMPARE(title->text(), QStringLiteral("\uFFFD題x"));
  QVERIFY(StorableText(QStringLiteral("😀")).isEmpty());
}

// ---- the main window opens the dialog ---------------------------------------------

void TestForm2::form1_opensDialog_data() {
  QTest::addColumn<int>("entries");
  QTest::addColumn<int>("row");  // -1: no row selected, none current; -2: row 0 current, not selected
  QTest::addColumn<bool>("byKey");
  QTest::addColumn<QString>("shownTitle");  // "-": no dialog
  QTest::newRow("double-click on an entry") << 2 << 1 << false << Pad("one").left(16);
  QTest::newRow("Enter on an entry") << 2 << 0 << true << Pad("zero").left(16);
  QTest::newRow("double-click on the new-entry row") << 2 << 2 << false << "";
  QTest::newRow("Enter on the new-entry row") << 2 << 2 << true << "";
  QTest::newRow("double-click without a selection") << 2 << -1 << false << "-";
  QTest::newRow("Enter without a selection or current row") << 2 << -1 << true << "-";
  QTest::newRow("Enter on the current row, not selected") << 2 << -2 << true << Pad("zero").left(16);
  QTest::newRow("double-click on row 100 of a full table") << 101 << 100 << false << Pad("100").left(16);
  // With all 101 slots in use there is no place for another entry, so the new-entry row opens
  // nothing.
  QTest::newRow("double-click on the new-entry row of a full table") << 101 << 101 << false << "-";
}

void TestForm2::form1_opensDialog() {
  QFETCH(int, entries);
  QFETCH(int, row);
  QFETCH(bool, byKey);
  QFETCH(QString, shownTitle);
  QTemporaryDir dir;
  const QStringList names{"zero", "one"};
  QList<QByteArray> records;
  // Already reminded (check 1), so the start-up shows no reminder.
  for (int i = 0; i < entries; ++i) records << fixture::Record(i < 2 ? names[i] : QString::number(i), kDay, 5, 1);
  QVERIFY(fixture::Write(dir.filePath("todo.dat"), fixture::File(records)));
  TodoTable table;
  IniData ini;
  Form1 form1(table, dir.filePath("todo.dat"), ini, dir.filePath("ini.dat"));
  form1.Load();
  form1.show();
  QVERIFY(QTest::qWaitForWindowActive(&form1));
  QListWidget* list = form1.List();
  if (row >= 0) {
    list->setCurrentRow(row);
  } else if (row == -2) {
    list->clearSelection();
    // NoUpdate makes row 0 current without selecting it, the state in which Enter still has a row
    // to act on but a look at the selection finds none.
    list->setCurrentRow(0, QItemSelectionModel::NoUpdate);
  } else {
    list->setCurrentItem(nullptr);
    list->clearSelection();
  }
  list->setFocus();

  QString seen = QStringLiteral("-");
  bool fired = false;
  // The dialog is modal, so the key or click below returns only after it is closed. This timer,
  // started before, fires inside the dialog's own event loop, reads the heading and presses
  // Cancel; without it the test would hang.
  QTimer::singleShot(0, [&] {
    fired = true;
    if (auto* dialog = qobject_cast<Form2*>(QApplication::activeModalWidget())) {
      seen = dialog->findChild<QLineEdit*>("txtTitle")->text();
      if (dialog->parentWidget() != &form1) seen = "not owned by the main window";
      dialog->findChild<QPushButton*>("cmdCancel")->click();
    }
  });
  if (byKey) {
    QTest::keyClick(list, Qt::Key_Return);
  } else {
    // A double-click where the selected row is; without a selection, on empty space.
    const QRect r = row >= 0 ? list->visualItemRect(list->item(row)) : QRect(QPoint(5, list->viewport()->height() - 5), QSize(1, 1));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
    if (row < 0) list->clearSelection();
  }
  // Where no dialog opens, nothing has run the timer yet. Waiting here lets it fire, and `seen`
  // keeps its "-".
  QTRY_VERIFY(fired);
  QCOMPARE(seen, shownTitle);
  // The dialog was cancelled or did not open, so the list still has its entries and the new-entry
  // row.
  QCOMPARE(list->count(), entries + 1);
  form1.close();
}

// Widgets need a QApplication, which this main creates before the tests run. The moc include
// belongs to the Q_OBJECT class defined above.
QTEST_MAIN(TestForm2)
#include "tst_form2.moc"
