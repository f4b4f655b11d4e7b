// The task store without a display: the table's slot rules, dates, the record codec
// and the entry file.

#include "fixtures.h"
#include "items.h"
#include "oadate.h"
#include "permissions.h"
#include "record.h"
#include "startnote.h"
#include "todo.h"
#include "todofile.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <limits>

using namespace kirimo;

namespace {

const QString kKaimono = QStringLiteral("買い物");

QString Spaces(int n) { return QString(n, QLatin1Char(' ')); }

// Puts "entry 0", "entry 1" and so on into slots 0 to n - 1. The due dates start at 40000 because
// a due date of 0 would leave the slot free. Results are ignored, so n must not exceed the 101
// slots.
void Fill(TodoTable& table, int n) {
  for (int i = 0; i < n; ++i) StoreSlot(table, i, QStringLiteral("entry %1").arg(i), QString(), 40000 + i, 5, 0);
}

// Stored titles are padded to 32 characters. Trimming lets a test compare them with the short text
// it put in.
QString TitleOf(const TodoTable& t, int k) { return Slot(t, k).Title.trimmed(); }

}  // namespace

class TestStore : public QObject {
  Q_OBJECT

 private slots:
  // Called by QTest before each data row as well as before each plain test.
  void init();

  void fixedWidth_data();
  void fixedWidth();
  void freshTable_hasNoEntries();
  void titleAcceptable_data();
  void titleAcceptable();
  void storeSlot_writesPaddedFieldsAndRefusesOutsideIndex();
  void eraseSlot_data();
  void eraseSlot();
  void newEntryDefaults();

  void oaDate_data();
  void oaDate();
  void oaDate_unshowableValuesAreInvalid_data();
  void oaDate_unshowableValuesAreInvalid();

  void encodeText_data();
  void encodeText();
  void decodeRecord_fieldsAndZeros();
  void decodeRecord_leadByteAtFieldEndStaysInItsField();
  void encodeRecord_numbersLittleEndian();
  void cp932Representable_data();
  void cp932Representable();
  void cp932_oneConverterForManyFields();

  void loadTodo_data();
  void loadTodo();
  void loadTodo_missingFileIsCreatedEmpty();
  void loadTodo_unreadableFile_isKeptAsideAtSave();
  void loadTodo_unreadableWithoutPermission();
  void roundTrip_unchangedTableWritesSameBytes_data();
  void roundTrip_unchangedTableWritesSameBytes();
  void roundTrip_editsKeepOtherRecordsBytes_data();
  void roundTrip_editsKeepOtherRecordsBytes();
  void saveTodo_writesFullFileKeepsTrailingBytesAndPermissions();
  void saveTodo_readOnlyFileIsLeftWhole();
  void saveTodo_refusedReplaceLeavesOldFileWhole();
  void saveAndLoad_inAFolderWithAJapaneseName();

  void readNote_atMostTheLimit_data();
  void readNote_atMostTheLimit();
  void leaveNote_keepsTheNewestWithinTheLimit();

 private:
  QTemporaryDir dir_;
  // Set anew by init. Most file tests load and save at this path.
  QString path_;
};

// Frees the list path whatever the last test left there.
void TestStore::init() {
  QVERIFY(dir_.isValid());
  path_ = dir_.filePath(QStringLiteral("todo.dat"));
  // Windows deletes no read-only file: a test's read-only file is made writable first.
  QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  // This removes a plain file and the next line a folder with its contents, which one test puts in
  // the file's place. Whichever does not apply does nothing.
  QFile::remove(path_);
  QDir(path_).removeRecursively();
}

void TestStore::fixedWidth_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("width");
  QTest::addColumn<QString>("expected");
  // Eight characters over the width of 32, so the cut falls after the digit 1 of the fourth group
  // of ten.
  const QString forty = QStringLiteral("0123456789012345678901234567890123456789");
  QTest::newRow("abc is abc then 29 spaces") << "abc" << 32 << "abc" + Spaces(29);
  QTest::newRow("40 characters keep their first 32") << forty << 32 << forty.left(32);
  QTest::newRow("empty is all spaces") << "" << 32 << Spaces(32);
  // Width counts characters, not bytes: 3 + 29 = 32. In the file the same title takes 6 bytes, and
  // the encoder does the cutting to 32 bytes later.
  QTest::newRow("kanji count as one character each") << kKaimono << 32 << kKaimono + Spaces(29);
  QTest::newRow("body of 256") << "x" << 256 << "x" + Spaces(255);
  // Padding only adds. Spaces typed by the user at the end are kept, here two of them and one more
  // to reach 4.
  QTest::newRow("trailing spaces stay") << "a  " << 4 << "a   ";
}

void TestStore::fixedWidth() {
  QFETCH(QString, text);
  QFETCH(int, width);
  QFETCH(QString, expected);
  QCOMPARE(FixedWidth(text, width), expected);
}

void TestStore::freshTable_hasNoEntries() {
  TodoTable table;
  QCOMPARE(table.CountInUse(), 0);
  for (int k = 0; k < kSlotCount; ++k) {
    QCOMPARE(Slot(table, k).DueDate, 0.0);
    // A slot never written holds zero characters, not spaces. The difference matters when saving,
    // since zeros are written as zero bytes and spaces as 0x20.
    QCOMPARE(Slot(table, k).Title, QString(32, QChar(0)));
    QCOMPARE(Slot(table, k).Contains.size(), 256);
  }
  // So an untouched table is saved as 30300 zero bytes, 101 records of 300.
  QCOMPARE(EncodeTodo(table), QByteArray(kTodoFileSize, '\0'));
}

