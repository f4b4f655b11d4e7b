// The start-up scan for entries that have fallen due, without a dialog: which entries it
// shows and in which order, and the marks it leaves in the table and the entry file. The
// scan gets a recording callback instead of the reminder dialog.

#include "fixtures.h"
#include "items.h"
#include "oadate.h"
#include "scandue.h"
#include "todo.h"
#include "todofile.h"
#include "todolistmodel.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <limits>

using namespace kirimo;

namespace {

const QDate kToday(2024, 5, 10);
// A function, not a constant: the date helpers are not ready during static initialisation.
double TodayValue() { return OaFromDate(kToday); }
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

QString Name(int slot) { return QStringLiteral("entry %1").arg(slot); }

// A table whose slot i holds the due date dues[i] and the mark checks[i] (0 when not given).
TodoTable Table(const QList<double>& dues, const QList<int>& checks = {}) {
  TodoTable table;
  for (int i = 0; i < dues.size(); ++i)
    StoreSlot(table, i, Name(i), QString(), dues[i], 5, qint16(i < checks.size() ? checks[i] : 0));
  return table;
}

QList<int> Scan(TodoTable& table, const QDate& today = kToday) {
  QList<int> shown;
  TodoListModel entries(table, nullptr);
  ScanDueEntries(entries, today, [&shown](int slot, const TodoItem&) { shown << slot; });
  return shown;
}

QString Trimmed(const QString& text) {
  QString s = text;
  while (s.endsWith(QLatin1Char(' '))) s.chop(1);
  return s;
}

}  // namespace

class TestScanDue : public QObject {
  Q_OBJECT

 private slots:
  void scan_showsTheDueEntries_data();
  void scan_showsTheDueEntries();
  void scan_marksEachBeforeShowingAndWaitsForIt();
  void scan_dueEntryShownOnceAcrossSaveAndLoad();
};

void TestScanDue::scan_showsTheDueEntries_data() {
  QTest::addColumn<QList<double>>("dues");
  QTest::addColumn<QList<int>>("checks");
  QTest::addColumn<QList<int>>("shown");
  const double t = TodayValue();
  QTest::newRow("due yesterday") << QList<double>{t - 1} << QList<int>{} << QList<int>{0};
  QTest::newRow("due today") << QList<double>{t} << QList<int>{} << QList<int>{0};
  QTest::newRow("due tomorrow") << QList<double>{t + 1} << QList<int>{} << QList<int>{};
  QTest::newRow("long past, before 1601") << QList<double>{-200000.5} << QList<int>{} << QList<int>{0};
  QTest::newRow("already reminded (check 1)") << QList<double>{t - 1} << QList<int>{1} << QList<int>{};
  QTest::newRow("greyed mark (check 2)") << QList<double>{t - 1} << QList<int>{2} << QList<int>{};
  QTest::newRow("any other mark") << QList<double>{t - 1} << QList<int>{-1} << QList<int>{};
  QTest::newRow("today with a time of day: not before tomorrow")
      << QList<double>{t + 0.25} << QList<int>{} << QList<int>{};
  QTest::newRow("yesterday with a time of day: due today")
      << QList<double>{t - 1 + 0.999} << QList<int>{} << QList<int>{0};
  QTest::newRow("not a number: never due") << QList<double>{kNaN, t - 1} << QList<int>{} << QList<int>{1};
  QTest::newRow("minus infinity: never due") << QList<double>{-kInf, t - 1} << QList<int>{} << QList<int>{1};
  QTest::newRow("plus infinity: never due") << QList<double>{kInf, t - 1} << QList<int>{} << QList<int>{1};
  QTest::newRow("slots 0, 1, 2 all due: in slot order")
      << QList<double>{t - 1, t - 30, t} << QList<int>{} << QList<int>{0, 1, 2};
  QTest::newRow("slot order, not due order or priority")
      << QList<double>{t, t - 365, t - 2} << QList<int>{} << QList<int>{0, 1, 2};
  QTest::newRow("entries not due are passed over")
      << QList<double>{t + 1, t - 1, t + 2, t, kNaN, t - 3} << QList<int>{0, 0, 0, 2, 0, 0} << QList<int>{1, 5};
  QTest::newRow("slot 0 free: nothing, whatever follows")
      << QList<double>{0, t - 1, t - 2} << QList<int>{} << QList<int>{};
  QTest::newRow("the first free slot ends the scan") << QList<double>{t - 1, 0, t - 1} << QList<int>{} << QList<int>{0};
  QList<double> all(kSlotCount, t - 1);
  QList<int> every;
  for (int i = 0; i < kSlotCount; ++i) every << i;
  QTest::newRow("a full table: all 101") << all << QList<int>{} << every;
  QTest::newRow("empty table") << QList<double>{} << QList<int>{} << QList<int>{};
}

