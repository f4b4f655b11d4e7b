// The entry dialog's rules without widgets: the body's two forms, the priority text, the
// check marks, what the fields show for an entry, and what registering them makes of it.

#include "entryedit.h"
#include "items.h"
#include "oadate.h"
#include "todo.h"

#include <QTest>
#include <cmath>
#include <cstring>

using namespace kirimo;

namespace {

// A whole number, so it stands for midnight. Tests add a fraction for a time of day (0.25 is
// 06:00) or whole days to move the date. markForDueDay also relies on it being the same day as its
// fixed `today`.
constexpr double kDay = 46000.0;  // 2025-12-09

// Builds an item in its stored shape: both texts padded to their field widths and the body with CR
// LF. FieldsFor therefore has something to strip and convert even in tests that only vary the
// date, priority or check.
TodoItem Entry(double due = kDay, qint16 priority = 3, qint16 check = 0) {
  TodoItem item;
  item.Title = FixedWidth(QStringLiteral("買い物"), kTitleWidth);
  item.Contains = FixedWidth(QStringLiteral("牛乳\r\n卵"), kContainsWidth);
  item.DueDate = due;
  item.Priority = priority;
  item.Check = check;
  return item;
}

// Compares the bytes and not the values, because a NaN never equals itself under ==, and the NaN
// due date has to come back exactly as it was.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Which field an edit touches, for the table of ApplyEdits.
enum class Field { None, Title, Contains, Date, Priority, Check };

}  // namespace

// QFETCH reads each column out of a QVariant, which needs the type to be known to Qt's meta-type
// system. The macro has to stand at global scope, so it comes after the unnamed namespace has
// closed.
Q_DECLARE_METATYPE(Field)
Q_DECLARE_METATYPE(std::optional<Refusal>)
Q_DECLARE_METATYPE(DatePart)

class TestEntryEdit : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test pairs functions by name: `body_data` fills a table, then `body` runs once for each of
  // its rows. A renamed test has to take its _data function along, or its QFETCH calls find no
  // data.
  void body_data();
  void body();
  void priorityFromText_data();
  void priorityFromText();
  void checkMarks_data();
  void checkMarks();
  void fieldsFor_dateOutsideThePicker_data();
  void fieldsFor_dateOutsideThePicker();
  void fieldsFor_textsWithoutPadding_data();
  void fieldsFor_textsWithoutPadding();
  void applyEdits_data();
  void applyEdits();
  void applyEdits_dueDateZeroRefused();
  void applyEdits_untouchedFieldsKeepTheirValues();
  void typedDate_data();
  void typedDate();
  void markForDueDay_data();
  void markForDueDay();
};

// `limit` counts characters of the stored form, where a line break takes two (CR and LF), so the
// cut can fall inside a break.
void TestEntryEdit::body_data() {
  QTest::addColumn<QString>("stored");
  QTest::addColumn<int>("limit");
  QTest::addColumn<QString>("shown");
  QTest::addColumn<QString>("storedAgain");  // what the shown form stores
  QTest::newRow("CR LF shows as one line break") << "a\r\nb" << 128 << "a\nb"
                                                 << "a\r\nb";
  QTest::newRow("cut at the limit") << "abcdef" << 4 << "abcd"
                                    << "abcd";
  // The first 4 characters are "abc" and a CR whose LF was cut off. Keeping that CR would show a
  // break that is only half there, so it goes too.
  QTest::newRow("a CR LF cut in half is left out") << "abc\r\nd" << 4 << "abc"
                                                   << "abc";
  // The cut again ends on a CR, but here the next character is "d" and not LF. It is no half of a
  // pair, so it stays, and storing it adds no LF.
  QTest::newRow("a lone CR at the limit stays") << "abc\rd" << 4 << "abc\r"
                                                << "abc\r";
  QTest::newRow("empty") << "" << 128 << ""
                         << "";
}