void TestStore::titleAcceptable_data() {
  QTest::addColumn<QString>("title");
  QTest::addColumn<bool>("acceptable");
  QTest::newRow("empty is refused") << "" << false;
  QTest::newRow("the placeholder is refused") << kTitlePlaceholder << false;
  // Only the empty text and the exact placeholder are refused. Nothing is trimmed before the
  // check, so blanks alone pass, and so does the placeholder with a space after it.
  QTest::newRow("three spaces are fine") << "   " << true;
  QTest::newRow("placeholder with a space is fine") << kTitlePlaceholder + " " << true;
  QTest::newRow("ordinary title") << kKaimono << true;
}

void TestStore::titleAcceptable() {
  QFETCH(QString, title);
  QFETCH(bool, acceptable);
  QCOMPARE(IsTitleAcceptable(title), acceptable);
}

// Follows one entry through StoreSlot and SetCheck, then tries the edges of the index range. A
// refused index returns false, so callers can tell that nothing was stored.
void TestStore::storeSlot_writesPaddedFieldsAndRefusesOutsideIndex() {
  TodoTable table;
  QVERIFY(StoreSlot(table, 0, kKaimono, QStringLiteral("牛乳"), 37485.5, 3, 2));
  QCOMPARE(Slot(table, 0).Title, kKaimono + Spaces(29));
  // 2 characters and 254 spaces fill the body's 256.
  QCOMPARE(Slot(table, 0).Contains, QStringLiteral("牛乳") + Spaces(254));
  QCOMPARE(Slot(table, 0).DueDate, 37485.5);
  QCOMPARE(Slot(table, 0).Priority, qint16(3));
  QCOMPARE(Slot(table, 0).Check, qint16(2));
  // Index 100 is the last of the 101 slots, and 101 the first one outside.
  QVERIFY(StoreSlot(table, 100, "last", "", 1, 5, 0));
  QVERIFY(!StoreSlot(table, 101, "x", "", 1, 5, 0));
  QVERIFY(!StoreSlot(table, -1, "x", "", 1, 5, 0));
  // Works on the check mark alone, without the title, body or date having to be passed in again.
  QVERIFY(SetCheck(table, 0, 1));
  QCOMPARE(Slot(table, 0).Check, qint16(1));
  QVERIFY(!SetCheck(table, 101, 1));
}

void TestStore::eraseSlot_data() {
  QTest::addColumn<int>("entries");
  QTest::addColumn<int>("erase");
  QTest::addColumn<QStringList>("titlesAfter");  // the titles of the slots in use, in order
  // Entry 4 moves from slot 4 down to slot 3, so the entries in use stay without a gap.
  QTest::newRow("slot 3 of 5") << 5 << 3 << QStringList{"entry 0", "entry 1", "entry 2", "entry 4"};
  QTest::newRow("slot 0 of 3") << 3 << 0 << QStringList{"entry 1", "entry 2"};
  // With two entries, slot 2 is the first free one. Erasing it succeeds and has no effect, while
  // an index outside the table is refused.
  QTest::newRow("the new-entry slot of 2 changes nothing") << 2 << 2 << QStringList{"entry 0", "entry 1"};
  QStringList full;
  for (int i = 0; i < 100; ++i) full << QStringLiteral("entry %1").arg(i);
  // There is nothing after slot 100 to move down, so it has to be emptied outright.
  QTest::newRow("slot 100 of a full table frees it") << 101 << 100 << full;
  QStringList shifted = full;
  shifted.removeAt(0);
  // Entries 1 to 100 end up in slots 0 to 99. If the last slot were not freed after the shift,
  // "entry 100" would be listed twice.
  shifted << "entry 100";
  QTest::newRow("slot 0 of a full table lists the last entry once") << 101 << 0 << shifted;
}

void TestStore::eraseSlot() {
  QFETCH(int, entries);
  QFETCH(int, erase);
  QFETCH(QStringList, titlesAfter);
  TodoTable table;
  Fill(table, entries);
  QVERIFY(EraseSlot(table, erase));
  QStringList titles;
  // CountInUse serves as the end of the list, which works only because the slots in use come first
  // and have no gaps.
  for (int k = 0; k < table.CountInUse(); ++k) titles << TitleOf(table, k);
  QCOMPARE(titles, titlesAfter);
  // Holds for each row: even a full table has at most 100 entries after one is erased.
  QVERIFY(!Slot(table, 100).InUse());
  QVERIFY(!EraseSlot(table, 101));
}

void TestStore::newEntryDefaults() {
  TodoItem fresh = NewEntryDefaults(QDate(2026, 12, 20));
  QCOMPARE(fresh.Title, QString());
  QCOMPARE(fresh.Contains, QString());
  // The due date is the given day at midnight, so the value has no fraction.
  QCOMPARE(fresh.DueDate, OaFromDate(QDate(2026, 12, 20)));
  QCOMPARE(fresh.Priority, qint16(5));
  QCOMPARE(fresh.Check, qint16(0));
}

