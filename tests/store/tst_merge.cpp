// Merging two versions of the entry file against the one both had: one table of cases,
// each also merged the other way round, which must give the same bytes.

#include "fixtures.h"
#include "merge.h"

#include <QTest>
#include <algorithm>

using namespace kirimo;

namespace {

using Records = QList<QByteArray>;

// A row that passes only a title and a due day gets priority 5, check 0 and an empty body, so two
// such records differ in title and day alone.
QByteArray R(const QString& title, double due, qint16 priority = 5, qint16 check = 0, const QString& body = {}) {
  return fixture::Record(title, due, priority, check, body);
}

// A heading whose bytes are no code page 932 text: kept byte for byte all the same.
QByteArray Undecodable(qint16 check = 0) {
  // The check argument makes a second version of the same entry: Undecodable() and Undecodable(1)
  // share heading and due day, so a merge has to pair them although the heading cannot be decoded.
  return fixture::Record(QByteArray("\x82\xFF\x81\x7F\xFD", 5), {}, 46003, 5, check);
}

// The shopping variants each differ from this record by known fields: a new title, priority 1 in
// place of 5, or both. kShoppingOtherName changes the same field as kShoppingRenamed, so those two
// conflict, while kShoppingRenamed and kShoppingUrgent do not.
const QByteArray kShopping = R(QStringLiteral("買い物"), 46000, 5, 0, QStringLiteral("牛乳"));
const QByteArray kDentist = R(QStringLiteral("歯医者"), 46001);
const QByteArray kMeeting = R(QStringLiteral("会議"), 46002, 2);
const QByteArray kShoppingRenamed = R(QStringLiteral("買い物リスト"), 46000, 5, 0, QStringLiteral("牛乳"));
const QByteArray kShoppingUrgent = R(QStringLiteral("買い物"), 46000, 1, 0, QStringLiteral("牛乳"));
const QByteArray kShoppingRenamedUrgent = R(QStringLiteral("買い物リスト"), 46000, 1, 0, QStringLiteral("牛乳"));
const QByteArray kShoppingOtherName = R(QStringLiteral("食料品"), 46000, 5, 0, QStringLiteral("牛乳"));
const QByteArray kMeetingMoved = R(QStringLiteral("会議"), 46010, 2);

// Plain byte order does not depend on which side a record came from, which is what lets a merge
// and its mirror image agree on the order of added entries.
Records Sorted(Records records) {
  std::sort(records.begin(), records.end());
  return records;
}

// The due day moves with the number: from 0 and count 2 give prefix0 due 46000 and prefix1 due
// 46001.
Records Numbered(const QString& prefix, int from, int count) {
  Records records;
  for (int i = from; i < from + count; ++i) records << R(prefix + QString::number(i), 46000 + i);
  return records;
}

}  // namespace

class TestMerge : public QObject {
  Q_OBJECT

 private slots:
  void merge_data();
  void merge();
  void distance();
};