// The way back starts from the shown form, so whatever the limit cut off is gone by then. That is
// why ApplyEdits must take an untouched body from the item and not from the field.
void TestEntryEdit::body() {
  QFETCH(QString, stored);
  QFETCH(int, limit);
  QFETCH(QString, shown);
  QFETCH(QString, storedAgain);
  QCOMPARE(BodyToShow(stored, limit), shown);
  QCOMPARE(BodyToStore(shown), storedAgain);
}

// Rows that are not numbers carry 0 in `value` only to fill the column; the test doesn't compare
// it for them.
void TestEntryEdit::priorityFromText_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("isNumber");
  QTest::addColumn<int>("value");
  QTest::newRow("3") << "3" << true << 3;
  // A tie goes to the even neighbour: 2.5 lies between 2 and 3 and gives 2, while 3.5 gives 4.
  // Rounding halves upwards would turn 2.5 into 3.
  QTest::newRow("2.5 rounds to the even 2") << "2.5" << true << 2;
  QTest::newRow("3.5 rounds to the even 4") << "3.5" << true << 4;
  QTest::newRow("spaces around") << " 4 " << true << 4;
  QTest::newRow("full-width digit") << "２" << true << 2;
  QTest::newRow("negative") << "-7" << true << -7;
  QTest::newRow("the largest") << "32767" << true << 32767;
  QTest::newRow("the smallest") << "-32768" << true << -32768;
  // The tie between 32767 and 32768 goes to the even 32768, one past the largest qint16. The range
  // therefore has to be checked after rounding; checked on a truncated value, 32767 would pass.
  QTest::newRow("32767.5 rounds past the range") << "32767.5" << false << 0;
  QTest::newRow("99999") << "99999" << false << 0;
  QTest::newRow("letters") << "abc" << false << 0;
  QTest::newRow("blank") << " " << false << 0;
  // Text that number parsing can accept as a floating-point value, although no integer can hold
  // it.
  QTest::newRow("infinity spelt out") << "inf" << false << 0;
  QTest::newRow("a decimal comma") << "2,5" << false << 0;
}

void TestEntryEdit::priorityFromText() {
  QFETCH(QString, text);
  QFETCH(bool, isNumber);
  QFETCH(int, value);
  const std::optional<qint16> priority = PriorityFromText(text);
  QCOMPARE(priority.has_value(), isNumber);
  // The optional may be dereferenced only when it holds a value, hence the guard.
  if (isNumber) QCOMPARE(int(*priority), value);
}

void TestEntryEdit::checkMarks_data() {
  QTest::addColumn<int>("stored");
  QTest::addColumn<CheckMark>("shown");
  QTest::addColumn<int>("storedAgain");
  QTest::newRow("0 unchecked") << 0 << CheckMark::Unchecked << 0;
  QTest::newRow("1 checked") << 1 << CheckMark::Checked << 1;
  QTest::newRow("2 greyed") << 2 << CheckMark::Greyed << 2;
  // An odd stored value survives only as long as its mark is left alone. Once it goes through the
  // shown mark, 7 becomes Checked and is stored as 1.
  QTest::newRow("7 shows as reminded") << 7 << CheckMark::Checked << 1;
  QTest::newRow("-1 shows as reminded") << -1 << CheckMark::Checked << 1;
}

void TestEntryEdit::checkMarks() {
  QFETCH(int, stored);
  QFETCH(CheckMark, shown);
  QFETCH(int, storedAgain);
  QCOMPARE(CheckMarkOf(qint16(stored)), shown);
  QCOMPARE(int(StoredCheck(shown)), storedAgain);
}

void TestEntryEdit::fieldsFor_dateOutsideThePicker_data() {
  QTest::addColumn<double>("due");
  QTest::addColumn<QDate>("shown");
  // 46000.75 is 18:00 on the same day; the field shows just the date part.
  QTest::newRow("a day with a time of day") << kDay + 0.75 << QDate(2025, 12, 9);
  // 200000 days are about 547 years, which leads back from 1899 to the 1350s, well before the
  // first day the field can show.
  QTest::newRow("before 1601: the first day") << -200000.0 << QDate(1601, 1, 1);
  // Three million days are about 8213 years, which ends shortly after the year 10100, so the last
  // day is shown instead.
  QTest::newRow("after 9999: the last day") << 3.0e6 << QDate(9999, 12, 31);
  // Every ordered comparison with NaN is false, so a plain check against the two ends would not
  // catch it. It needs a defined result of its own.
  QTest::newRow("not a number: the first day") << double(std::nan("")) << QDate(1601, 1, 1);
}