// A value counts days from 1899-12-30, with the time of day as the fraction. The rows go both ways
// in the test, from value to date and back.
void TestStore::oaDate_data() {
  QTest::addColumn<double>("value");
  QTest::addColumn<QDate>("date");
  QTest::addColumn<QTime>("time");
  QTest::newRow("0 is the epoch") << 0.0 << QDate(1899, 12, 30) << QTime(0, 0);
  QTest::newRow("1 is the next day") << 1.0 << QDate(1899, 12, 31) << QTime(0, 0);
  // Two days after 1899-12-30 is 1900-01-01, and half a day is 12:00.
  QTest::newRow("2.5 is noon of 1900-01-01") << 2.5 << QDate(1900, 1, 1) << QTime(12, 0);
  // For negative values the fraction still counts forward within the day: -1 gives 1899-12-29 and
  // 0.25 of a day gives 06:00. Plain subtraction of 1.25 days would give 18:00 on the 28th.
  QTest::newRow("-1.25 is 1899-12-29 06:00") << -1.25 << QDate(1899, 12, 29) << QTime(6, 0);
  QTest::newRow("-2 is 1899-12-28") << -2.0 << QDate(1899, 12, 28) << QTime(0, 0);
  QTest::newRow("2002-08-17") << 37485.0 << QDate(2002, 8, 17) << QTime(0, 0);
  // 0.75 of 24 hours is 18:00.
  QTest::newRow("2026-12-20 18:00") << 46376.75 << QDate(2026, 12, 20) << QTime(18, 0);
  QTest::newRow("first showable day") << kOaFirst << QDate(1601, 1, 1) << QTime(0, 0);
  QTest::newRow("last showable day") << 2958465.0 << QDate(9999, 12, 31) << QTime(0, 0);
  QTest::newRow("leap day 2000") << 36585.0 << QDate(2000, 2, 29) << QTime(0, 0);
}

void TestStore::oaDate() {
  QFETCH(double, value);
  QFETCH(QDate, date);
  QFETCH(QTime, time);
  OaDateTime dt = OaToDateTime(value);
  QVERIFY(dt.isValid());
  QCOMPARE(dt.date, date);
  QCOMPARE(dt.time, time);
  // The way back must give the starting value. The fractions in the table are quarters and halves,
  // which a double holds exactly.
  QCOMPARE(OaFromDateTime(date, time), value);
  // OaFromDate knows no time, so it can only match the rows at midnight.
  if (time == QTime(0, 0)) QCOMPARE(OaFromDate(date), value);
}

void TestStore::oaDate_unshowableValuesAreInvalid_data() {
  QTest::addColumn<double>("value");
  // Each comparison with NaN is false, so a range check that only rejects "too small" and "too
  // large" would let it through.
  QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN();
  QTest::newRow("+Inf") << std::numeric_limits<double>::infinity();
  QTest::newRow("-Inf") << -std::numeric_limits<double>::infinity();
  QTest::newRow("1e300") << 1e300;
  QTest::newRow("-1e300") << -1e300;
  // The upper bound itself is already outside: 2958465 is the last day that can be shown, and
  // times within that day are still below this bound.
  QTest::newRow("10000-01-01") << kOaPastLast;
  QTest::newRow("the day before 1601") << kOaFirst - 1;
  QTest::newRow("largest double") << std::numeric_limits<double>::max();
  // Doubles of this size lie about 4.7e-10 apart. The number written here is only 1e-10 short of
  // 2958466, so it is stored as 2958466 exactly.
  QTest::newRow("9999-12-31 rounding up into 10000") << 2958465.9999999999;
}

void TestStore::oaDate_unshowableValuesAreInvalid() {
  QFETCH(double, value);
  QVERIFY(!OaToDateTime(value).isValid());
}

void TestStore::encodeText_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QByteArray>("bytes");
  // 32 characters come to 6 + 29 = 35 bytes, so the last three spaces are cut to fit the field.
  QTest::newRow("買い物 is 6 bytes then 26 spaces")
      << kKaimono + Spaces(29) << QByteArray::fromHex("948382A295A8") + QByteArray(26, ' ');
  QTest::newRow("abc then 29 spaces") << "abc" + Spaces(29) << QByteArray("abc") + QByteArray(29, ' ');
  // Zero characters must not turn into spaces, or saving an untouched table would change the file.
  QTest::newRow("never assigned is zero bytes") << QString(32, QChar(0)) << QByteArray(32, '\0');
  // 16 characters of two bytes make 32, so the padding spaces after them no longer fit.
  QTest::newRow("16 double-byte characters fill the field exactly")
      << QString(16, QChar(0x3042)) + Spaces(16) << QByteArray::fromHex("82A0").repeated(16);
  // 31 bytes and a two-byte character would need 33. Writing half of it would leave a lone lead
  // byte, so the last byte becomes a space.
  QTest::newRow("a double-byte character straddling the end is left out")
      << QString(31, 'a') + QStringLiteral("買") << QByteArray(31, 'a') + " ";
  QTest::newRow("fullwidth tilde is 81 60 in code page 932")
      << QStringLiteral("～") + Spaces(31) << QByteArray::fromHex("8160") + QByteArray(30, ' ');
  // The emoji is two UTF-16 units in the string but becomes a single '?', which is why 28 spaces
  // go in and 29 come out.
  QTest::newRow("a character without a code page 932 form is written as '?', as on Windows")
      << QStringLiteral("a😀b") + Spaces(28) << QByteArray::fromHex("613F62") + QByteArray(29, ' ');
  // Half-width katakana take one byte, unlike kana and kanji at two, so the byte length cannot be
  // worked out from the character count.
  QTest::newRow("half-width katakana is one byte")
      << QStringLiteral("ｱ") + Spaces(31) << QByteArray::fromHex("B1") + QByteArray(31, ' ');
}

