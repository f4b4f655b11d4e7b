#include "datefield.h"

#include <QBoxLayout>
#include <QCalendarWidget>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolButton>

namespace kirimo {
namespace {

// A character as the date field reads it: full-width forms as their ASCII ones, the
// other separators people type in dates as "/"; anything else as a null character.
QChar DateCharacter(const QString& text) {
  const QString t = text.normalized(QString::NormalizationForm_KC);
  if (t.size() != 1) return {};
  const QChar c = t.at(0);
  if (c >= u'0' && c <= u'9') return c;
  if (c == u'/' || c == u'-' || c == u'.') return u'/';
  return {};
}

bool IsTab(const QKeyEvent* key) {
  return (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
         !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

}  // namespace

DateField::DateField(QWidget* parent) : QDateEdit(parent) {
  // The calendar is made when it first opens (mousePressEvent): making it is most of what
  // opening the entry dialog costs, and most openings never show it.
  setCalendarPopup(true);
  // Dates are typed as digits: an input method's composition would only cover the date.
  setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhPreferNumbers | Qt::ImhNoPredictiveText);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  lineEdit()->setInputMethodHints(inputMethodHints());
  lineEdit()->setAttribute(Qt::WA_InputMethodEnabled, false);
  lineEdit()->installEventFilter(this);
  // Any other change of the text (a date set or picked, a reset) takes the mark away.
  connect(lineEdit(), &QLineEdit::textChanged, this, [this](const QString& text) {
    if (notADate_.typed && !keepShown_ && text != notADate_.Text()) ShowNotADate({});
  });
}

void DateField::ShowCalendar() {
  if (isReadOnly()) return;
  // QDateEdit opens its calendar from a press on its arrow; press it there.
  QStyleOptionComboBox option;
  option.initFrom(this);
  option.editable = true;
  option.frame = hasFrame();
  option.subControls = QStyle::SC_All;
  const QRect arrow = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this);
  const QPointF at = QRectF(arrow).center();
  QMouseEvent press(QEvent::MouseButtonPress, at, mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  mousePressEvent(&press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  mouseReleaseEvent(&release);
}

void DateField::mousePressEvent(QMouseEvent* event) {
  // Every way the calendar opens passes here (ShowCalendar presses the arrow), so it is made
  // before QDateEdit shows it: otherwise QDateEdit would show a plain calendar of its own.
  if (!calendarMade_) {
    setCalendarWidget(MakeJapaneseCalendar());
    calendarMade_ = true;
  }
  QDateEdit::mousePressEvent(event);
}

QVariant DateField::inputMethodQuery(Qt::InputMethodQuery query) const {
  if (query == Qt::ImEnabled) return false;
  return QDateEdit::inputMethodQuery(query);
}

bool DateField::event(QEvent* event) {
  // QDateEdit moves between its parts on Tab; here Tab leaves the field.
  if (event->type() == QEvent::KeyPress && IsTab(static_cast<QKeyEvent*>(event))) {
    EndRun();
    return QWidget::focusNextPrevChild(static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab &&
                                       !(static_cast<QKeyEvent*>(event)->modifiers() & Qt::ShiftModifier));
  }
  if (event->type() == QEvent::InputMethod) {  // QWidget passes it on only with composition on
    inputMethodEvent(static_cast<QInputMethodEvent*>(event));
    return true;
  }
  return QDateEdit::event(event);
}

void DateField::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  if ((event->key() == Qt::Key_F4 && mods == Qt::NoModifier) ||
      ((event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) && mods == Qt::AltModifier)) {
    EndRun();
    ShowCalendar();
    event->accept();
    return;
  }
  if (!(mods & ~Qt::ShiftModifier)) {
    if (const QChar c = DateCharacter(event->text()); !c.isNull()) {
      TypeDateCharacter(c);
      event->accept();
      return;
    }
  }
  if (event->key() == Qt::Key_Shift || event->key() == Qt::Key_Control || event->key() == Qt::Key_Alt ||
      event->key() == Qt::Key_Meta) {
    QDateEdit::keyPressEvent(event);  // a modifier alone types nothing and ends nothing
    return;
  }
  EndRun();
  const bool editing = event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter &&
                       event->key() != Qt::Key_Escape && !(event->key() >= Qt::Key_F1 && event->key() <= Qt::Key_F35);
  if (notADate_.typed && editing) ShowNotADate({});  // the keys that change a date work on the field's
  const TypedDate shown = notADate_;
  keepShown_ = true;
  QDateEdit::keyPressEvent(event);
  keepShown_ = false;
  if (shown.typed) ShowNotADate(shown);
}

void DateField::focusInEvent(QFocusEvent* event) {
  EndRun();
  const TypedDate shown = notADate_;
  keepShown_ = true;
  QDateEdit::focusInEvent(event);
  keepShown_ = false;
  if (shown.typed) ShowNotADate(shown);
}

void DateField::focusOutEvent(QFocusEvent* event) {
  EndRun();
  // QDateEdit puts its last date back in the text on leaving; what was typed stays shown.
  const TypedDate shown = notADate_;
  keepShown_ = true;
  QDateEdit::focusOutEvent(event);
  keepShown_ = false;
  if (shown.typed) ShowNotADate(shown);
}

void DateField::EndRun() {
  if (!run_.isEmpty()) CheckRun(true);
  run_.clear();
}

void DateField::CheckRun(bool ended) {
  const DatePart first = runSection_ == MonthSection ? DatePart::Month
                         : runSection_ == DaySection ? DatePart::Day
                                                     : DatePart::Year;
  const TypedDate typed = ReadTypedDate(runStart_, first, run_);
  if (!typed.typed || (typed.open && !ended)) return;
  if (!typed.IsValid()) {
    ShowNotADate(typed);
  } else if (ended && (notADate_.typed || typed.Date() != date())) {
    ShowNotADate({});
    setDate(typed.Date());  // what was typed, whatever QDateEdit made of the keys
  }
}

void DateField::ShowNotADate(const TypedDate& typed) {
  const bool was = notADate_.typed;
  notADate_ = typed;
  if (typed.typed) {
    QPalette marked = lineEdit()->palette();
    marked.setColor(QPalette::Text, QColor(0xB0, 0x00, 0x20));
    marked.setColor(QPalette::Base, QColor(0xFF, 0xE4, 0xE4));
    lineEdit()->setPalette(marked);
    const QString why = InvalidDateText(typed).section(u'\n', 0, 0);
    setToolTip(why);
    setAccessibleDescription(why);
    // QDateEdit's check of the text would make a date of it at once (02/30 as 02/28); it
    // waits until the mark goes.
    if (lineEdit()->validator()) {
      validator_ = lineEdit()->validator();
      lineEdit()->setValidator(nullptr);
    }
    // Nor does QDateEdit hear of the text: it would read 02/30 as 02/28 too.
    const QSignalBlocker quiet(lineEdit());
    lineEdit()->setText(typed.Text());
  } else if (was) {
    lineEdit()->setPalette(QPalette());
    setToolTip(QString());
    setAccessibleDescription(QString());
    if (validator_) lineEdit()->setValidator(validator_);
    keepShown_ = true;
    setDate(date());  // the text shows the field's date again
    keepShown_ = false;
  }
}

bool DateField::eventFilter(QObject* watched, QEvent* event) {
  if (watched != lineEdit()) return QDateEdit::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) break;
      // A click selects the part under it, as a date picker does; typing then replaces it.
      if (!hasFocus()) setFocus(Qt::MouseFocusReason);
      EndRun();
      if (notADate_.typed) ShowNotADate({});  // the click works on the field's date
      lineEdit()->setCursorPosition(lineEdit()->cursorPositionAt(mouse->position().toPoint()));
      setSelectedSection(currentSection());
      return true;
    }
    case QEvent::MouseMove:
      if (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton) return true;  // no drag selection
      break;
    case QEvent::InputMethod: inputMethodEvent(static_cast<QInputMethodEvent*>(event)); return true;
    default: break;
  }
  return QDateEdit::eventFilter(watched, event);
}

