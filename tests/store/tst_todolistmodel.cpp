// The list model over the table: row k is slot k, the new-entry row ends the list, and
// store, erase and mark change the table with the row signals a view needs. Every case
// runs under QAbstractItemModelTester, which checks each signal against the model.

#include "items.h"
#include "todo.h"
#include "todolistmodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace kirimo;

namespace {

// Pads both texts to their fixed widths, so an item built here can be compared directly with what
// Slot returns. Check keeps its default.
TodoItem Item(const QString& title, double due = 46000) {
  TodoItem item;
  item.Title = FixedWidth(title, kTitleWidth);
  item.Contains = FixedWidth(QString(), kContainsWidth);
  item.DueDate = due;
  item.Priority = 5;
  return item;
}

// Fills slots 0 to n - 1, each titled with its own number, so after a store or an erase the titles
// show which entries moved. Table(2) gives "0" due 46000 and "1" due 46001.
TodoTable Table(int n) {
  TodoTable table;
  for (int i = 0; i < n; ++i) {
    const TodoItem item = Item(QString::number(i), 46000 + i);
    StoreSlot(table, i, item.Title, item.Contains, item.DueDate, item.Priority, item.Check);
  }
  return table;
}

// Goes through rowCount, so the new-entry row is in the result. Trimming takes off the title's
// padding and lets the data rows list short texts.
QStringList Rows(const TodoListModel& model) {
  QStringList rows;
  for (int i = 0; i < model.rowCount(); ++i) rows << model.index(i).data().toString().trimmed();
  return rows;
}

}  // namespace

// Qt Test pairs each _data slot with the slot of the same name and runs it once per data row. Each
// run builds its own table, then the model over it, then the tester and spies. That order matters:
// the model changes the caller's table, so the table must be destroyed last.
class TestTodoListModel : public QObject {
  Q_OBJECT

 private slots:
  void rows_data();
  void rows();
  void store_data();
  void store();
  void erase_data();
  void erase();
  void mark_changesTheCheckAlone();
  void replace_changesRowByRow_data();
  void replace_changesRowByRow();
};

void TestTodoListModel::rows_data() {
  QTest::addColumn<int>("n");
  QTest::addColumn<QStringList>("rows");
  QTest::newRow("empty table: the new-entry row alone") << 0 << QStringList{"新規追加"};
  QTest::newRow("two entries") << 2 << QStringList{"0", "1", "新規追加"};
  QStringList full;
  for (int i = 0; i < kSlotCount; ++i) full << QString::number(i);
  // The parentheses make the label the last string of the list; without them << would pass it on
  // as a value for a further column.
  QTest::newRow("full table: still a new-entry row, not to be opened") << kSlotCount << (full << "新規追加");
}

void TestTodoListModel::rows() {
  QFETCH(int, n);
  QFETCH(QStringList, rows);
  TodoTable table = Table(n);
  TodoListModel model(table, nullptr);
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
  QCOMPARE(Rows(model), rows);
  QCOMPARE(model.index(0).data(Qt::AccessibleTextRole), model.index(0).data());
  QCOMPARE(model.IsNewEntryRow(n), true);
  // Row n is the new-entry row: it opens for n = 0 and n = 2, but not for n = kSlotCount, where no
  // slot is free to take an entry.
  QCOMPARE(model.CanOpen(n), n < kSlotCount);
  QCOMPARE(model.CanOpen(-1), false);
  QCOMPARE(model.CanOpen(n + 1), false);
}