void TestStore::encodeText() {
  QFETCH(QString, text);
  QFETCH(QByteArray, bytes);
  Cp932 cp;
  QVERIFY(cp.isValid());
  // Filled with X first, so a byte the encoder forgot to write would show up in the comparison.
  QByteArray field(32, 'X');
  EncodeText(cp, text, field.data(), 32);
  QCOMPARE(field.toHex(' '), bytes.toHex(' '));
}

void TestStore::decodeRecord_fieldsAndZeros() {
  // The record is built as raw bytes by the fixture and decoded alone, without a file.
  TodoItem item = fixture::ItemOf(fixture::Record(kKaimono, 37485.0, 3, 1, QStringLiteral("卵と牛乳")));
  QCOMPARE(item.Title, kKaimono + Spaces(29));
  // 4 characters and 252 spaces: the decoded body is filled out to its 256 characters again,
  // although its four kanji and kana took 8 bytes.
  QCOMPARE(item.Contains, QStringLiteral("卵と牛乳") + Spaces(252));
  QCOMPARE(item.DueDate, 37485.0);
  QCOMPARE(item.Priority, qint16(3));
  QCOMPARE(item.Check, qint16(1));

  // 300 zero bytes decode to a free slot equal to a fresh one, so a table that was never written
  // survives a save and a load.
  TodoItem zero = fixture::ItemOf(QByteArray(300, '\0'));
  QCOMPARE(zero.Title, QString(32, QChar(0)));
  QVERIFY(!zero.InUse());
  // Bytes missing at the end of a record are read as zeros: 2 characters from the data and 30 zero
  // characters.
  TodoItem shortRecord = fixture::ItemOf(QByteArray("ab"));
  QCOMPARE(shortRecord.Title, QStringLiteral("ab") + QString(30, QChar(0)));
}

void TestStore::decodeRecord_leadByteAtFieldEndStaysInItsField() {
  // Together with the 0xA0 that starts the body, 0x82 would make one character, あ. Each field must
  // be decoded by itself, or the title would take a byte from the body.
  QByteArray title = QByteArray(31, 'a') + '\x82';  // a lone lead byte closes the title
  QByteArray record = fixture::Record(title, QByteArray("\xA0") + "body", 1.0);
  TodoItem item = fixture::ItemOf(record);
  QCOMPARE(item.Title.left(31), QString(31, 'a'));
  // What the lone byte decodes to is left open. Only its place, a single character within the 32,
  // is fixed.
  QCOMPARE(item.Title.size(), 32);
  QCOMPARE(item.Contains.indexOf(QStringLiteral("body")), 1);  // after what 0xA0 decodes to
  QCOMPARE(item.Contains.size(), 256);
}

// Pins down the layout of the numbers: the title takes bytes 0 to 31 and the body 32 to 287, then
// come the due date at 288, the priority at 296 and the check mark at 298.
void TestStore::encodeRecord_numbersLittleEndian() {
  TodoTable table;
  StoreSlot(table, 0, "a", "b", 37485.0, 5, 2);
  TodoItem item = Slot(table, 0);
  QByteArray bytes = EncodeRecord(item);
  QCOMPARE(bytes.size(), 300);
  // 37485.0 is 40E24DA000000000 as an IEEE double, written here with its lowest byte first.
  QCOMPARE(bytes.mid(288, 8).toHex(' '), QByteArray("00 00 00 00 a0 4d e2 40"));
  QCOMPARE(bytes.mid(296, 2).toHex(' '), QByteArray("05 00"));
  QCOMPARE(bytes.mid(298, 2).toHex(' '), QByteArray("02 00"));
  item.Priority = -2;
  // Negative numbers are stored in two's complement: -2 is FFFE, low byte first.
  QCOMPARE(EncodeRecord(item).mid(296, 2).toHex(' '), QByteArray("fe ff"));
}

void TestStore::cp932Representable_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("representable");
  // The circled digit belongs to code page 932's own additions and is not in plain Shift_JIS, so a
  // converter for the narrower set would fail this row.
  QTest::newRow("kana and kanji") << QStringLiteral("買い物～①") << true;
  QTest::newRow("ascii") << "abc 123" << true;
  QTest::newRow("emoji") << QStringLiteral("買い物😀") << false;
  QTest::newRow("hangul") << QStringLiteral("한") << false;
}

void TestStore::cp932Representable() {
  QFETCH(QString, text);
  QFETCH(bool, representable);
  // With no output buffer, encode only answers whether the text fits the code page. It says no
  // where EncodeText would write a '?', so the loss can be known beforehand.
  QCOMPARE(Cp932().encode(text, nullptr), representable);
}