// The other fields are checked as well, since an odd date must not disturb how the texts and the
// priority are shown.
void TestEntryEdit::fieldsFor_dateOutsideThePicker() {
  QFETCH(double, due);
  QFETCH(QDate, shown);
  const EntryFields fields = FieldsFor(Entry(due));
  QCOMPARE(fields.date, shown);
  QCOMPARE(fields.title, QStringLiteral("買い物"));
  QCOMPARE(fields.contains, QStringLiteral("牛乳\n卵"));
  QCOMPARE(fields.priority, QStringLiteral("3"));
}

void TestEntryEdit::fieldsFor_textsWithoutPadding_data() {
  QTest::addColumn<QString>("title");     // as stored, before padding to its field
  QTest::addColumn<QString>("contains");  // as stored, before padding
  QTest::addColumn<QString>("shownTitle");
  QTest::addColumn<QString>("shownContains");
  QTest::newRow("padding taken off both") << "買い物"
                                          << "牛乳"
                                          << "買い物"
                                          << "牛乳";
  QTest::newRow("spaces inside kept") << "a  b"
                                      << "x  y"
                                      << "a  b"
                                      << "x  y";
  QTest::newRow("leading spaces kept") << "  字下げ"
                                       << " 一"
                                       << "  字下げ"
                                       << " 一";
  // Only the trailing spaces count as padding. The CR LF in front of them belongs to the text and
  // shows as one line break.
  QTest::newRow("line break before the padding kept") << "t"
                                                      << "行\r\n"
                                                      << "t"
                                                      << "行\n";
  // Spaces typed as a heading can't be told from padding once they are stored, so the field shows
  // empty. The stored spaces are still kept while the field is untouched.
  QTest::newRow("all spaces show empty") << "   "
                                         << ""
                                         << ""
                                         << "";
  // "abc" and 13 spaces fill the 16 characters of the box, so "xyz" lies beyond it. The cut has to
  // come before the spaces are taken off: trimming first would find "xyz" at the end and leave 13
  // spaces showing.
  QTest::newRow("heading past 16 characters: what the box shows") << QString("abc") + QString(13, u' ') + "xyz"
                                                                  << ""
                                                                  << "abc"
                                                                  << "";
}

// ApplyEdits gets the fields as first shown and as they are now, and takes a field as edited only
// where the two differ. The test runs it with no edit, with an edit elsewhere and with both texts
// edited.
void TestEntryEdit::fieldsFor_textsWithoutPadding() {
  QFETCH(QString, title);
  QFETCH(QString, contains);
  QFETCH(QString, shownTitle);
  QFETCH(QString, shownContains);
  TodoItem item = Entry();
  item.Title = FixedWidth(title, kTitleWidth);
  item.Contains = FixedWidth(contains, kContainsWidth);
  const EntryFields shown = FieldsFor(item);
  QCOMPARE(shown.title, shownTitle);
  QCOMPARE(shown.contains, shownContains);
  // Untouched, both come back with their stored padding; touched, as typed: the store
  // pads what it stores.
  const EditResult same = ApplyEdits(item, shown, shown);
  // QVERIFY leaves the test function on failure, so the optional is not dereferenced empty in the
  // lines below.
  QVERIFY(same.item);
  QCOMPARE(same.item->Title, item.Title);
  QCOMPARE(same.item->Contains, item.Contains);
  EntryFields other = shown;  // another field changed: the texts are still untouched
  other.priority = QStringLiteral("1");
  const EditResult kept = ApplyEdits(item, shown, other);
  QVERIFY(kept.item);
  QCOMPARE(kept.item->Title, item.Title);
  QCOMPARE(kept.item->Contains, item.Contains);
  EntryFields now = shown;
  now.title += u'!';
  now.contains += u'!';
  const EditResult changed = ApplyEdits(item, shown, now);
  QVERIFY(changed.item);
  // The result has no padding. In the row with "xyz" past the box this also means that an edited
  // heading becomes "abc!" and the hidden rest is dropped.
  QCOMPARE(changed.item->Title, shownTitle + u'!');
  QCOMPARE(changed.item->Contains, BodyToStore(shownContains + u'!'));
}

