// Merging two versions of the entry file against the one both had: one table of cases,
// each also merged the other way round, which must give the same bytes.

#include "fixtures.h"
#include "merge.h"

#include <QTest>
#include <algorithm>
#include <tuple>

using namespace kirimo;

namespace {

using Records = QList<QByteArray>;

// Defaults give an entry of priority 5 that is not yet marked reminded, so a case spells out just
// the fields it is about.
QByteArray R(const QString& title, double due, qint16 priority = 5, qint16 check = 0, const QString& body = {}) {
  return fixture::Record(title, due, priority, check, body);
}

// A heading whose bytes are no code page 932 text: kept byte for byte all the same.
QByteArray Undecodable(qint16 check = 0) {
  // The bytes go in raw, not through the text converter. The mark is a parameter so that one side
  // can change this entry while its heading stays the same.
  return fixture::Record(QByteArray("\x82\xFF\x81\x7F\xFD", 5), {}, 46003, 5, check);
}

// The shopping variants each differ from this record in chosen fields: renamed and other name in
// the title alone, urgent in the priority alone (5 to 1), renamed urgent in both. A row can
// therefore set up a clash in one field or two changes that fit together.
const QByteArray kShopping = R(QStringLiteral("買い物"), 46000, 5, 0, QStringLiteral("牛乳"));
const QByteArray kDentist = R(QStringLiteral("歯医者"), 46001);
const QByteArray kMeeting = R(QStringLiteral("会議"), 46002, 2);
const QByteArray kShoppingRenamed = R(QStringLiteral("買い物リスト"), 46000, 5, 0, QStringLiteral("牛乳"));
const QByteArray kShoppingUrgent = R(QStringLiteral("買い物"), 46000, 1, 0, QStringLiteral("牛乳"));
const QByteArray kShoppingRenamedUrgent = R(QStringLiteral("買い物リスト"), 46000, 1, 0, QStringLiteral("牛乳"));
const QByteArray kShoppingOtherName = R(QStringLiteral("食料品"), 46000, 5, 0, QStringLiteral("牛乳"));
const QByteArray kMeetingMoved = R(QStringLiteral("会議"), 46010, 2);

// Orders whole records by their raw bytes, which depends neither on the side a record came from
// nor on its text being readable. Expected results use it wherever the merge has to pick an order
// that both computers reach alike.
Records Sorted(Records records) {
  std::sort(records.begin(), records.end());
  return records;
}

// The number goes into both title and due date, so entry 3 is due 46003. Two prefixes over the
// same range share their due dates and differ in the title alone.
Records Numbered(const QString& prefix, int from, int count) {
  Records records;
  for (int i = from; i < from + count; ++i) records << R(prefix + QString::number(i), 46000 + i);
  return records;
}

}  // namespace

// Qt Test runs a slot once for each row that the function of the same name ending in _data adds;
// the other slots run once.
class TestMerge : public QObject {
  Q_OBJECT

 private slots:
  void merge_data();
  void merge();
  void distance();
  void cutShortHead_readAsZeroFilled_data();
  void cutShortHead_readAsZeroFilled();
  void nearestBase_sameAsEachBaseTried();
};

