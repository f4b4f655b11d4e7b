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
// - A date typed that does not exist (2027/02/30, 2027/13/01) or lies outside the field's
//   dates is never made into another one: the field shows it as typed, marked as not
//   valid, until it is typed again, clicked, or set; NotADate() tells the caller.

#include "entryedit.h"

#include <QDateEdit>
#include <QPointer>
#include <QValidator>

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

  // Ends the typing under way, reading what it typed; to be called before date() is taken.
  void FinishTyping() { EndRun(); }
  // What was typed when it is no date the field can hold; nothing (typed false) otherwise.
  const TypedDate& NotADate() const { return notADate_; }

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // A press on the arrow opens the calendar, made then if it has not been yet.
  void mousePressEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // One typed character of a date (a digit or "/"): part of the typing run under way.
  void TypeDateCharacter(QChar c);
  // Passes one digit or "/" to the part editor of QDateEdit.
  void EditPart(QChar c);
  // The next character typed begins a new run, at the part selected then. What the run
  // typed is read first: a date that cannot be is shown as typed.
  void EndRun();
  // Reads the run under way; with `ended`, a part that could take another digit is over.
  void CheckRun(bool ended);
  // Shows `typed` in place of the date, marked as not valid; a TypedDate without digits
  // takes the mark away and shows the field's date again.
  void ShowNotADate(const TypedDate& typed);

  QString run_;                           // the digits and "/" typed since the run began
  QDate runStart_;                        // the date when it began
  Section runSection_ = YearSection;      // the part selected when it began
  bool leftByDigit_ = false;              // the last digit moved on to the next part
  TypedDate notADate_;                    // what is shown in place of the date, if anything
  bool keepShown_ = false;                // QDateEdit puts its date back; the mark stays
  QPointer<const QValidator> validator_;  // QDateEdit's, set aside while the mark is shown
  bool calendarMade_ = false;             // the Japanese calendar is made at the first opening
};

// The calendar the date field opens: a Japanese calendar whose header shows the year
// before the month.
QCalendarWidget* MakeJapaneseCalendar(QWidget* parent = nullptr);

}  // namespace kirimo