// Covers each place a row can fall: below n changes that entry, n itself appends, and beyond n or
// below zero is refused without a signal. With n = 2, row 2 becomes "x" and is reported as
// inserted at 2, which pushes the new-entry row to 3.
void TestTodoListModel::store_data() {
  QTest::addColumn<int>("n");
  QTest::addColumn<int>("row");
  QTest::addColumn<bool>("stored");
  QTest::addColumn<QStringList>("rows");
  QTest::addColumn<int>("inserted");  // row inserted, −1 for none
  QTest::addColumn<int>("changed");   // row whose data changed, −1 for none
  QTest::newRow("an entry changes in place") << 3 << 1 << true << QStringList{"0", "x", "2", "新規追加"} << -1 << 1;
  QTest::newRow("the new-entry row appends") << 2 << 2 << true << QStringList{"0", "1", "x", "新規追加"} << 2 << -1;
  QTest::newRow("the new-entry row of an empty table") << 0 << 0 << true << QStringList{"x", "新規追加"} << 0 << -1;
  QTest::newRow("past the new-entry row: refused") << 2 << 3 << false << QStringList{"0", "1", "新規追加"} << -1 << -1;
  QTest::newRow("a negative row: refused") << 2 << -1 << false << QStringList{"0", "1", "新規追加"} << -1 << -1;
}

void TestTodoListModel::store() {
  QFETCH(int, n);
  QFETCH(int, row);
  QFETCH(bool, stored);
  QFETCH(QStringList, rows);
  QFETCH(int, inserted);
  QFETCH(int, changed);
  TodoTable table = Table(n);
  TodoListModel model(table, nullptr);
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
  QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
  QCOMPARE(model.Store(row, Item("x")), stored);
  QCOMPARE(Rows(model), rows);
  QCOMPARE(inserts.size(), inserted < 0 ? 0 : 1);
  // Argument 1 of rowsInserted is the first new row; argument 0 is the parent. For dataChanged
  // below, argument 0 is the top left index.
  if (inserted >= 0) QCOMPARE(inserts[0][1].toInt(), inserted);
  QCOMPARE(changes.size(), changed < 0 ? 0 : 1);
  if (changed >= 0) QCOMPARE(changes[0][0].value<QModelIndex>().row(), changed);
  if (stored) QCOMPARE(Slot(table, row).Title, FixedWidth("x", kTitleWidth));
}

void TestTodoListModel::erase_data() {
  QTest::addColumn<int>("n");
  QTest::addColumn<int>("row");
  QTest::addColumn<QStringList>("rows");
  QTest::addColumn<bool>("removes");
  QTest::newRow("the first of three") << 3 << 0 << QStringList{"1", "2", "新規追加"} << true;
  QTest::newRow("the last of three") << 3 << 2 << QStringList{"0", "1", "新規追加"} << true;
  QTest::newRow("the new-entry row: no row goes") << 3 << 3 << QStringList{"0", "1", "2", "新規追加"} << false;
  QStringList full;
  for (int i = 0; i < kSlotCount - 1; ++i) full << QString::number(i);
  // The rows left are 0 to kSlotCount - 2, so row 100 must be the last slot; this data row holds
  // only while kSlotCount is 101.
  QTest::newRow("slot 100 of a full table") << kSlotCount << 100 << (full << "新規追加") << true;
}

void TestTodoListModel::erase() {
  QFETCH(int, n);
  QFETCH(int, row);
  QFETCH(QStringList, rows);
  QFETCH(bool, removes);
  TodoTable table = Table(n);
  TodoListModel model(table, nullptr);
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
  QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);
  // Erase returns true for the new-entry row as well, although nothing is removed; the count of
  // removals below tells the two apart.
  QVERIFY(model.Erase(row));
  QCOMPARE(Rows(model), rows);
  QCOMPARE(removals.size(), removes ? 1 : 0);
  // Erasing from a full table must leave its last slot free, with no stale copy of an entry there.
  QVERIFY(!Slot(table, kSlotCount - 1).InUse());
}