// One converter serves a whole file: a refused text does not taint the next field, and a
// lead byte closing one field does not swallow the next field's first byte.
void TestStore::cp932_oneConverterForManyFields() {
  Cp932 cp;
  QVERIFY(cp.isValid());
  QByteArray bytes;
  QVERIFY(!cp.encode(QStringLiteral("😀"), &bytes));
  QVERIFY(cp.encode(QStringLiteral("買い物"), &bytes));
  // Nothing from the refused emoji may remain in the buffer, neither a '?' nor any state in the
  // converter.
  QCOMPARE(bytes, fixture::Sjis(QStringLiteral("買い物")));
  // The lone lead byte at the end is left waiting for its second half, and the next call must not
  // supply it.
  QVERIFY(cp.decode(QByteArray("a\x82")).startsWith(u'a'));
  QCOMPARE(cp.decode(QByteArray("\xA2")), QStringLiteral("｢"));  // not the い that 82 A2 makes
}

void TestStore::loadTodo_data() {
  using fixture::Record;
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<QStringList>("titles");  // trimmed titles of the slots in use

  QTest::newRow("empty file") << QByteArray() << QStringList();
  // Much shorter than a record, but a plain file of any length loads. Its one byte belongs to a
  // title and the due date is zero, so nothing is listed.
  QTest::newRow("1-byte file") << QByteArray("\x01") << QStringList();
  QTest::newRow("three records in order")
      << fixture::File({Record("one", 1), Record(kKaimono, 2), Record("three", 3)}, 3)
      << QStringList{"one", kKaimono, "three"};
  // 596 bytes end just after the second record's due date. Its priority and check mark are
  // missing, but the date alone decides that the record is in use.
  QTest::newRow("a short last record still counts")
      << fixture::File({Record("one", 1), Record("two", 2)}, 2).left(300 + 296) << QStringList{"one", "two"};
  // The due date of 0 marks a record as free, whatever text it still holds.
  QTest::newRow("free record with a title is not listed")
      << fixture::File({Record("one", 1), Record("ghost", 0), Record("three", 3)}) << QStringList{"one", "three"};
  // The entries close up to slots 0, 1 and 2 in their old order, since the rest of the store
  // counts on having no gaps.
  QTest::newRow("two free records before an entry move it up")
      << fixture::File(
             {Record("one", 1), QByteArray(300, '\0'), QByteArray(300, '\0'), Record("four", 4), Record("five", 5)})
      << QStringList{"one", "four", "five"};
  // NaN is unequal to 0, so an entry with a broken date stays visible instead of vanishing from
  // the list.
  QTest::newRow("NaN due date counts as in use")
      << fixture::File({Record("nan", std::numeric_limits<double>::quiet_NaN())}) << QStringList{"nan"};
  // -0.0 compares equal to 0.0 although its bytes differ, so the check must be on the number and
  // not on the bytes.
  QTest::newRow("negative zero is free") << fixture::File({Record("minus zero", -0.0)}) << QStringList();
}

void TestStore::loadTodo() {
  QFETCH(QByteArray, file);
  QFETCH(QStringList, titles);
  QVERIFY(fixture::Write(path_, file));
  TodoTable table;
  TodoFileState state;
  QVERIFY(LoadTodo(path_, table, state));
  QVERIFY(!state.unreadable);
  QStringList loaded;
  for (int k = 0; k < table.CountInUse(); ++k) loaded << TitleOf(table, k);
  QCOMPARE(loaded, titles);
  // The other half of the rule: beyond the count no slot may be in use, or an entry would be
  // hidden from the loop above.
  for (int k = table.CountInUse(); k < kSlotCount; ++k) QVERIFY(!Slot(table, k).InUse());
}

// A first start counts as success and leaves an empty file at the path. Only a save brings it to
// full size.
void TestStore::loadTodo_missingFileIsCreatedEmpty() {
  TodoTable table;
  TodoFileState state;
  QVERIFY(LoadTodo(path_, table, state));
  QVERIFY(QFileInfo(path_).isFile());
  QCOMPARE(QFileInfo(path_).size(), 0);
  QCOMPARE(table.CountInUse(), 0);
  StoreSlot(table, 0, kKaimono, "", 46376, 5, 0);
  QVERIFY(fixture::SaveTodo(path_, table, state).ok);
  QByteArray bytes = fixture::Read(path_);
  QCOMPARE(bytes.size(), 30300);
  // Six bytes of title and 26 spaces make up the 32-byte field.
  QCOMPARE(bytes.left(32), QByteArray::fromHex("948382A295A8") + QByteArray(26, ' '));
  // The other hundred slots are written out as zeros, 100 * 300 bytes, even though only one entry
  // exists.
  QCOMPARE(bytes.mid(300), QByteArray(30000, '\0'));
}

void TestStore::loadTodo_unreadableFile_isKeptAsideAtSave() {
  // A folder where the file should be: it cannot be read, so the run starts empty and
  // the save moves the folder aside instead of replacing it.
  QVERIFY(QDir().mkpath(path_ + "/inside"));
  TodoTable table;
  TodoFileState state;
  const FileResult loaded = LoadTodo(path_, table, state);
  QVERIFY(!loaded);
  QCOMPARE(loaded.problem, FileProblem::Folder);
  // The state carries this to the save, which has no other way to know that the table did not come
  // from the path.
  QVERIFY(state.unreadable);
  QCOMPARE(table.CountInUse(), 0);

  StoreSlot(table, 0, "new", "", 46376, 5, 0);
  TodoSaveResult result = fixture::SaveTodo(path_, table, state);
  QVERIFY2(result.ok, qPrintable(result.Describe()));
  QVERIFY(result.keptAs.startsWith(path_ + ".unreadable-"));
  // The sub-folder has to come along with the folder, so that nothing the user kept there is lost.
  QVERIFY(QFileInfo(result.keptAs + "/inside").isDir());
  QCOMPARE(fixture::Read(path_).size(), 30300);
}

