#include "form2.h"

#include "appicon.h"
#include "messages.h"
#include "oadate.h"
#include "placement.h"
#include "textfields.h"
#include "twips.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QTextCursor>
#include <cmath>

namespace kirimo {
namespace {

const QDate kFirstDate(1601, 1, 1);
const QDate kLastDate(9999, 12, 31);

QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& text, const QRect& rect) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setGeometry(rect);
  // Sized to its text: a font that needs more room than the layout's gets it.
  label->resize(label->size().expandedTo(label->sizeHint()));
  return label;
}

QPushButton* MakeButton(QWidget* parent, const QString& name, const QString& caption, const QString& spoken,
                        const QRect& rect) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  button->setAccessibleName(spoken);
  button->setGeometry(rect);
  button->setAutoDefault(false);  // no button answers Enter from elsewhere in the dialog
  button->setDefault(false);
  return button;
}

// The body as the text box shows it (line breaks as single "\n") and as the entry file
// holds it (CR LF).
QString BodyToShow(const QString& stored, int limit) {
  QString shown = stored.left(limit);
  if (shown.endsWith(u'\r') && stored.size() > shown.size() && stored.at(shown.size()) == u'\n') shown.chop(1);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return shown;
}
QString BodyToStore(const QString& shown) {
  QString stored = shown;
  stored.replace(u'\n', QStringLiteral("\r\n"));
  return stored;
}

qsizetype VisibleEnd(const QString& text) {
  qsizetype end = text.size();
  while (end > 0 && text.at(end - 1) == u' ') --end;
  return end;
}

// The date picker: Tab leaves it, as it leaves every other control; the day, month
// and year are reached with the arrow keys.
class DatePicker : public QDateEdit {
 public:
  using QDateEdit::QDateEdit;

 protected:
  bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
};

// The check box: a click goes unchecked → checked → greyed → unchecked.
class CheckBox3 : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;

 protected:
  void nextCheckState() override {
    switch (checkState()) {
      case Qt::Unchecked: setCheckState(Qt::Checked); break;
      case Qt::Checked: setCheckState(Qt::PartiallyChecked); break;
      case Qt::PartiallyChecked: setCheckState(Qt::Unchecked); break;
    }
  }
};

// The stored mark as the check box shows it, and back: 0 unchecked, 1 checked, 2 greyed.
qint16 StoredCheck(Qt::CheckState state) {
  switch (state) {
    case Qt::Unchecked: return 0;
    case Qt::Checked: return 1;
    case Qt::PartiallyChecked: return 2;
  }
  return 0;
}
Qt::CheckState CheckStateOf(qint16 check) {
  switch (check) {
    case 0: return Qt::Unchecked;
    case 2: return Qt::PartiallyChecked;
    default: return Qt::Checked;  // 1, and any other mark the file may hold: reminded
  }
}

}  // namespace

bool InsertRow(QListWidget* list, int pos, const QString& text) {
  if (pos < 0 || pos > list->count()) return false;
  list->insertItem(pos, text);
  return true;
}

int SelectedRow(const QListWidget* list) {
  const QModelIndexList rows = list->selectionModel()->selectedIndexes();
  return rows.isEmpty() ? -1 : rows.first().row();
}