void TestScanDue::scan_showsTheDueEntries() {
  QFETCH(QList<double>, dues);
  QFETCH(QList<int>, checks);
  QFETCH(QList<int>, shown);
  TodoTable table = Table(dues, checks);
  const TodoTable before = table;
  QCOMPARE(Scan(table), shown);
  // Shown entries are marked reminded; nothing else in the table changes.
  for (int i = 0; i < kSlotCount; ++i) {
    TodoItem expected = Slot(before, i);
    if (shown.contains(i)) expected.Check = 1;
    QVERIFY2(fixture::SameItem(Slot(table, i), expected), qPrintable(QStringLiteral("slot %1").arg(i)));
  }
}

void TestScanDue::scan_marksEachBeforeShowingAndWaitsForIt() {
  TodoTable table = Table({TodayValue() - 1, TodayValue() - 2, TodayValue()});
  QStringList seen;
  bool showing = false;
  TodoListModel entries(table, nullptr);
  const int count = ScanDueEntries(entries, kToday, [&](int slot, const TodoItem& item) {
    if (showing) seen << QStringLiteral("overlap at %1").arg(slot);
    showing = true;
    // This one is marked already; the later ones are not marked yet.
    seen << QStringLiteral("%1 %2 check %3 next %4")
                .arg(slot)
                .arg(Trimmed(item.Title))
                .arg(Slot(table, slot).Check)
                .arg(slot + 1 < 3 ? Slot(table, slot + 1).Check : -1);
    QCoreApplication::processEvents();  // the dialog's modal wait runs events
    showing = false;
  });
  QCOMPARE(count, 3);
  QCOMPARE(seen, (QStringList{"0 entry 0 check 1 next 0", "1 entry 1 check 1 next 0", "2 entry 2 check 1 next -1"}));
}

void TestScanDue::scan_dueEntryShownOnceAcrossSaveAndLoad() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString path = dir.filePath("todo.dat");
  using fixture::Record;
  QVERIFY(fixture::Write(path, fixture::File({Record(QStringLiteral("歯医者"), TodayValue() - 1, 2, 0),
                                              Record(QStringLiteral("買い物"), TodayValue() + 1, 5, 0)})));
  TodoTable table;
  TodoFileState state;
  QVERIFY(LoadTodo(path, table, state));
  QCOMPARE(Scan(table), QList<int>{0});
  QVERIFY(fixture::SaveTodo(path, table, state).ok);

  // The mark is in the file: record 1's last two bytes are 1, record 2's still 0.
  const QByteArray bytes = fixture::Read(path);
  QCOMPARE(bytes.mid(298, 2), QByteArray("\x01\x00", 2));
  QCOMPARE(bytes.mid(598, 2), QByteArray("\x00\x00", 2));

  TodoTable next;
  TodoFileState nextState;
  QVERIFY(LoadTodo(path, next, nextState));
  QCOMPARE(Scan(next), QList<int>{});
  // The day after tomorrow the second entry comes, once; the first stays quiet.
  QCOMPARE(Scan(next, kToday.addDays(2)), QList<int>{1});
  QCOMPARE(Scan(next, kToday.addDays(2)), QList<int>{});
}

QTEST_GUILESS_MAIN(TestScanDue)
#include "tst_scandue.moc"