void TestStore::loadTodo_unreadableWithoutPermission() {
#ifdef Q_OS_WIN
  QSKIP("a file's read permission cannot be taken away on Windows");
#endif
  // Root reads a file whatever its mode says, so the load would succeed and the test prove
  // nothing. The fixture takes over in that case.
  if (fixture::IgnoresPermissions()) return fixture::RunWithPermissionsEnforced();
  QByteArray old = fixture::File({fixture::Record("keep me", 1)});
  QVERIFY(fixture::Write(path_, old));
  // Leaves only write permission, so the file is there and belongs to the user but cannot be read.
  QVERIFY(QFile::setPermissions(path_, QFileDevice::WriteOwner));
  TodoTable table;
  TodoFileState state;
  QVERIFY(!LoadTodo(path_, table, state));
  TodoSaveResult result = fixture::SaveTodo(path_, table, state);
  // The file moved aside keeps its mode, so the test must grant itself read permission before it
  // can compare the contents.
  QVERIFY(QFile::setPermissions(result.keptAs, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
  QCOMPARE(fixture::Read(result.keptAs), old);
}

void TestStore::roundTrip_unchangedTableWritesSameBytes_data() {
  using fixture::Record;
  QTest::addColumn<QByteArray>("file");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  QTest::newRow("never written") << QByteArray(30300, '\0');
  // Covers the extremes of each field: a title of 16 and a body of 128 double-byte characters that
  // fill 32 and 256 bytes to the last, dates that are not finite or cannot be shown, and the
  // largest priority beside a negative check mark.
  QTest::newRow("varied entries") << fixture::File(
      {Record(kKaimono, 46376.0, 1, 0, QStringLiteral("卵、牛乳、パン")),
       Record(QString(16, QChar(0x5B57)), 37485.5, 5, 1, QString(128, QChar(0x6587))), Record("   ", -1.25, 3, 2),
       Record("nan", nan, 2, 0), Record("inf", HUGE_VAL, 4, 0), Record("huge", 1e300, 5, 0),
       Record("neg", -1e300, 5, 0), Record(QStringLiteral("ｶﾀｶﾅ～①"), 2958465.5, 32767, -1)});
  // These bytes have no clean text form, so encoding the decoded text could not be relied on to
  // restore them. They come back only if the save reuses the bytes that were loaded.
  QTest::newRow("undecodable bytes in unchanged texts")
      << fixture::File({Record(QByteArray(31, 'a') + '\x82', QByteArray("\xFF\xFD\xA0 x"), 1.0),
                        Record(QByteArray("\x81\x20"), QByteArray(), 2.0)});
  QByteArray full;
  // All 101 slots in use, so there is no free record at the end of the list.
  for (int i = 0; i < 101; ++i) full += Record(QStringLiteral("予定%1").arg(i), 46000 + i);
  QTest::newRow("full table") << full;
  // The length is given because the tail holds a zero byte, at which a plain C string would stop.
  QTest::newRow("with bytes past record 101") << fixture::File({Record("a", 1)}) + QByteArray("tail\0\xff", 6);
}

void TestStore::roundTrip_unchangedTableWritesSameBytes() {
  QFETCH(QByteArray, file);
  QVERIFY(fixture::Write(path_, file));
  TodoTable table;
  TodoFileState state;
  QVERIFY(LoadTodo(path_, table, state));
  QVERIFY(fixture::SaveTodo(path_, table, state).ok);
  // Compared as hex, so that a failure prints readable bytes in place of raw ones.
  QCOMPARE(fixture::Read(path_).toHex(), file.toHex());
}

// Records whose texts do not decode cleanly: each entry's bytes go wherever the entry
// goes, and only the field an edit changed is written afresh.
void TestStore::roundTrip_editsKeepOtherRecordsBytes_data() {
  using fixture::Record;
  QTest::addColumn<int>("edit");
  QTest::addColumn<QByteArray>("expected");
  const QByteArray a = Record(QByteArray("A\x82"), QByteArray("\xFF body a"), 1.0, 1, 0);
  const QByteArray b = Record(QByteArray("B\xFD"), QByteArray("\xA0\x81"), 2.0, 2, 0);
  const QByteArray c = Record(QByteArray("C\x81\x20"), QByteArray("\xFC"), 3.0, 3, 0);
  // Row 0 erases slot 0, so b and c move up a slot and their raw bytes must travel with them.
  // Keeping bytes by slot number would give b the bytes of a.
  QTest::newRow("erasing the first entry moves the others up whole") << 0 << fixture::File({b, c});
  QTest::newRow("a new title is converted, the body bytes stay")
      << 1 << fixture::File({a, Record(QByteArray("new"), QByteArray("\xA0\x81"), 2.0, 2, 0), c});
  // Only the last number of the third record goes from 0 to 1. Its title, which cannot be decoded
  // cleanly, stays byte for byte.
  QTest::newRow("a check mark changes its two bytes alone")
      << 2 << fixture::File({a, b, Record(QByteArray("C\x81\x20"), QByteArray("\xFC"), 3.0, 3, 1)});
}

void TestStore::roundTrip_editsKeepOtherRecordsBytes() {
  QFETCH(int, edit);
  QFETCH(QByteArray, expected);
  QVERIFY(
      fixture::Write(path_, fixture::File({fixture::Record(QByteArray("A\x82"), QByteArray("\xFF body a"), 1.0, 1, 0),
                                           fixture::Record(QByteArray("B\xFD"), QByteArray("\xA0\x81"), 2.0, 2, 0),
                                           fixture::Record(QByteArray("C\x81\x20"), QByteArray("\xFC"), 3.0, 3, 0)})));
  TodoTable table;
  TodoFileState state;
  QVERIFY(LoadTodo(path_, table, state));
  // A copy taken before the edit. Handing its body back unchanged stands for a user who edits the
  // title alone, and the save must then keep the body's old bytes.
  const TodoItem b = Slot(table, 1);
  switch (edit) {
    case 0: QVERIFY(EraseSlot(table, 0)); break;
    case 1: QVERIFY(StoreSlot(table, 1, "new", b.Contains, b.DueDate, b.Priority, b.Check)); break;
    default: QVERIFY(SetCheck(table, 2, 1)); break;
  }
  QVERIFY(fixture::SaveTodo(path_, table, state).ok);
  QCOMPARE(fixture::Read(path_).toHex(' '), expected.toHex(' '));
}

void TestStore::saveTodo_writesFullFileKeepsTrailingBytesAndPermissions() {
  // Brings the file to 204800 bytes: 30300 of list and 174500 of tail.
  QByteArray tail(200 * 1024 - 30300, 't');
  QVERIFY(fixture::Write(path_, fixture::File({fixture::Record("old", 1)}) + tail));
  // Read and write for the owner and read for the group. A file newly made for the replacement
  // would not have this mode by itself.
  QVERIFY(QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
  TodoTable table;
  TodoFileState state;
  QVERIFY(LoadTodo(path_, table, state));
  StoreSlot(table, 0, "changed", "", 2, 1, 0);
  QVERIFY(fixture::SaveTodo(path_, table, state).ok);
  QByteArray bytes = fixture::Read(path_);
  QCOMPARE(bytes.size(), 200 * 1024);
  QCOMPARE(bytes.left(7), QByteArray("changed"));
  QVERIFY(bytes.mid(30300) == tail);
#ifndef Q_OS_WIN                                           // no mode bits there
  // Qt also reports what the current user may do, in a set of bits of its own. The mask drops
  // those and leaves owner, group and others.
  const auto modeBits = QFileDevice::Permissions(0x7077);  // owner, group, other
  QCOMPARE(QFileInfo(path_).permissions() & modeBits,
           QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
#endif
  QCOMPARE(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"todo.dat"});
}

void TestStore::saveTodo_readOnlyFileIsLeftWhole() {
  if (fixture::IgnoresPermissions()) return fixture::RunWithPermissionsEnforced();
  QByteArray old = fixture::File({fixture::Record("old", 1)});
  QVERIFY(fixture::Write(path_, old));
  QVERIFY(QFile::setPermissions(path_, QFileDevice::ReadOwner));
  TodoTable table;
  TodoFileState state;
  // Reading a read-only list is fine. Only the save below is refused.
  QVERIFY(LoadTodo(path_, table, state));
  StoreSlot(table, 0, "new", "", 2, 1, 0);
  TodoSaveResult result = fixture::SaveTodo(path_, table, state);
  QVERIFY(!result.ok);
  // Replacing a file by rename needs permission on the folder only, so the system would let it
  // happen. The save has to look at the file's own mode and refuse.
  QCOMPARE(result.problem, FileProblem::ReadOnlyFile);
  QCOMPARE(fixture::Read(path_), old);
}

// Another program holding the file open without letting it be deleted (a backup or a
// virus scanner, say) makes Windows refuse the replace: the old file stays as it was,
// the new bytes are not left behind beside it, and the failure is reported.
void TestStore::saveTodo_refusedReplaceLeavesOldFileWhole() {
#ifndef Q_OS_WIN
  QSKIP("an open file blocks its replacement on Windows only");
#else
  QByteArray old = fixture::File({fixture::Record("old", 1)});
  QVERIFY(fixture::Write(path_, old));
  TodoTable table;
  TodoFileState state;
  QVERIFY(LoadTodo(path_, table, state));
  StoreSlot(table, 0, "new", "", 2, 1, 0);
  // The share mode leaves out FILE_SHARE_DELETE. Others may still read and write the file, but
  // Windows refuses to rename over it while this handle is open.
  HANDLE holder =
      CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path_).utf16()), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  QVERIFY(holder != INVALID_HANDLE_VALUE);
  TodoSaveResult result = fixture::SaveTodo(path_, table, state);
  // Closed before the checks, since a failed check returns at once and would leave the file held
  // for the tests that follow.
  CloseHandle(holder);
  QVERIFY(!result.ok);
  // The refusal must come from the last step, after the new bytes were written elsewhere, and
  // carry the system's error code.
  QCOMPARE(result.step, FileStep::Rename);
  QVERIFY(result.code != 0);
  QCOMPARE(fixture::Read(path_), old);
  QCOMPARE(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"todo.dat"});
  // Once the other program lets go, the next save goes through.
  result = fixture::SaveTodo(path_, table, state);
  QVERIFY2(result.ok, qPrintable(result.Describe()));
  QCOMPARE(fixture::Read(path_).left(3), QByteArray("new"));
#endif
}

