#include "entrydialog.h"

#include "appicon.h"
#include "datefield.h"
#include "messages.h"
#include "placement.h"
#include "textfields.h"
#include "twips.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QToolTip>

namespace kirimo {

// The check box: a click goes unchecked → checked → greyed → unchecked.
class TriStateCheckBox : public QCheckBox {
 public:
  TriStateCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) { setTristate(true); }

  CheckMark Mark() const {
    switch (checkState()) {
      case Qt::Unchecked: return CheckMark::Unchecked;
      case Qt::Checked: return CheckMark::Checked;
      case Qt::PartiallyChecked: return CheckMark::Greyed;
    }
    return CheckMark::Unchecked;
  }
  void SetMark(CheckMark mark) {
    switch (mark) {
      case CheckMark::Unchecked: setCheckState(Qt::Unchecked); break;
      case CheckMark::Checked: setCheckState(Qt::Checked); break;
      case CheckMark::Greyed: setCheckState(Qt::PartiallyChecked); break;
    }
  }

 protected:
  void nextCheckState() override {
    switch (checkState()) {
      case Qt::Unchecked: setCheckState(Qt::Checked); break;
      case Qt::Checked: setCheckState(Qt::PartiallyChecked); break;
      case Qt::PartiallyChecked: setCheckState(Qt::Unchecked); break;
    }
  }
};

namespace {

// The priority: an editable combo box that takes numbers, with no input-method
// composition (the input method asks the box, which would answer for its line box).
class PriorityBox : public QComboBox {
 public:
  using QComboBox::QComboBox;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override {
    if (query == Qt::ImEnabled) return false;
    return QComboBox::inputMethodQuery(query);
  }
};

// A caption's size for its text, worked out once per text and font: it is the same in every
// dialog, and laying the text out is a good part of making one.
QSize CaptionSize(const QLabel* label) {
  static QHash<QString, QSize> known;
  const QString key = label->font().key() + u'\n' + label->text();
  auto it = known.constFind(key);
  if (it == known.cend()) it = known.insert(key, label->sizeHint());
  return *it;
}

// A caption that names the field beside it: the field is reached with its access key and
// spoken by its text. Sized to its text, so a font that needs more room gets it.
void AddCaption(QWidget* parent, const QString& name, const QString& text, const QRect& rect, QWidget* field) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setGeometry(rect);
  label->resize(label->size().expandedTo(CaptionSize(label)));
  label->setBuddy(field);
  field->setAccessibleName(text);
}

QPushButton* AddButton(QWidget* parent, const QString& name, const QString& caption, const QString& spoken,
                       const QRect& rect) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  button->setAccessibleName(spoken);
  button->setGeometry(rect);
  button->setAutoDefault(false);  // no button answers Enter from elsewhere in the dialog
  button->setDefault(false);
  return button;
}

}  // namespace

