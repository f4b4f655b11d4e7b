#pragma once
// The entry dialog's date picker: a QDateEdit that takes a date typed as it is shown.
//
// - A date typed in any of the forms "2027/3/15", "2027/03/15" and "20270315" (full-width
//   digits and "／" too) lands in the field, whichever part was selected when the typing
//   began: a whole year typed over the month or the day starts again from the year. The
//   "/" after a part its last digit already left is not counted twice, and never moves
//   the focus out of the field. Other keys (the arrows, Backspace) work as in QDateEdit.
// - A click on the text selects the part under it, so typing replaces that part.
// - Tab and Shift+Tab leave the field, as they leave every other control.
// - F4 and Alt+Down open the calendar, whose header reads year, then month (2026年 12月).
// - The field takes no input-method composition: what reaches it is read as digits.

#include <QDateEdit>

class QCalendarWidget;

namespace kirimo {

class DateField : public QDateEdit {
 public:
  explicit DateField(QWidget* parent = nullptr);

  // Opens the calendar popup below the field, as its arrow button does.
  void ShowCalendar();

  // No composition: the input method is told the field takes none (the attribute alone
  // does not reach it through QDateEdit's inner line box).
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // One typed character of a date (a digit or "/"): part of the typing run under way.
  void TypeDateCharacter(QChar c);
  // Passes one digit or "/" to the part editor of QDateEdit.
  void EditPart(QChar c);
  // The next character typed begins a new run, at the part selected then.
  void EndRun() { run_.clear(); }

  QString run_;                       // the digits and "/" typed since the run began
  QDate runStart_;                    // the date when it began
  Section runSection_ = YearSection;  // the part selected when it began
  bool leftByDigit_ = false;          // the last digit moved on to the next part
};

// The calendar the date field opens: a Japanese calendar whose header shows the year
// before the month.
QCalendarWidget* MakeJapaneseCalendar(QWidget* parent = nullptr);

}  // namespace kirimo
