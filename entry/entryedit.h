#pragma once
// The entry dialog's rules without its widgets: how an entry is shown in the fields, and
// what registering the fields makes of it. Qt Core only.

#include "todo.h"

#include <QDate>
#include <QString>
#include <QTime>
#include <optional>

namespace kirimo {

constexpr int kTitleBoxLimit = 16;      // characters in the heading box
constexpr int kContainsBoxLimit = 128;  // characters in the body box, a line break counting two

// The dates the date picker accepts; a stored value outside them is shown at the nearer end.
inline const QDate kFirstPickerDate(1601, 1, 1);
inline const QDate kLastPickerDate(9999, 12, 31);

// The body as the text box shows it (its first `limit` characters, line breaks as single
// "\n"; a CR LF cut in half by the limit is left out whole) and as the entry file holds
// it (CR LF).
QString BodyToShow(const QString& stored, int limit = kContainsBoxLimit);
QString BodyToStore(const QString& shown);

// Priority text as a 16-bit number: a decimal number, a fraction rounded to the nearest
// whole number (halves to the even one); full-width digits count as digits. Nothing for
// text that is not a number or lies outside −32,768 … 32,767.
std::optional<qint16> PriorityFromText(const QString& text);

// text without its trailing spaces: the padding of a fixed-width field.
QString WithoutPadding(const QString& text);

// The three states of the check box and the marks they store: 0 unchecked, 1 checked,
// 2 greyed. Any other stored mark shows as checked (reminded).
enum class CheckMark { Unchecked, Checked, Greyed };
CheckMark CheckMarkOf(qint16 check);
qint16 StoredCheck(CheckMark mark);

// What the fields show, in their display forms.
struct EntryFields {
  QString title;
  QString contains;  // line breaks as "\n"
  QDate date;
  QString priority;
  CheckMark check = CheckMark::Unchecked;

  friend bool operator==(const EntryFields& a, const EntryFields& b) {
    return a.title == b.title && a.contains == b.contains && a.date == b.date && a.priority == b.priority &&
           a.check == b.check;
  }
};

// The fields for an entry: the heading's first 16 characters and the body's display form,
// each without the spaces that pad it to its field (what the limits count is what the user
// sees; an untouched field still stores its exact bytes, and a changed one is padded again
// when it is stored), the due day (at the nearer end of the picker's range for a value it
// cannot show), the priority as a decimal number, the check state.
EntryFields FieldsFor(const TodoItem& item);

// Postponing re-arms the reminder. The mark the check box is to show while its due day
// is `day`, for an entry the fields showed as `shown` and whose check box the user has not
// touched since: a reminded entry (checked) moved to a day after `today` is to be reminded
// on that day, so its mark clears; moved back to the day it was shown with, or to today
// or before, it is marked again. An empty or greyed mark stays as it is.
CheckMark MarkForDueDay(const EntryFields& shown, const QDate& day, const QDate& today);

// The note shown when MarkForDueDay has cleared the mark.
QString RearmedNoteText();

// Why Register refuses the fields; each has its message and the field it sends the user to.
enum class Refusal { Title, DueDateZero, Priority };
QString RefusalText(Refusal refusal);

struct EditResult {
  std::optional<TodoItem> item;      // the entry to store; StoreSlot pads a changed text
  Refusal refusal = Refusal::Title;  // why not, when there is no item
};

// What registering makes of `original`, shown in the fields as `shown`, when the fields
// now hold `now`. A field the user left as it was shown keeps the stored value untouched
// (the time of day, a mark the check box cannot show, text the file could not decode), so
// an entry registered unchanged keeps its record byte for byte. A changed day keeps the
// original time of day. Refused: a heading IsTitleAcceptable refuses (the stored one when
// the field is untouched); a due date of
// 1899/12/30 (the value of a free slot, which would lose the entry at the next start); a
// changed priority that is not a 16-bit number.
EditResult ApplyEdits(const TodoItem& original, const EntryFields& shown, const EntryFields& now);

// ---- a date typed into the date field ----------------------------------------------

enum class DatePart { Year, Month, Day };

// What the user typed into the date field, part by part, before the field made a date of
// it: a part may be a day that does not exist (2027/02/30) or a month past 12.
struct TypedDate {
  int year = 0;
  int month = 0;
  int day = 0;
  bool typed = false;  // at least one digit was typed
  bool open = false;   // the last part typed could still take another digit

  QDate Date() const { return QDate(year, month, day); }
  // A day that exists and that the date field can hold.
  bool IsValid() const;
  // As the field shows a date, yyyy/MM/dd: "2027/02/30".
  QString Text() const;
};

// Reads a run of typed digits and "/" (the field's reading of full-width forms and other
// separators already made), begun with `first` selected on the date `start`. Parts follow
// on from `first`; each ends with a "/" or with the digit that fills it (the year's fourth,
// the second of a month or a day, or the first when no second can follow: a month above 1,
// a day above 3), and a "/" right after a part so filled only confirms it. A lone "/" moves
// on to the next part. A month or a day given more than two digits before any "/" is a
// whole date typed from its year. The parts not typed are start's, a day not typed at most
// the month's last, as the field does. What follows the day is left out.
TypedDate ReadTypedDate(const QDate& start, DatePart first, const QString& run);

// The message that refuses an impossible date, naming it as typed.
QString InvalidDateText(const TypedDate& typed);

}  // namespace kirimo