// Users' profile folders often have Japanese names; file names go through the
// platform's wide-character interfaces, never a code page.
void TestStore::saveAndLoad_inAFolderWithAJapaneseName() {
  // Two levels, with a space, a fullwidth tilde and a circled digit in the names, so the path has
  // characters that code pages tend to convert differently.
  const QString folder = dir_.filePath(QStringLiteral("山田 太郎/予定表～①"));
  QVERIFY(QDir().mkpath(folder));
  const QString path = folder + QStringLiteral("/todo.dat");
  TodoTable table;
  TodoFileState state;
  QVERIFY(LoadTodo(path, table, state));  // made empty at first start
  StoreSlot(table, 0, kKaimono, QString(), 2, 1, 0);
  TodoSaveResult result = fixture::SaveTodo(path, table, state);
  QVERIFY2(result.ok, qPrintable(result.Describe()));
  QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"todo.dat"});
  // A fresh table, so the title compared below can only have come from the file.
  TodoTable again;
  QVERIFY(LoadTodo(path, again, state));
  QCOMPARE(TitleOf(again, 0), kKaimono);
}

// A note is read up to its limit; past it the text is cut on a character and marked.
void TestStore::readNote_atMostTheLimit_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("shown");
  // The mark goes on a line of its own after the cut text.
  const QString mark = QLatin1Char('\n') + kNoteCutMark;
  QTest::newRow("a short note") << QStringLiteral("一行目\n二行目\n").toUtf8() << QStringLiteral("一行目\n二行目");
  // Exactly at the limit nothing is cut and no mark appears. The next row is one byte longer and
  // gets both.
  QTest::newRow("exactly the limit") << QByteArray(kNoteLimit, 'a') << QString(kNoteLimit, u'a');
  QTest::newRow("a byte past the limit") << QByteArray(kNoteLimit + 1, 'a') << QString(kNoteLimit, u'a') + mark;
  // 1,366 three-byte characters: the limit falls inside the last one.
  QTest::newRow("cut inside a character") << QString(1366, u'あ').toUtf8() << QString(1365, u'あ') + mark;
  // 65540 bytes of five-byte lines. The limit of 4096 falls after 819 full lines, 4095 bytes, and
  // the first letter of the next. The cut keeps to characters here, not to lines.
  QTest::newRow("64 KB of lines") << QByteArray("line\n").repeated(13108)
                                  << QString::fromLatin1(QByteArray("line\n").repeated(819) + "l") + mark;
  QTest::newRow("nothing there") << QByteArray() << QString();
}