void TestMerge::merge_data() {
  QTest::addColumn<Records>("base");
  QTest::addColumn<Records>("ours");
  QTest::addColumn<Records>("theirs");
  // The whole expected list, including what goes past record 101; merge() splits it into the part
  // in the file and the part set aside.
  QTest::addColumn<Records>("merged");
  QTest::addColumn<int>("keptBoth");
  QTest::addColumn<int>("restored");
  QTest::addColumn<int>("setAside");
  const Records ab{kShopping, kDentist};
  QTest::newRow("added there only: taken")
      << ab << ab << (ab + Records{kMeeting}) << (ab + Records{kMeeting}) << 0 << 0 << 0;
  QTest::newRow("changed there only: taken")
      << ab << ab << Records{kShoppingRenamed, kDentist} << Records{kShoppingRenamed, kDentist} << 0 << 0 << 0;
  QTest::newRow("the same change on both sides: taken once")
      << ab << Records{kShoppingRenamed, kDentist} << Records{kShoppingRenamed, kDentist}
      << Records{kShoppingRenamed, kDentist} << 0 << 0 << 0;
  QTest::newRow("erased there, untouched here: erased")
      << ab << ab << Records{kDentist} << Records{kDentist} << 0 << 0 << 0;
  // Their erasure loses to our change, and the entry brought back counts as one restored.
  QTest::newRow("erased there, changed here: kept changed")
      << ab << Records{kShoppingRenamed, kDentist} << Records{kDentist} << Records{kShoppingRenamed, kDentist} << 0 << 1
      << 0;
  QTest::newRow("erased on both sides") << (ab + Records{kMeeting}) << Records{kShopping, kMeeting}
                                        << Records{kShopping, kMeeting} << Records{kShopping, kMeeting} << 0 << 0 << 0;
  QTest::newRow("erased here, another entry changed there")
      << (ab + Records{kMeeting}) << Records{kShopping, kMeeting} << Records{kShopping, kDentist, kMeetingMoved}
      << Records{kShopping, kMeetingMoved} << 0 << 0 << 0;
  // The title comes from one side and the priority, 5 to 1, from the other. No field was changed
  // twice, so keptBoth stays 0.
  QTest::newRow("one entry, other fields changed on each side: merged field by field")
      << ab << Records{kShoppingRenamed, kDentist} << Records{kShoppingUrgent, kDentist}
      << Records{kShoppingRenamedUrgent, kDentist} << 0 << 0 << 0;
  // The sorted pair takes the place of the one entry it came from, ahead of kDentist, and counts
  // as one kept both, not two.
  QTest::newRow("one field changed differently on each side: both kept, side by side")
      << ab << Records{kShoppingRenamed, kDentist} << Records{kShoppingOtherName, kDentist}
      << (Sorted({kShoppingRenamed, kShoppingOtherName}) + Records{kDentist}) << 1 << 0 << 0;
  QTest::newRow("added on both sides: all kept, one added on both once, in an order of their own")
      << Records{kShopping} << Records{kShopping, kDentist, kMeeting} << Records{kShopping, kMeeting, Undecodable()}
      << (Records{kShopping} + Sorted({kDentist, kMeeting, Undecodable()})) << 0 << 0 << 0;
  QTest::newRow("undecodable bytes kept byte for byte")
      << Records{Undecodable()} << Records{Undecodable(), kShopping} << Records{Undecodable(1)}
      << Records{Undecodable(1), kShopping} << 0 << 0 << 0;
  QTest::newRow("nothing shared: every entry of both kept")
      << Records{} << Records{kShopping, kDentist} << Records{kDentist, kMeeting}
      << Sorted({kShopping, kDentist, kMeeting}) << 0 << 0 << 0;
  // 99 shared entries and two new ones from each side make 103, two too many. In byte order あちら
  // (82a0...) comes before こちら (82b1...), so the あちら entries fill places 100 and 101 and the こちら
  // entries are set aside.
  const Records hundred = Numbered(QStringLiteral("予定"), 0, 99);
  QTest::newRow("more than 101: the first 101 kept, the rest set aside")
      << hundred << (hundred + Numbered(QStringLiteral("こちら"), 0, 2))
      << (hundred + Numbered(QStringLiteral("あちら"), 0, 2))
      << (hundred + Sorted(Numbered(QStringLiteral("こちら"), 0, 2) + Numbered(QStringLiteral("あちら"), 0, 2))) << 0
      << 0 << 2;
}

void TestMerge::merge() {
  QFETCH(Records, base);
  QFETCH(Records, ours);
  QFETCH(Records, theirs);
  QFETCH(Records, merged);
  QFETCH(int, keptBoth);
  QFETCH(int, restored);
  QFETCH(int, setAside);
  const MergeResult result = MergeTodo(fixture::File(base), fixture::File(ours), fixture::File(theirs));
  // For a list of 101 or fewer, mid(0, 101) is the whole list and mid(101) is empty, so the short
  // rows also check that nothing was set aside.
  const Records kept = merged.mid(0, 101);
  QCOMPARE(result.bytes, fixture::File(kept));
  QCOMPARE(Records(result.setAside), merged.mid(101));
  QCOMPARE(int(result.setAside.size()), setAside);
  QCOMPARE(result.keptBoth, keptBoth);
  QCOMPARE(result.restored, restored);
  // The other computer, merging our version into its own, writes the same bytes.
  const MergeResult mirrored = MergeTodo(fixture::File(base), fixture::File(theirs), fixture::File(ours));
  // The mirrored run is held to the same bytes and the same set-aside records; keptBoth and
  // restored are checked for the first direction alone.
  QCOMPARE(mirrored.bytes, result.bytes);
  QCOMPARE(mirrored.setAside, result.setAside);
}

void TestMerge::distance() {
  QCOMPARE(EntryDistance(fixture::File({kShopping, kDentist}), fixture::File({kShopping, kDentist})), 0);
  QCOMPARE(EntryDistance(fixture::File({kShopping, kDentist}), fixture::File({kShopping})), 1);
  // A changed entry counts twice, once as gone and once as new, so a rename is a distance of 2
  // while a plain removal is 1.
  QCOMPARE(EntryDistance(fixture::File({kShopping}), fixture::File({kShoppingRenamed})), 2);
  QCOMPARE(EntryDistance({}, fixture::File({kShopping, kDentist})), 2);
}

QTEST_GUILESS_MAIN(TestMerge)
#include "tst_merge.moc"