void DateField::inputMethodEvent(QInputMethodEvent* event) {
  // Composition is off for this field; digits an input method commits all the same count
  // as typed ones, and anything else it sends is left out.
  for (QChar c : event->commitString()) {
    if (const QChar d = DateCharacter(QString(c)); !d.isNull()) TypeDateCharacter(d);
  }
  event->accept();
}

void DateField::TypeDateCharacter(QChar c) {
  if (run_.isEmpty()) {
    // Typing again over a date shown as not valid starts from the field's date, at the
    // part under the caret.
    if (notADate_.typed) ShowNotADate({});
    // Typing replaces the part under the caret, selected or not (after a message, the
    // focus comes back with nothing selected).
    if (!lineEdit()->hasSelectedText()) setSelectedSection(currentSection());
    runStart_ = date();
    runSection_ = currentSection();
    leftByDigit_ = false;
  }
  run_ += c;
  if (notADate_.typed) {
    // The run already typed what cannot be a date: QDateEdit's own reading of the keys
    // has no part in it now; the text shows what is typed.
    CheckRun(false);
    return;
  }
  const qsizetype firstPart = run_.indexOf(u'/') < 0 ? run_.size() : run_.indexOf(u'/');
  if (runSection_ != YearSection && firstPart > 2) {
    // More digits than a month or a day has: a whole date, typed from its year.
    setDate(runStart_);
    setSelectedSection(YearSection);
    runSection_ = YearSection;
    leftByDigit_ = false;
    for (QChar r : std::as_const(run_)) EditPart(r);
    CheckRun(false);
    return;
  }
  EditPart(c);
  CheckRun(false);
}