// An empty `refusal` means the edit is accepted. In refused rows `stored` is not compared, because
// there is no item to look at.
void TestEntryEdit::applyEdits_data() {
  QTest::addColumn<Field>("field");
  QTest::addColumn<QString>("typed");  // the new text of the field (a date as yyyy-MM-dd, a mark as 0/1/2)
  QTest::addColumn<std::optional<Refusal>>("refusal");
  QTest::addColumn<QString>("stored");  // the field as the item holds it afterwards
  QTest::newRow("nothing changed") << Field::None << "" << std::optional<Refusal>() << "";
  QTest::newRow("a new heading") << Field::Title << "本屋" << std::optional<Refusal>() << "本屋";
  // The heading is tested for being empty, not for being blank, so spaces alone pass.
  QTest::newRow("three spaces are a heading") << Field::Title << "   " << std::optional<Refusal>() << "   ";
  QTest::newRow("an empty heading") << Field::Title << "" << std::optional(Refusal::Title) << "";
  QTest::newRow("the placeholder heading") << Field::Title << kTitlePlaceholder << std::optional(Refusal::Title) << "";
  QTest::newRow("a body stored with CR LF") << Field::Contains << "上\n下" << std::optional<Refusal>() << "上\r\n下";
  // The original is due at a quarter past the day's start in days, 0.25, which is 06:00. Only the
  // whole days are replaced, so the fraction moves along to 2026/01/01.
  QTest::newRow("a new day keeps the time of day")
      << Field::Date << "2026-01-01" << std::optional<Refusal>() << "2026/01/01 06:00";
  // This date is day 0, but the 0.25 kept from the original makes the value 0.25 and not 0. The
  // refusal depends on the whole value, not on the date alone.
  QTest::newRow("1899/12/30 with a time of day is not a free slot")
      << Field::Date << "1899-12-30" << std::optional<Refusal>() << "1899/12/30 06:00";
  QTest::newRow("priority typed") << Field::Priority << "1" << std::optional<Refusal>() << "1";
  QTest::newRow("priority not a number") << Field::Priority << "高" << std::optional(Refusal::Priority) << "";
  QTest::newRow("check greyed") << Field::Check << "2" << std::optional<Refusal>() << "2";
}

void TestEntryEdit::applyEdits() {
  QFETCH(Field, field);
  QFETCH(QString, typed);
  QFETCH(std::optional<Refusal>, refusal);
  QFETCH(QString, stored);
  const TodoItem original = Entry(kDay + 0.25, 3, 1);  // 06:00
  const EntryFields shown = FieldsFor(original);
  EntryFields now = shown;
  switch (field) {
    case Field::None: break;
    case Field::Title: now.title = typed; break;
    case Field::Contains: now.contains = typed; break;
    case Field::Date: now.date = QDate::fromString(typed, Qt::ISODate); break;
    case Field::Priority: now.priority = typed; break;
    case Field::Check: now.check = CheckMarkOf(qint16(typed.toInt())); break;
  }
  const EditResult result = ApplyEdits(original, shown, now);
  // Either an item or a refusal comes back. A refused edit must not also deliver an item that a
  // caller could store.
  QCOMPARE(result.item.has_value(), !refusal.has_value());
  if (refusal) {
    QCOMPARE(result.refusal, *refusal);
    QVERIFY(!RefusalText(*refusal).isEmpty());
    return;
  }
  const TodoItem& item = *result.item;
  QString got;
  switch (field) {
    // SameItem compares the whole item here, so this row needs no per-field check and returns
    // early.
    case Field::None: QVERIFY(fixture::SameItem(item, original)); return;
    case Field::Title: got = item.Title; break;
    case Field::Contains: got = item.Contains; break;
    case Field::Date: {
      const OaDateTime due = OaToDateTime(item.DueDate);
      got = due.date.toString("yyyy/MM/dd ") + due.time.toString("HH:mm");
      break;
    }
    case Field::Priority: got = QString::number(item.Priority); break;
    case Field::Check: got = QString::number(item.Check); break;
  }
  QCOMPARE(got, stored);
  // The fields not touched are the original's.
  TodoItem rest = item;
  // The edited field gets its original value back before the whole items are compared. Any
  // difference left must then lie in a field that the edit had no business changing.
  if (field == Field::Title) rest.Title = original.Title;
  if (field == Field::Contains) rest.Contains = original.Contains;
  if (field == Field::Date) rest.DueDate = original.DueDate;
  if (field == Field::Priority) rest.Priority = original.Priority;
  if (field == Field::Check) rest.Check = original.Check;
  QVERIFY(fixture::SameItem(rest, original));
}