void TestTodoListModel::mark_changesTheCheckAlone() {
  TodoTable table = Table(2);
  // A copy, because Mark writes to table itself; the expected items are built from this one.
  const TodoTable before = table;
  TodoListModel model(table, nullptr);
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
  QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
  QVERIFY(model.Mark(1, 1));
  QVERIFY(!model.Mark(2, 1));  // the new-entry row has no entry to mark
  // Counted after both calls, so the refused mark must not have sent a signal either.
  QCOMPARE(changes.size(), 1);
  TodoItem expected = Slot(before, 1);
  expected.Check = 1;
  QVERIFY(fixture::SameItem(Slot(table, 1), expected));
  QVERIFY(fixture::SameItem(Slot(table, 0), Slot(before, 0)));
  QVERIFY(!Slot(table, 2).InUse());
}

// Like Table, but with given titles and one due date for all, so entries differ in their titles
// alone.
static TodoTable TableOf(const QStringList& titles) {
  TodoTable table;
  for (int i = 0; i < titles.size(); ++i) {
    const TodoItem item = Item(titles[i]);
    StoreSlot(table, i, item.Title, item.Contains, item.DueDate, item.Priority, item.Check);
  }
  return table;
}

// current is followed through the change by a persistent index. Erasing "b" from a to e moves "d"
// from row 3 to 2. Adding "x" in front moves the new-entry row from 5 to 6, and filling an empty
// table moves it from 0 to 5.
void TestTodoListModel::replace_changesRowByRow_data() {
  QTest::addColumn<QStringList>("before");
  QTest::addColumn<QStringList>("after");
  QTest::addColumn<int>("current");   // the current row before
  QTest::addColumn<int>("expected");  // and after
  QTest::addColumn<bool>("reset");
  const QStringList abcde{"a", "b", "c", "d", "e"};
  QTest::newRow("an entry added at the end") << abcde << QStringList{"a", "b", "c", "d", "e", "f"} << 3 << 3 << false;
  QTest::newRow("an entry before the current one erased")
      << abcde << QStringList{"a", "c", "d", "e"} << 3 << 2 << false;
  QTest::newRow("the current entry changed in place")
      << abcde << QStringList{"a", "b", "c", "D", "e"} << 3 << 3 << false;
  QTest::newRow("the current entry moved up by an erase and a change")
      << abcde << QStringList{"A", "c", "d", "e"} << 3 << 2 << false;
  QTest::newRow("the new-entry row stays the last")
      << abcde << QStringList{"x", "a", "b", "c", "d", "e"} << 5 << 6 << false;
  QTest::newRow("everything new") << abcde << QStringList{"v", "w"} << 1 << 1 << false;
  QTest::newRow("from empty") << QStringList{} << abcde << 0 << 5 << false;
  QStringList full, shifted;
  for (int i = 0; i < kSlotCount; ++i) full << QString::number(i);
  for (int i = 0; i < kSlotCount - 1; ++i) shifted << QStringLiteral("n%1").arg(i);
  shifted << QStringLiteral("0");
  // "0" is the one title in both lists, first before and last after. Keeping its row would mean
  // inserting kSlotCount - 1 rows ahead of it while the table is already full, so a reset is
  // expected here.
  QTest::newRow("a full table whose rows would not fit one by one") << full << shifted << 0 << 0 << true;
}

void TestTodoListModel::replace_changesRowByRow() {
  QFETCH(QStringList, before);
  QFETCH(QStringList, after);
  QFETCH(int, current);
  QFETCH(int, expected);
  QFETCH(bool, reset);
  TodoTable table = TableOf(before);
  TodoListModel model(table, nullptr);
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  // Stands in for a view's current row: the model's row signals carry it along, while a reset
  // makes it invalid, which is why its row is compared only when no reset is expected.
  const QPersistentModelIndex kept(model.index(current));
  model.Replace(TableOf(after));
  QCOMPARE(Rows(model), after + QStringList{"新規追加"});
  QCOMPARE(resets.size(), reset ? 1 : 0);
  QCOMPARE(table.CountInUse(), int(after.size()));  // the table the model was given, not a copy
  if (!reset) QCOMPARE(kept.row(), expected);
}

// No case shows a view, so an application without a GUI is enough. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestTodoListModel)
#include "tst_todolistmodel.moc"