void TestMerge::merge_data() {
  QTest::addColumn<Records>("base");
  QTest::addColumn<Records>("ours");
  QTest::addColumn<Records>("theirs");
  // Holds every record expected to survive, including those past the 101 a file has room for;
  // merge() splits the list there.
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
  // A deletion loses to a change: the renamed entry stays, and it counts once as restored.
  QTest::newRow("erased there, changed here: kept changed")
      << ab << Records{kShoppingRenamed, kDentist} << Records{kDentist} << Records{kShoppingRenamed, kDentist} << 0 << 1
      << 0;
  QTest::newRow("erased on both sides") << (ab + Records{kMeeting}) << Records{kShopping, kMeeting}
                                        << Records{kShopping, kMeeting} << Records{kShopping, kMeeting} << 0 << 0 << 0;
  // The dentist entry is the same in base and theirs, so its removal here stands, while the
  // meeting's move from 46002 to 46010 is taken from there.
  QTest::newRow("erased here, another entry changed there")
      << (ab + Records{kMeeting}) << Records{kShopping, kMeeting} << Records{kShopping, kDentist, kMeetingMoved}
      << Records{kShopping, kMeetingMoved} << 0 << 0 << 0;
  QTest::newRow("one entry, other fields changed on each side: merged field by field")
      << ab << Records{kShoppingRenamed, kDentist} << Records{kShoppingUrgent, kDentist}
      << Records{kShoppingRenamedUrgent, kDentist} << 0 << 0 << 0;
  // Both titles differ from the base and from each other, so neither can win. The two records take
  // the place of the old one in byte order, ahead of the dentist entry, and count as one entry
  // kept twice.
  QTest::newRow("one field changed differently on each side: both kept, side by side")
      << ab << Records{kShoppingRenamed, kDentist} << Records{kShoppingOtherName, kDentist}
      << (Sorted({kShoppingRenamed, kShoppingOtherName}) + Records{kDentist}) << 1 << 0 << 0;
  // The new entries follow the shared one in byte order, not ours first; otherwise the mirrored
  // merge would write other bytes. The meeting, identical on both sides, appears once.
  QTest::newRow("added on both sides: all kept, one added on both once, in an order of their own")
      << Records{kShopping} << Records{kShopping, kDentist, kMeeting} << Records{kShopping, kMeeting, Undecodable()}
      << (Records{kShopping} + Sorted({kDentist, kMeeting, Undecodable()})) << 0 << 0 << 0;
  QTest::newRow("undecodable bytes kept byte for byte")
      << Records{Undecodable()} << Records{Undecodable(), kShopping} << Records{Undecodable(1)}
      << Records{Undecodable(1), kShopping} << 0 << 0 << 0;
  QTest::newRow("nothing shared: every entry of both kept")
      << Records{} << Records{kShopping, kDentist} << Records{kDentist, kMeeting}
      << Sorted({kShopping, kDentist, kMeeting}) << 0 << 0 << 0;
  // 99 entries in all. Two more from each side make 103, so 101 fit and the last 2 in byte order
  // are set aside.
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
  const Records kept = merged.mid(0, 101);
  QCOMPARE(result.bytes, fixture::File(kept));
  QCOMPARE(Records(result.setAside), merged.mid(101));
  QCOMPARE(int(result.setAside.size()), setAside);
  QCOMPARE(result.keptBoth, keptBoth);
  QCOMPARE(result.restored, restored);
  // The other computer, merging our version into its own, writes the same bytes.
  const MergeResult mirrored = MergeTodo(fixture::File(base), fixture::File(theirs), fixture::File(ours));
  // With the sides swapped, the bytes and the set-aside records must match exactly; if they did
  // not, two computers merging the same versions would end up with different files.
  QCOMPARE(mirrored.bytes, result.bytes);
  QCOMPARE(mirrored.setAside, result.setAside);
}

void TestMerge::distance() {
  const QByteArray both = fixture::File({kShopping, kDentist});
  QCOMPARE(EntryDistance(both, both), 0);
  // Nearer: one entry changed; then every entry changed; then one entry missing; then none shared.
  const int changedOne = EntryDistance(both, fixture::File({kShoppingRenamed, kDentist}));
  const int changedAll = EntryDistance(both, fixture::File({kShoppingRenamed, R(QStringLiteral("歯医者"), 46005)}));
  const int missingOne = EntryDistance(both, fixture::File({kShopping}));
  // An empty byte array stands for a file without entries.
  const int noneShared = EntryDistance({}, both);
  // Just the order of the distances is checked, so their values may change as long as a missing
  // entry still outweighs two changed ones.
  QVERIFY(0 < changedOne && changedOne < changedAll && changedAll < missingOne && missingOne < noneShared);
}

void TestMerge::cutShortHead_readAsZeroFilled_data() {
  QTest::addColumn<int>("length");
  QTest::newRow("nothing") << 0;
  QTest::newRow("at a record's end") << 300;
  // Records are 300 bytes long, so this cut leaves the first one whole and ten bytes of the
  // second.
  QTest::newRow("in a record's heading") << 310;
  QTest::newRow("in a record's due date") << 300 + 290;
  QTest::newRow("one byte short") << 101 * 300 - 1;
}