void TestEntryEdit::applyEdits_dueDateZeroRefused() {
  // 1899/12/30 at 00:00 is 0, the value of a free slot: the entry would vanish at the next start.
  const TodoItem original = Entry(kDay);
  const EntryFields shown = FieldsFor(original);
  EntryFields now = shown;
  // The original is due at midnight, so there is no fraction to add and the new value is exactly
  // 0. With a time of day the same date is accepted.
  now.date = QDate(1899, 12, 30);
  const EditResult result = ApplyEdits(original, shown, now);
  QVERIFY(!result.item);
  QCOMPARE(result.refusal, Refusal::DueDateZero);
  // The next day is day 1, the smallest whole day after the refused value, and it goes through.
  now.date = QDate(1899, 12, 31);
  QCOMPARE(ApplyEdits(original, shown, now).item->DueDate, 1.0);
}

void TestEntryEdit::applyEdits_untouchedFieldsKeepTheirValues() {
  // Values the fields cannot show come back as they were when their field is untouched.
  TodoItem odd = Entry(std::nan(""), 0, 7);
  // 3 letters and 29 NULs make a 32-character heading padded with something other than spaces.
  // Rebuilding it from the shown text would give space padding.
  odd.Title = QStringLiteral("nul") + QString(29, QChar(0));
  // 80 lines of 3 characters are 240, and 16 spaces bring the body to 256, twice the 128 that the
  // box shows.
  odd.Contains = QString("行\r\n").repeated(80) + QString(16, u' ');  // longer than the box shows
  const EntryFields shown = FieldsFor(odd);
  EditResult result = ApplyEdits(odd, shown, shown);
  QVERIFY(result.item);
  QVERIFY(fixture::SameItem(*result.item, odd));
  QVERIFY(SameBits(result.item->DueDate, odd.DueDate));

  // A changed heading does not disturb the body it cannot show whole.
  EntryFields now = shown;
  now.title = QStringLiteral("新しい");
  result = ApplyEdits(odd, shown, now);
  QVERIFY(result.item);
  QCOMPARE(result.item->Contains, odd.Contains);
  // The mark shows 7 as checked, and storing that mark would give 1. It stays 7 because the mark
  // itself was not changed.
  QCOMPARE(result.item->Check, qint16(7));
}