void DateField::EditPart(QChar c) {
  const bool separator = c == u'/';
  if (separator && leftByDigit_) {
    leftByDigit_ = false;  // the part was full and already left; this "/" only confirms it
    return;
  }
  const Section before = currentSection();
  QKeyEvent key(QEvent::KeyPress, separator ? int(Qt::Key_Slash) : int(Qt::Key_0) + (c.unicode() - u'0'),
                Qt::NoModifier, QString(c));
  QDateEdit::keyPressEvent(&key);
  leftByDigit_ = !separator && currentSection() != before;
}

QCalendarWidget* MakeJapaneseCalendar(QWidget* parent) {
  auto* calendar = new QCalendarWidget(parent);
  calendar->setLocale(QLocale(QLocale::Japanese, QLocale::Japan));
  calendar->setFirstDayOfWeek(Qt::Sunday);
  calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  // The header's month and year buttons stand in the order of the locale's long date;
  // QCalendarWidget always puts the month first. The year goes first, with its "年".
  auto* bar = calendar->findChild<QWidget*>(QStringLiteral("qt_calendar_navigationbar"));
  auto* year = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_yearbutton"));
  auto* month = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
  auto* yearEdit = calendar->findChild<QSpinBox*>(QStringLiteral("qt_calendar_yearedit"));
  auto* layout = bar ? qobject_cast<QBoxLayout*>(bar->layout()) : nullptr;
  if (layout && year && month && yearEdit) {
    const int monthAt = layout->indexOf(month);
    layout->removeWidget(year);
    layout->removeWidget(yearEdit);
    layout->insertWidget(monthAt, yearEdit);
    layout->insertWidget(monthAt, year);
    yearEdit->setSuffix(QStringLiteral("年"));
    // The year button shows the year box's text; have it read it again.
    const QDate shown(calendar->yearShown(), calendar->monthShown(), 1);
    calendar->setCurrentPage(shown.year() + 1, shown.month());
    calendar->setCurrentPage(shown.year(), shown.month());
  }
  return calendar;
}

}  // namespace kirimo