// A file still being written, or cut short, counts as its bytes followed by zero bytes,
// whichever of the three it is.
void TestMerge::cutShortHead_readAsZeroFilled() {
  QFETCH(int, length);
  const QByteArray full = fixture::File({kShopping, kDentist, kMeeting});
  const QByteArray cut = full.left(length);
  QByteArray filled = cut;
  filled.append(QByteArray(full.size() - cut.size(), '\0'));
  const QByteArray other = fixture::File({kShoppingRenamed, kDentist});
  const QByteArray base = fixture::File({kShopping});
  // Each tuple puts the cut file in one role (base, ours, theirs) and its zero-filled twin in the
  // same role, with the other two inputs unchanged.
  for (const auto& [b, o, t, bFilled, oFilled, tFilled] :
       {std::tuple{cut, other, base, filled, other, base}, std::tuple{base, cut, other, base, filled, other},
        std::tuple{base, other, cut, base, other, filled}}) {
    const MergeResult fromCut = MergeTodo(b, o, t), fromFilled = MergeTodo(bFilled, oFilled, tFilled);
    QCOMPARE(fromCut.bytes, fromFilled.bytes);
    // The merged file has full length even when an input was short.
    QCOMPARE(fromCut.bytes.size(), full.size());
    QCOMPARE(fromCut.restored, fromFilled.restored);
    QCOMPARE(MergeLoss(o, t, fromCut), MergeLoss(oFilled, tFilled, fromFilled));
  }
  QCOMPARE(EntryDistance(cut, other), EntryDistance(filled, other));
}

// The choice made in one pass gives what trying each base in turn gives: nearest theirs,
// then fewest entries lost, then the newest. Every pair of sides from a handful of versions,
// on every run of up to three of them as the bases.
void TestMerge::nearestBase_sameAsEachBaseTried() {
  // The same versions serve as sides and as bases, so the runs include a base equal to one side,
  // equal sides and an empty file.
  const QList<QByteArray> versions = {
      fixture::File({}),
      fixture::File({kShopping, kDentist}),
      fixture::File({kShoppingRenamed, kDentist}),
      fixture::File({kShopping, kDentist, kMeeting}),
      fixture::File({kShoppingOtherName, kMeetingMoved}),
      fixture::File({kDentist, Undecodable()}),
      fixture::File({kShoppingUrgent, kDentist, kMeeting, Undecodable(1)}),
  };
  auto eachTried = [](const QList<QByteArray>& bases, const QByteArray& ours, const QByteArray& theirs) {
    int bestDistance = -1, bestLoss = 0;
    MergeResult best;
    // Bases are listed oldest first. Walking back from the end means the newest is tried first and
    // keeps its place in a full tie.
    for (qsizetype k = bases.size(); k-- > 0;) {
      const int distance = EntryDistance(bases[k], theirs);
      // A farther base cannot win whatever its loss, so it is not merged at all.
      if (bestDistance >= 0 && distance > bestDistance) continue;
      MergeResult candidate = MergeTodo(bases[k], ours, theirs);
      const int loss = MergeLoss(ours, theirs, candidate);
      // Loss decides only between equal distances. With distances 2, 2 and losses 1, 0 the second
      // one tried wins; with losses 1, 1 the first stays. A strictly nearer base wins even with a
      // greater loss.
      if (bestDistance < 0 || distance < bestDistance || loss < bestLoss) {
        bestDistance = distance;
        bestLoss = loss;
        best = candidate;
      }
    }
    // Without any base the two sides are merged against an empty file.
    return bestDistance < 0 ? MergeTodo({}, ours, theirs) : best;
  };
  for (const QByteArray& ours : versions)
    for (const QByteArray& theirs : versions)
      for (qsizetype from = 0; from <= versions.size(); ++from)
        for (qsizetype length = 0; length <= 3 && from + length <= versions.size(); ++length) {
          // Lengths start at 0, so the case without a base is tried for every pair too.
          const QList<QByteArray> bases = versions.mid(from, length);
          const MergeResult expected = eachTried(bases, ours, theirs), got = MergeOnNearestBase(bases, ours, theirs);
          // The merges are compared, not the base chosen, so two bases that lead to the same
          // result count as equal.
          QCOMPARE(got.bytes, expected.bytes);
          QCOMPARE(got.setAside, expected.setAside);
          QCOMPARE(got.keptBoth, expected.keptBoth);
          QCOMPARE(got.restored, expected.restored);
          QCOMPARE(got.addedFromTheirs, expected.addedFromTheirs);
        }
}

QTEST_GUILESS_MAIN(TestMerge)
#include "tst_merge.moc"