void TestEntryEdit::typedDate_data() {
  QTest::addColumn<QDate>("start");     // the field's date when the typing began
  QTest::addColumn<DatePart>("first");  // the part selected then
  QTest::addColumn<QString>("run");
  QTest::addColumn<QString>("read");  // empty: no digit typed
  QTest::addColumn<bool>("valid");
  QTest::addColumn<bool>("open");
  QTest::addColumn<QString>("message");  // of Register, when not valid
  const QDate dec10(2025, 12, 10);
  const auto Y = DatePart::Year, M = DatePart::Month, D = DatePart::Day;
  const QString noDay = QStringLiteral("「%1」という日付はありません。\n日付を確かめてください。");
  const QString outside =
      QStringLiteral("「%1」は期日にできません。\n1601/01/01 から 9999/12/31 までの日付を入れてください。");
  // Works out the expected message from the row. Valid or unread input expects none; a date found
  // in the calendar, such as 1600/01/01, expects the range message; one such as 2027/02/30 expects
  // the message that no such day exists.
  auto row = [&](const char* name, QDate start, DatePart first, const QString& run, const QString& read, bool valid,
                 bool open = false) {
    // A day that exists but lies outside the field's dates is told apart.
    const bool exists = QDate::fromString(read, QStringLiteral("yyyy/MM/dd")).isValid();
    const QString message = valid || read.isEmpty() ? QString() : (exists ? outside : noDay).arg(read);
    QTest::newRow(name) << start << first << run << read << valid << open << message;
  };
  row("2027/3/15", dec10, Y, "2027/3/15", "2027/03/15", true);
  // Without separators the digits are split by position: four for the year, two for the month, two
  // for the day.
  row("20270315", dec10, Y, "20270315", "2027/03/15", true);
  row("February 30th", dec10, Y, "2027/02/30", "2027/02/30", false);
  row("February 30th, digits only", dec10, Y, "20270230", "2027/02/30", false);
  row("February 30th, short month", dec10, Y, "2027/2/30", "2027/02/30", false);
  row("month 13", dec10, Y, "2027/13/01", "2027/13/01", false);
  row("month 00", dec10, Y, "2027/00/05", "2027/00/05", false);
  row("February 29th of a common year", dec10, Y, "2027/02/29", "2027/02/29", false);
  row("February 29th of a leap year", dec10, Y, "2028/02/29", "2028/02/29", true);
  row("April 31st", dec10, Y, "2027/04/31", "2027/04/31", false);
  row("day 32", dec10, Y, "2027/12/32", "2027/12/32", false);
  // Only the day is typed, so the year and month come from the start date. 31 over 2027/02/10 must
  // read as 2027/02/31 and be refused, not slide to the 28th or into March.
  row("31 over the day of February", QDate(2027, 2, 10), D, "31", "2027/02/31", false);
  // Typing began on the day, yet eight digits are read as a whole date. Taking "20" as the day
  // would hide the impossible 30th of February.
  row("a whole date over the day", QDate(2027, 2, 10), D, "20270230", "2027/02/30", false);
  row("a whole date over the month", dec10, M, "2027/2/30", "2027/02/30", false);
  row("13 over the month", dec10, M, "13", "2025/13/10", false);
  // `open` means that another digit could still change the part being typed: a day of 0 may become
  // 01 to 09, so the date is invalid for now but not finished.
  row("a day of 0, still open", dec10, Y, "2027/1/0", "2027/01/00", false, true);
  // A month of 1 can still become 10, 11 or 12. Read as it stands it is January with the start's
  // day 10, so it is valid and open at once.
  row("a month of 1, still open", dec10, Y, "2027/1", "2027/01/10", true, true);
  row("a year of three digits, still open", dec10, Y, "202", "0202/12/10", false, true);
  row("before the field's first day", dec10, Y, "1600/01/01", "1600/01/01", false);
  row("the field's first day", dec10, Y, "1601/01/01", "1601/01/01", true);
  // The day 31 comes from the start date and not from the keyboard, so it gives way to the 28 days
  // of February 2027. A typed 31 would be refused.
  row("a day not typed: at the month's last", QDate(2025, 12, 31), Y, "2027/02", "2027/02/28", true);
  row("a lone / moves on to the month", dec10, Y, "/03", "2025/03/10", true);
  row("what follows the day is left out", dec10, Y, "2027/03/155", "2027/03/15", true);
  // A run without a digit leaves `typed` false. `read` stays empty and the remaining columns are
  // not compared.
  row("nothing typed", dec10, Y, "/", "", true);
}