EntryDialog::EntryDialog(const TodoItem& entry, TwipsPoint place, QWidget* parent, Clock clock)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      entry_(entry),
      place_(place),
      clock_(std::move(clock)) {
  setObjectName(QStringLiteral("Form2"));
  setWindowTitle(QStringLiteral("登録・確認画面"));
  setWindowIcon(DialogIcon());
  // Sized for the desktop font: the design's pixels at 9 points, in proportion above.
  const double scale = LayoutScale(font());
  setFixedSize(TwipsSize(4485, 3285, scale));
  setSizeGripEnabled(false);

  titleEdit_ = new TitleEdit(kTitleBoxLimit, this);
  titleEdit_->setObjectName(QStringLiteral("txtTitle"));
  titleEdit_->setGeometry(TwipsRect(720, 120, 2175, 375, scale));
  AddCaption(this, QStringLiteral("Label1"), QStringLiteral("見出し"), TwipsRect(120, 240, 495, 180, scale),
             titleEdit_);

  containsEdit_ = new BodyEdit(kContainsBoxLimit, this);
  containsEdit_->setObjectName(QStringLiteral("txtContains"));
  containsEdit_->setGeometry(TwipsRect(720, 720, 2175, 1455, scale));
  AddCaption(this, QStringLiteral("Label2"), QStringLiteral("内容"), TwipsRect(120, 720, 360, 180, scale),
             containsEdit_);

  dueDateEdit_ = new DateField(this);
  dueDateEdit_->setObjectName(QStringLiteral("DTP"));
  dueDateEdit_->setGeometry(TwipsRect(720, 2280, 2175, 375, scale));
  dueDateEdit_->setDateRange(kFirstPickerDate, kLastPickerDate);
  dueDateEdit_->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
  AddCaption(this, QStringLiteral("Label3"), QStringLiteral("期日"), TwipsRect(120, 2400, 360, 180, scale),
             dueDateEdit_);

  priorityBox_ = new PriorityBox(this);
  priorityBox_->setObjectName(QStringLiteral("cmbPriority"));
  priorityBox_->setGeometry(TwipsRect(2160, 2760, 735, 300, scale));
  priorityBox_->setEditable(true);
  priorityBox_->setInsertPolicy(QComboBox::NoInsert);
  priorityBox_->setCompleter(nullptr);  // the text typed is the text that counts
  priorityBox_->addItems(
      {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5")});
  AddCaption(this, QStringLiteral("Label4"), QStringLiteral("優先度(高1←・→5低）"),
             TwipsRect(120, 2835, 1680, 180, scale), priorityBox_);
  priorityBox_->lineEdit()->setAccessibleName(priorityBox_->accessibleName());
  // A number: digits go straight in, with no input-method composition over them (the
  // full-width digits that still arrive count as digits).
  for (QWidget* w : {static_cast<QWidget*>(priorityBox_), static_cast<QWidget*>(priorityBox_->lineEdit())}) {
    w->setInputMethodHints(Qt::ImhPreferNumbers | Qt::ImhNoPredictiveText);
    w->setAttribute(Qt::WA_InputMethodEnabled, false);
  }

  checkBox_ = new TriStateCheckBox(QStringLiteral("チェック"), this);
  checkBox_->setObjectName(QStringLiteral("chkCheck"));
  checkBox_->setGeometry(TwipsRect(3120, 2760, 1215, 375, scale));
  checkBox_->setAccessibleName(checkBox_->text());

  auto* okButton = AddButton(this, QStringLiteral("cmdReserved"), QStringLiteral("登録(&A)"), QStringLiteral("登録"),
                             TwipsRect(3120, 120, 1215, 495, scale));
  auto* cancelButton = AddButton(this, QStringLiteral("cmdCancel"), QStringLiteral("キャンセル(&C)"),
                                 QStringLiteral("キャンセル"), TwipsRect(3120, 720, 1215, 495, scale));
  auto* resetButton = AddButton(this, QStringLiteral("cmdReset"), QStringLiteral("リセット(&R)"),
                                QStringLiteral("リセット"), TwipsRect(3120, 1320, 1215, 495, scale));
  auto* eraseButton = AddButton(this, QStringLiteral("cmdErase"), QStringLiteral("削除(&D)"), QStringLiteral("削除"),
                                TwipsRect(3120, 1920, 1215, 495, scale));

  QWidget* const order[] = {titleEdit_,   containsEdit_, okButton,  cancelButton, resetButton,
                            dueDateEdit_, priorityBox_,  checkBox_, eraseButton};
  for (size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);

  connect(okButton, &QPushButton::clicked, this, &EntryDialog::Register);
  connect(cancelButton, &QPushButton::clicked, this, &EntryDialog::reject);
  connect(resetButton, &QPushButton::clicked, this, &EntryDialog::FillFields);
  connect(eraseButton, &QPushButton::clicked, this, &EntryDialog::Erase);
  // clicked comes from the user only (a click, Space), never from SetMark.
  connect(checkBox_, &QCheckBox::clicked, this, [this] { markTouched_ = true; });
  connect(dueDateEdit_, &QDateEdit::dateChanged, this, &EntryDialog::DueDayChanged);
}

void EntryDialog::Load() {
  movedOnScreen_ = PlaceWindow(this, place_.left, place_.top, &placedAt_);
  FillFields();
  titleEdit_->setFocus();
}

void EntryDialog::done(int result) {
  // A place moved onto a screen because it lay off every one (a larger screen of another
  // computer sharing the list, one since removed) is kept unless the user moved the dialog.
  if (!movedOnScreen_ || !StillWherePlaced(this, placedAt_)) CaptureWindow(this, &place_.left, &place_.top);
  outcome_.place = place_;
  QDialog::done(result);
}

void EntryDialog::setVisible(bool visible) {
  QDialog::setVisible(visible);
  // QDialog gives its first field the focus as Tab would, and a line box selects all of
  // its text when Tab brings the focus: typing at once would replace the whole heading.
  if (visible && focusWidget() == titleEdit_) titleEdit_->end(false);
}

void EntryDialog::keyPressEvent(QKeyEvent* event) {
  const bool plain = !(event->modifiers() & ~Qt::KeypadModifier);
  if (event->key() == Qt::Key_Escape && plain) {
    // Esc does what キャンセル does. An input method that is composing keeps its Esc to
    // end the composition; the dialog does not see it.
    event->accept();
    reject();
    return;
  }
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && plain) {
    // Enter presses the button that has the focus, and nothing else.
    if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->window() == this) button->click();
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void EntryDialog::FillFields() {
  filling_ = true;
  const EntryFields fields = FieldsFor(entry_);
  titleEdit_->setText(fields.title);
  containsEdit_->setPlainText(fields.contains);
  dueDateEdit_->setDate(fields.date);
  priorityBox_->setCurrentIndex(priorityBox_->findText(fields.priority));
  priorityBox_->setEditText(fields.priority);
  checkBox_->SetMark(fields.check);
  shown_ = FieldsNow();
  filling_ = false;
  markTouched_ = false;
  QToolTip::hideText();
  // The caret after the text, where typing goes on.
  titleEdit_->end(false);
  containsEdit_->moveCursor(QTextCursor::End);
}

void EntryDialog::DueDayChanged(const QDate& day) {
  if (filling_ || markTouched_) return;
  const CheckMark mark = MarkForDueDay(shown_, day, clock_().date());
  if (mark == checkBox_->Mark()) return;
  checkBox_->SetMark(mark);
  if (mark == CheckMark::Unchecked)
    QToolTip::showText(checkBox_->mapToGlobal(QPoint(0, checkBox_->height())), RearmedNoteText(), checkBox_);
  else
    QToolTip::hideText();
}

EntryFields EntryDialog::FieldsNow() const {
  return EntryFields{titleEdit_->text(), containsEdit_->toPlainText(), dueDateEdit_->date(),
                     priorityBox_->currentText(), checkBox_->Mark()};
}

void EntryDialog::Register() {
  if (!TypedDateAccepted()) return;
  const EditResult result = ApplyEdits(entry_, shown_, FieldsNow());
  if (!result.item) {
    ShowMessage(this, RefusalText(result.refusal));
    switch (result.refusal) {
      case Refusal::Title: titleEdit_->setFocus(); break;
      case Refusal::DueDateZero: dueDateEdit_->setFocus(); break;
      case Refusal::Priority: priorityBox_->setFocus(); break;
    }
    return;
  }
  outcome_.kind = EntryOutcome::Kind::Registered;
  outcome_.item = *result.item;
  accept();
}

bool EntryDialog::TypedDateAccepted() {
  dueDateEdit_->FinishTyping();
  if (!dueDateEdit_->NotADate().typed) return true;
  ShowMessage(this, InvalidDateText(dueDateEdit_->NotADate()));
  dueDateEdit_->setFocus();
  return false;
}

void EntryDialog::Erase() {
  outcome_.kind = EntryOutcome::Kind::Erased;
  accept();
}

}  // namespace kirimo