std::optional<qint16> PriorityFromText(const QString& text) {
  // Full-width digits, as an input method types them, count as digits.
  const QString t = text.normalized(QString::NormalizationForm_KC).trimmed();
  bool ok = false;
  const double value = QLocale::c().toDouble(t, &ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  const double whole = std::nearbyint(value);  // the default rounding: to nearest, halves to even
  if (whole < -32768.0 || whole > 32767.0) return std::nullopt;
  return qint16(whole);
}

Form2::Form2(TodoTable& table, QListWidget* list, IniData& ini, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      table_(table),
      list_(list),
      ini_(ini) {
  setObjectName(QStringLiteral("Form2"));
  setWindowTitle(QStringLiteral("登録・確認画面"));
  setWindowIcon(AppIcon());
  setFixedSize(TwSize(4485, 3285));
  setSizeGripEnabled(false);

  Label1_ = MakeLabel(this, QStringLiteral("Label1"), QStringLiteral("見出し"), TwRect(120, 240, 495, 180));
  txtTitle_ = new TitleEdit(kTitleLimit, this);
  txtTitle_->setObjectName(QStringLiteral("txtTitle"));
  txtTitle_->setGeometry(TwRect(720, 120, 2175, 375));

  Label2_ = MakeLabel(this, QStringLiteral("Label2"), QStringLiteral("内容"), TwRect(120, 720, 360, 180));
  txtContains_ = new BodyEdit(kContainsLimit, this);
  txtContains_->setObjectName(QStringLiteral("txtContains"));
  txtContains_->setGeometry(TwRect(720, 720, 2175, 1455));

  Label3_ = MakeLabel(this, QStringLiteral("Label3"), QStringLiteral("期日"), TwRect(120, 2400, 360, 180));
  DTP_ = new DatePicker(this);
  DTP_->setObjectName(QStringLiteral("DTP"));
  DTP_->setGeometry(TwRect(720, 2280, 2175, 375));
  DTP_->setDateRange(kFirstDate, kLastDate);
  DTP_->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
  DTP_->setCalendarPopup(true);

  Label4_ = MakeLabel(this, QStringLiteral("Label4"), QStringLiteral("優先度(高1←・→5低）"),
                      TwRect(120, 2835, 1680, 180));
  cmbPriority_ = new QComboBox(this);
  cmbPriority_->setObjectName(QStringLiteral("cmbPriority"));
  cmbPriority_->setGeometry(TwRect(2160, 2760, 735, 300));
  cmbPriority_->setEditable(true);
  cmbPriority_->setInsertPolicy(QComboBox::NoInsert);
  cmbPriority_->setCompleter(nullptr);  // the text typed is the text that counts
  cmbPriority_->addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                          QStringLiteral("5")});

  chkCheck_ = new CheckBox3(QStringLiteral("チェック"), this);
  chkCheck_->setObjectName(QStringLiteral("chkCheck"));
  chkCheck_->setGeometry(TwRect(3120, 2760, 1215, 375));
  chkCheck_->setTristate(true);

  cmdReserved_ = MakeButton(this, QStringLiteral("cmdReserved"), QStringLiteral("登録(&A)"), QStringLiteral("登録"),
                            TwRect(3120, 120, 1215, 495));
  cmdCancel_ = MakeButton(this, QStringLiteral("cmdCancel"), QStringLiteral("キャンセル(&C)"),
                          QStringLiteral("キャンセル"), TwRect(3120, 720, 1215, 495));
  cmdReset_ = MakeButton(this, QStringLiteral("cmdReset"), QStringLiteral("リセット(&R)"), QStringLiteral("リセット"),
                         TwRect(3120, 1320, 1215, 495));
  cmdErase_ = MakeButton(this, QStringLiteral("cmdErase"), QStringLiteral("削除(&D)"), QStringLiteral("削除"),
                         TwRect(3120, 1920, 1215, 495));

  // Each field is spoken by its label's caption.
  Label1_->setBuddy(txtTitle_);
  Label2_->setBuddy(txtContains_);
  Label3_->setBuddy(DTP_);
  Label4_->setBuddy(cmbPriority_);
  txtTitle_->setAccessibleName(Label1_->text());
  txtContains_->setAccessibleName(Label2_->text());
  DTP_->setAccessibleName(Label3_->text());
  cmbPriority_->setAccessibleName(Label4_->text());
  cmbPriority_->lineEdit()->setAccessibleName(Label4_->text());
  chkCheck_->setAccessibleName(chkCheck_->text());

  QWidget* const order[] = {txtTitle_,  txtContains_, cmdReserved_, cmdCancel_, cmdReset_,
                            DTP_,       cmbPriority_, chkCheck_,    cmdErase_};
  for (size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);

  connect(cmdReserved_, &QPushButton::clicked, this, &Form2::Register);
  connect(cmdCancel_, &QPushButton::clicked, this, &Form2::reject);
  connect(cmdReset_, &QPushButton::clicked, this, &Form2::FillFields);
  connect(cmdErase_, &QPushButton::clicked, this, &Form2::Erase);
}

void Form2::Load() {
  PlaceWindow(this, ini_.EntryLeft, ini_.EntryTop);
  FillFields();
  txtTitle_->setFocus();
}

void Form2::done(int result) {
  CaptureWindow(this, &ini_.EntryLeft, &ini_.EntryTop);
  QDialog::done(result);
}