void TestEntryEdit::typedDate() {
  QFETCH(QDate, start);
  QFETCH(DatePart, first);
  QFETCH(QString, run);
  QFETCH(QString, read);
  QFETCH(bool, valid);
  QFETCH(bool, open);
  QFETCH(QString, message);
  const TypedDate typed = ReadTypedDate(start, first, run);
  QCOMPARE(typed.typed, !read.isEmpty());
  if (read.isEmpty()) return;
  QCOMPARE(typed.Text(), read);
  QCOMPARE(typed.IsValid(), valid);
  QCOMPARE(typed.open, open);
  // The date is only asked for when the parts form a valid one; otherwise the text of the parts
  // and the message are what can be checked.
  if (valid) QCOMPARE(typed.Date().toString(QStringLiteral("yyyy/MM/dd")), read);
  if (!valid) QCOMPARE(InvalidDateText(typed), message);
}

// A checked mark says the reminder has been given. Moving such an entry to a day after today, and
// later than the one it was shown with, clears the mark so that it can remind again; today or an
// earlier day keeps it.
void TestEntryEdit::markForDueDay_data() {
  // Days counted from today; the entry was shown with `shownMark` on day `shownDay`.
  QTest::addColumn<CheckMark>("shownMark");
  QTest::addColumn<int>("shownDay");
  QTest::addColumn<int>("day");
  QTest::addColumn<CheckMark>("expected");
  const CheckMark U = CheckMark::Unchecked, C = CheckMark::Checked, G = CheckMark::Greyed;
  QTest::newRow("reminded today, moved to tomorrow: cleared") << C << 0 << 1 << U;
  QTest::newRow("reminded last week, moved to next month: cleared") << C << -7 << 30 << U;
  QTest::newRow("reminded, moved to today: kept") << C << -3 << 0 << C;
  QTest::newRow("reminded, moved further back: kept") << C << -3 << -10 << C;
  // Being in the future is not enough to clear the mark: the day has not moved from 5, so a mark
  // set by hand stays.
  QTest::newRow("marked by hand for a later day, left on it: kept") << C << 5 << 5 << C;
  QTest::newRow("marked by hand for a later day, moved later: cleared") << C << 5 << 6 << U;
  QTest::newRow("moved back to the day it was shown with: marked again") << C << 0 << 0 << C;
  QTest::newRow("not reminded yet, moved later: stays empty") << U << 0 << 3 << U;
  QTest::newRow("not reminded yet, moved back: stays empty") << U << 0 << -3 << U;
  // The greyed state is no reminder mark, so moving the date either way leaves it as it is.
  QTest::newRow("greyed, moved later: stays greyed") << G << 0 << 3 << G;
  QTest::newRow("greyed, moved back: stays greyed") << G << 2 << -1 << G;
}

void TestEntryEdit::markForDueDay() {
  QFETCH(CheckMark, shownMark);
  QFETCH(int, shownDay);
  QFETCH(int, day);
  QFETCH(CheckMark, expected);
  const QDate today(2025, 12, 9);
  EntryFields shown = FieldsFor(Entry(kDay + shownDay, 3, StoredCheck(shownMark)));
  QCOMPARE(shown.date, today.addDays(shownDay));
  QCOMPARE(shown.check, shownMark);
  QCOMPARE(MarkForDueDay(shown, today.addDays(day), today), expected);
  // What registering then stores: the mark cleared is an unreminded entry (Check 0).
  EntryFields now = shown;
  now.date = today.addDays(day);
  // The mark is worked out from the fields as first shown, not from the last mark. A date moved
  // away and then back to its first day therefore gets its first mark again.
  now.check = MarkForDueDay(shown, now.date, today);
  const EditResult result = ApplyEdits(Entry(kDay + shownDay, 3, StoredCheck(shownMark)), shown, now);
  QVERIFY(result.item);
  QCOMPARE(result.item->Check, StoredCheck(expected));
}

// This main creates no GUI application, which is enough because no widget is used here. The moc
// include after it is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestEntryEdit)
#include "tst_entryedit.moc"