void TestStore::readNote_atMostTheLimit() {
  QFETCH(QByteArray, bytes);
  QFETCH(QString, shown);
  const QString path = dir_.filePath(QStringLiteral("note"));
  // The note is not the path that init clears, so the last row's note has to be removed here. The
  // row without bytes then finds no file at all.
  QFile::remove(path);
  if (!bytes.isEmpty()) QVERIFY(fixture::Write(path, bytes));
  QCOMPARE(ReadNote(path), shown);
  // A character cut in the middle would decode to the replacement character, so none may appear in
  // any row.
  QVERIFY(!ReadNote(path).contains(QChar::ReplacementCharacter));
}

// Notes left by run after run never make the file grow past the limit; the newest
// paragraphs are kept whole, from the start of a line.
void TestStore::leaveNote_keepsTheNewestWithinTheLimit() {
  const QString path = dir_.filePath(QStringLiteral("note"));
  QFile::remove(path);
  // Each text is 49 bytes in UTF-8, so 300 of them come to 14,700, more than three times the
  // limit. The number is padded to three digits, which keeps them equally long.
  for (int i = 0; i < 300; ++i)
    QVERIFY(LeaveNote(path, QStringLiteral("保存できませんでした（%1 回目）。").arg(i, 3, 10, QLatin1Char('0'))));
  QVERIFY(QFileInfo(path).size() <= kNoteLimit);
  const QStringList lines = ReadNote(path).split(u'\n');
  // Guards against an easy way to stay within the limit, which is to keep only the last note or
  // two.
  QVERIFY(lines.size() > 10);
  QCOMPARE(lines.last(), QStringLiteral("保存できませんでした（299 回目）。"));
  // The oldest text still there must begin at its own first character, so older notes are dropped
  // as whole lines.
  QVERIFY(lines.first().startsWith(QStringLiteral("保存できませんでした（")));
  // The file itself stays within the limit, so ReadNote has nothing to cut and adds no mark.
  QVERIFY(!lines.contains(kNoteCutMark));
  RemoveNote(path);
}

// Starts the tests with a QCoreApplication, without a display. The generated moc code is included
// below it because the Q_OBJECT class lives in this source file and not in a header.
QTEST_GUILESS_MAIN(TestStore)
#include "tst_store.moc"