void Form2::keyPressEvent(QKeyEvent* event) {
  const bool plain = !(event->modifiers() & ~Qt::KeypadModifier);
  if (event->key() == Qt::Key_Escape && plain) {
    // No button answers Esc: a stray Esc (after ending a conversion, say) would throw
    // the whole entry away. "キャンセル(&C)" and the close button are there for that.
    event->accept();
    return;
  }
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && plain) {
    // Enter presses the button that has the focus, and nothing else.
    if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->window() == this)
      button->click();
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void Form2::FillFields() {
  const int k = SelectedRow(list_);
  const bool fromSlot = CanWorkOn(k) && !IsNewEntryRow(k);
  shown_.item = fromSlot ? Slot(table_, k) : NewEntryDefaults(QDate::currentDate());
  const TodoItem& item = shown_.item;

  txtTitle_->setText(item.Title.left(kTitleLimit));
  txtContains_->setPlainText(BodyToShow(item.Contains, kContainsLimit));

  const OaDateTime due = OaToDateTime(item.DueDate);
  if (due.isValid()) {
    DTP_->setDate(due.date);
    shown_.time = due.time;
  } else {  // a value the picker cannot show stands at the nearer end of its range
    DTP_->setDate(std::isfinite(item.DueDate) && item.DueDate > 0 ? kLastDate : kFirstDate);
    shown_.time = QTime(0, 0);
  }

  const QString priority = QString::number(item.Priority);
  cmbPriority_->setCurrentIndex(cmbPriority_->findText(priority));
  cmbPriority_->setEditText(priority);
  chkCheck_->setCheckState(CheckStateOf(item.Check));

  shown_.title = txtTitle_->text();
  shown_.contains = txtContains_->toPlainText();
  shown_.date = DTP_->date();
  shown_.priority = cmbPriority_->currentText();
  shown_.check = chkCheck_->checkState();

  // The texts are padded with spaces to their full width; the padding is selected, so
  // what is typed after the heading or the body replaces it instead of meeting a full box.
  txtTitle_->setCursorPosition(int(shown_.title.size()));
  txtTitle_->cursorBackward(true, int(shown_.title.size() - VisibleEnd(shown_.title)));
  QTextCursor cursor = txtContains_->textCursor();
  cursor.movePosition(QTextCursor::End);
  cursor.setPosition(int(VisibleEnd(shown_.contains)), QTextCursor::KeepAnchor);
  txtContains_->setTextCursor(cursor);
}

void Form2::Register() {
  const int k = SelectedRow(list_);
  if (!CanWorkOn(k)) return;
  const bool isNew = IsNewEntryRow(k);

  const QString titleText = txtTitle_->text();
  if (!IsTitleAcceptable(titleText)) {
    ShowMessage(this, QStringLiteral("タイトルをちゃんとつけてください"));
    txtTitle_->setFocus();
    return;
  }

  const double due = DTP_->date() == shown_.date ? shown_.item.DueDate : OaFromDateTime(DTP_->date(), shown_.time);
  if (due == 0) {  // the value of a free slot: the entry would vanish at the next start
    ShowMessage(this, QStringLiteral("期日を 1899/12/30 にすることはできません。\n別の日付を選んでください。"));
    DTP_->setFocus();
    return;
  }

  qint16 priority = shown_.item.Priority;
  if (cmbPriority_->currentText() != shown_.priority) {
    const std::optional<qint16> typed = PriorityFromText(cmbPriority_->currentText());
    if (!typed) {
      ShowMessage(this, QStringLiteral("優先度は 1 から 5 までの数字で入れてください。"));
      cmbPriority_->setFocus();
      return;
    }
    priority = *typed;
  }

  const Qt::CheckState checkState = chkCheck_->checkState();
  const qint16 check = checkState == shown_.check ? shown_.item.Check : StoredCheck(checkState);
  const QString title = titleText == shown_.title ? shown_.item.Title : titleText;
  const QString body = txtContains_->toPlainText();
  const QString contains = body == shown_.contains ? shown_.item.Contains : BodyToStore(body);

  if (!StoreSlot(table_, k, title, contains, due, priority, check)) return;
  // The row shows the title as stored, as it will after the next start.
  InsertRow(list_, k, Slot(table_, k).Title);
  if (!isNew) {
    delete list_->takeItem(SelectedRow(list_));  // the old row, moved to k + 1
    list_->setCurrentRow(k);
  }
  accept();
}

void Form2::Erase() {
  const int k = SelectedRow(list_);
  if (!CanWorkOn(k)) return;
  const bool isNew = IsNewEntryRow(k);
  EraseSlot(table_, k);
  if (!isNew) {
    delete list_->takeItem(k);
    list_->setCurrentRow(k);
  }
  accept();
}

}  // namespace kirimo
