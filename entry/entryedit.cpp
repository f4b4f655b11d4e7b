/*
 * Converts a stored entry into the values the entry dialog displays, and converts edited values
 * back into an entry or a refusal. FieldsFor makes the display values; the dialog reads them back
 * from its widgets as a baseline, and ApplyEdits converts only the fields that differ from it.
 * ReadTypedDate and InvalidDateText work apart from that, on a date typed digit by digit. No state
 * is kept between calls.
 */
#include "entryedit.h"

#include "oadate.h"

#include <QLocale>
#include <cmath>

namespace kirimo {

QString BodyToShow(const QString& stored, int limit) {
  QString shown = stored.left(limit);
  // With limit 4, "abc\r\nd" is cut to "abc\r"; that half break would escape the replacement
  // below, so it is dropped.
  if (shown.endsWith(u'\r') && stored.size() > shown.size() && stored.at(shown.size()) == u'\n') shown.chop(1);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return shown;
}

QString BodyToStore(const QString& shown) {
  QString stored = shown;
  stored.replace(u'\n', QStringLiteral("\r\n"));
  return stored;
}

std::optional<qint16> PriorityFromText(const QString& text) {
  const QString t = text.normalized(QString::NormalizationForm_KC).trimmed();
  bool ok = false;
  const double value = QLocale::c().toDouble(t, &ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  // 2.5 gives 2 and 3.5 gives 4. The range is tested after rounding and before the cast, so
  // 32767.4 passes and 32767.5 does not.
  const double whole = std::nearbyint(value);  // the default rounding: to nearest, halves to even
  if (whole < -32768.0 || whole > 32767.0) return std::nullopt;
  return qint16(whole);
}

// Strips U+0020 only, so full-width spaces and line breaks stay; text of nothing but spaces
// becomes empty.
QString WithoutPadding(const QString& text) {
  qsizetype end = text.size();
  while (end > 0 && text.at(end - 1) == u' ') --end;
  return text.left(end);
}

CheckMark CheckMarkOf(qint16 check) {
  switch (check) {
    case 0: return CheckMark::Unchecked;
    case 2: return CheckMark::Greyed;
    default: return CheckMark::Checked;
  }
}

qint16 StoredCheck(CheckMark mark) {
  switch (mark) {
    case CheckMark::Unchecked: return 0;
    case CheckMark::Checked: return 1;
    case CheckMark::Greyed: return 2;
  }
  return 0;
}

EntryFields FieldsFor(const TodoItem& item) {
  EntryFields fields;
  fields.title = WithoutPadding(item.Title.left(kTitleBoxLimit));
  fields.contains = WithoutPadding(BodyToShow(item.Contains));
  // If this yields no valid date, a finite positive number shows the last picker date; the rest,
  // infinities included, show the first.
  const OaDateTime due = OaToDateTime(item.DueDate);
  if (due.isValid())
    fields.date = due.date;
  else
    fields.date = std::isfinite(item.DueDate) && item.DueDate > 0 ? kLastPickerDate : kFirstPickerDate;
  fields.priority = QString::number(item.Priority);
  fields.check = CheckMarkOf(item.Check);
  return fields;
}

CheckMark MarkForDueDay(const EntryFields& shown, const QDate& day, const QDate& today) {
  if (shown.check != CheckMark::Checked) return shown.check;
  // Worked out from the fields as first shown, not from the present mark, which is how moving the
  // day back restores it. With today the 12th, the 13th clears the mark and the 12th keeps it.
  const bool postponed = day != shown.date && day.isValid() && today.isValid() && day > today;
  return postponed ? CheckMark::Unchecked : CheckMark::Checked;
}

QString RearmedNoteText() {
  return QStringLiteral("期日を先に延ばしたので、チェックを外しました。新しい期日にまたお知らせします。");
}

QString RefusalText(Refusal refusal) {
  switch (refusal) {
    case Refusal::Title: return QStringLiteral("タイトルをちゃんとつけてください");
    case Refusal::DueDateZero:
      return QStringLiteral("期日を 1899/12/30 にすることはできません。\n別の日付を選んでください。");
    case Refusal::Priority: return QStringLiteral("優先度には -32768 から 32767 までの整数を入れてください。");
  }
  return QString();
}

EditResult ApplyEdits(const TodoItem& original, const EntryFields& shown, const EntryFields& now) {
  // An untouched heading is the stored one, padding and all: a heading of spaces, shown
  // empty, is still a heading.
  if (!IsTitleAcceptable(now.title != shown.title ? now.title : original.Title)) return {std::nullopt, Refusal::Title};

  TodoItem item = original;
  if (now.date != shown.date) {
    const OaDateTime due = OaToDateTime(original.DueDate);
    item.DueDate = OaFromDateTime(now.date, due.isValid() ? due.time : QTime(0, 0));
  }
  // Tested even when the day is untouched, so an original holding 0 is refused too.
  if (item.DueDate == 0) return {std::nullopt, Refusal::DueDateZero};

  if (now.priority != shown.priority) {
    const std::optional<qint16> typed = PriorityFromText(now.priority);
    if (!typed) return {std::nullopt, Refusal::Priority};
    item.Priority = *typed;
  }
  // A stored mark of 7 shows as checked and stays 7 unless the box ends in another state.
  if (now.check != shown.check) item.Check = StoredCheck(now.check);
  if (now.title != shown.title) item.Title = now.title;
  if (now.contains != shown.contains) item.Contains = BodyToStore(now.contains);
  // The refusal here is only a filler; callers must test item first.
  return {item, Refusal::Title};
}

bool TypedDate::IsValid() const {
  const QDate date = Date();
  return date.isValid() && date >= kFirstPickerDate && date <= kLastPickerDate;
}

QString TypedDate::Text() const {
  // Built from the numbers because QDate formats an impossible date as an empty string.
  return QStringLiteral("%1/%2/%3")
      .arg(year, 4, 10, QLatin1Char('0'))
      .arg(month, 2, 10, QLatin1Char('0'))
      .arg(day, 2, 10, QLatin1Char('0'));
}

TypedDate ReadTypedDate(const QDate& start, DatePart first, const QString& run) {
  const qsizetype slash = run.indexOf(u'/');
  if (first != DatePart::Year && (slash < 0 ? run.size() : slash) > 2) first = DatePart::Year;

  TypedDate typed;
  bool dayTyped = false;
  int part = int(first);  // 0 year, 1 month, 2 day, 3 past the day
  int value = 0;
  int digits = 0;       // of the part under way
  bool filled = false;  // the part before was ended by its last digit
  int values[3] = {start.year(), start.month(), start.day()};
  // A part ended without digits keeps the start date's value.
  auto endPart = [&]() {
    if (digits > 0) {
      values[part] = value;
      if (part == 2) dayTyped = true;
    }
    ++part;
    value = 0;
    digits = 0;
  };
  for (QChar c : run) {
    if (part > 2) break;
    if (c == u'/') {
      // In "2027/3" the fourth digit has already ended the year, so this slash must not skip the
      // month.
      if (filled)
        filled = false;
      else
        endPart();
      continue;
    }
    if (!c.isDigit()) continue;
    filled = false;
    typed.typed = true;
    value = value * 10 + c.digitValue();
    ++digits;
    const int maxDigits = part == 0 ? 4 : 2;
    const int firstMax = part == 1 ? 1 : 3;  // the largest first digit a second can follow
    // From the month, "45" gives month 4, day 5: 4 exceeds 1 and ends the month at once. A 1 waits
    // for a second digit or a slash.
    if (digits == maxDigits || (part > 0 && digits == 1 && value > firstMax)) {
      endPart();
      filled = true;
    }
  }
  typed.open = part <= 2 && digits > 0;
  if (part <= 2 && digits > 0) {
    values[part] = value;
    if (part == 2) dayTyped = true;
  }
  typed.year = values[0];
  typed.month = values[1];
  typed.day = values[2];
  // From 2027/01/31, typing month 2 gives day 28. A typed day 30 is left alone so the message can
  // name it.
  if (!dayTyped && typed.month >= 1 && typed.month <= 12) {
    const int last = QDate(typed.year, typed.month, 1).daysInMonth();
    if (last > 0) typed.day = qMin(typed.day, last);
  }
  return typed;
}

QString InvalidDateText(const TypedDate& typed) {
  if (typed.Date().isValid())
    return QStringLiteral("「%1」は期日にできません。\n%2 から %3 までの日付を入れてください。")
        .arg(typed.Text(), kFirstPickerDate.toString(QStringLiteral("yyyy/MM/dd")),
             kLastPickerDate.toString(QStringLiteral("yyyy/MM/dd")));
  return QStringLiteral("「%1」という日付はありません。\n日付を確かめてください。").arg(typed.Text());
}

}  // namespace kirimo
