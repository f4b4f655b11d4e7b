// The arithmetic of window positions, linked without Qt's GUI: rounding and clamping of
// captured edges, and the correction of places off every screen. Placing and capturing
// a real window is tst_placewindow.cpp.

#include "placemath.h"

#include <QTest>
#include <cmath>
#include <limits>

using namespace kirimo;

// Pins three pure functions by tables of literal values: RoundHalfEven, ToTwipField, which rounds
// the same way and then clamps to −32,768 … 32,767, and VisiblePlace, which moves a window's frame
// only when too little of it is on the screens. Each _data slot fills the rows on which its
// namesake then runs one comparison. The rows sit on both sides of the limits, so a changed tie or
// threshold shows up as a single failing row.
class TestPlacement : public QObject {
  Q_OBJECT

 private slots:
  void roundHalfEven_data();
  void roundHalfEven();
  void toTwipField_roundsAndClamps_data();
  void toTwipField_roundsAndClamps();
  void visiblePlace_data();
  void visiblePlace();
};

void TestPlacement::roundHalfEven_data() {
  QTest::addColumn<double>("value");
  QTest::addColumn<double>("expected");
  QTest::newRow("1,234.5 to the even 1,234") << 1234.5 << 1234.0;
  QTest::newRow("1,235.5 to the even 1,236") << 1235.5 << 1236.0;
  QTest::newRow("just above a half goes up") << 1234.5000001 << 1235.0;
  QTest::newRow("just below a half goes down") << 1235.4999999 << 1235.0;
  QTest::newRow("0.5 to 0") << 0.5 << 0.0;
  QTest::newRow("-0.5 to 0") << -0.5 << 0.0;
  QTest::newRow("-1.5 to -2") << -1.5 << -2.0;
  QTest::newRow("-2.5 to -2") << -2.5 << -2.0;
  QTest::newRow("-2.6 to -3") << -2.6 << -3.0;
  QTest::newRow("whole numbers stay") << 600.0 << 600.0;
  // Adding 0.5 to this value gives exactly 1.0 in double arithmetic, so rounding by floor(value +
  // 0.5) would wrongly yield 1.
  QTest::newRow("largest double below one half") << 0.49999999999999994 << 0.0;
}

void TestPlacement::roundHalfEven() {
  QFETCH(double, value);
  QFETCH(double, expected);
  QCOMPARE(RoundHalfEven(value), expected);
}

void TestPlacement::toTwipField_roundsAndClamps_data() {
  QTest::addColumn<double>("twips");
  QTest::addColumn<int>("expected");
  const double inf = std::numeric_limits<double>::infinity();
  QTest::newRow("1,234.5 → 1,234") << 1234.5 << 1234;
  QTest::newRow("1,235.5 → 1,236") << 1235.5 << 1236;
  QTest::newRow("negative half to even") << -1234.5 << -1234;
  QTest::newRow("the largest field") << 32767.0 << 32767;
  // Rounding comes before clamping: the tie goes to the even 32,768, one past the largest field.
  QTest::newRow("32,767.5 rounds to 32,768: clamped") << 32767.5 << 32767;
  // 2,300 · 15 = 34,500. Kept to 16 bits it would wrap to 34,500 − 65,536 = −31,036, a place far
  // to the left.
  QTest::newRow("2,300 pixels right: clamped, not wrapped") << 34500.0 << 32767;
  QTest::newRow("the smallest field") << -32768.0 << -32768;
  QTest::newRow("-32,768.5 rounds to the even -32,768") << -32768.5 << -32768;
  QTest::newRow("2,300 pixels left: clamped, not wrapped") << -34500.0 << -32768;
  // Neither this value nor the infinities fit an integer, and converting such a double is
  // undefined in C++, so the clamp has to happen while the value is still a double.
  QTest::newRow("far beyond") << 1e300 << 32767;
  QTest::newRow("+infinity") << inf << 32767;
  QTest::newRow("-infinity") << -inf << -32768;
  // NaN compares false with both limits, so a plain clamp would let it through; it needs a result
  // of its own, 0.
  QTest::newRow("not a number") << std::nan("") << 0;
}

void TestPlacement::toTwipField_roundsAndClamps() {
  QFETCH(double, twips);
  QFETCH(int, expected);
  QCOMPARE(int(ToTwipField(twips)), expected);
}

void TestPlacement::visiblePlace_data() {
  QTest::addColumn<QRect>("frame");
  QTest::addColumn<QList<QRect>>("screens");
  QTest::addColumn<QPoint>("expected");
  const QRect hd(0, 0, 1920, 1080);
  const QRect right(1920, 0, 1280, 1024);     // a second monitor to the right
  const QRect left(-1280, -200, 1280, 1024);  // one to the left, a little higher
  const QList<QRect> one{hd}, two{hd, right};
  QTest::newRow("inside: exactly where it was") << QRect(40, 32, 220, 266) << one << QPoint(40, 32);
  QTest::newRow("the top-left corner") << QRect(0, 0, 220, 266) << one << QPoint(0, 0);
  // Exactly half is enough: 1920 − 1810 = 110 of 220 columns are visible. One pixel further, in
  // the next row, 109 are, and the frame is moved to 1920 − 220 = 1700.
  QTest::newRow("half off the right edge: kept") << QRect(1810, 100, 220, 266) << one << QPoint(1810, 100);
  QTest::newRow("mostly off the right edge: pulled in") << QRect(1811, 100, 220, 266) << one << QPoint(1700, 100);
  QTest::newRow("mostly above the top: pulled down") << QRect(500, -200, 220, 266) << one << QPoint(500, 0);
  QTest::newRow("wholly off at the bottom left") << QRect(-3000, 5000, 220, 266) << one << QPoint(0, 814);
  // Neither screen holds the whole frame: 120 columns lie on the first and 100 on the second,
  // which together show all of it.
  QTest::newRow("across two monitors: kept") << QRect(1800, 300, 220, 266) << two << QPoint(1800, 300);
  QTest::newRow("on the right monitor: kept") << QRect(3000, 700, 200, 300) << two << QPoint(3000, 700);
  QTest::newRow("right monitor removed: onto the one left") << QRect(3000, 700, 200, 300) << one << QPoint(1720, 700);
  // The nearest screen takes the frame, against its far corner: 3200 − 200 = 3000 and 1024 − 300 =
  // 724.
  QTest::newRow("beyond the right monitor: onto it, not the first")
      << QRect(3500, 900, 200, 300) << two << QPoint(3000, 724);
  // The frame starts 10 right of and 20 below the first screen, but 76 below the second, so the
  // first one takes it although the second lies straight above.
  QTest::newRow("below the shorter right monitor, nearer the first one")
      << QRect(1930, 1100, 200, 300) << two << QPoint(1720, 780);
  QTest::newRow("a monitor left of the origin: kept")
      << QRect(-1000, -150, 220, 266) << QList<QRect>{left, hd} << QPoint(-1000, -150);
  QTest::newRow("above the left monitor: onto it")
      << QRect(-1000, -900, 220, 266) << QList<QRect>{left, hd} << QPoint(-1000, -200);
  QTest::newRow("behind the taskbar of the available area")
      << QRect(100, 1000, 220, 266) << QList<QRect>{QRect(0, 0, 1920, 1040)} << QPoint(100, 774);
  // Aligning the right and bottom edges would give −200, −200; the top-left corner takes
  // precedence, so the result stays at 0, 0.
  QTest::newRow("larger than the screen: its corner on it")
      << QRect(900, 700, 1000, 800) << QList<QRect>{QRect(0, 0, 800, 600)} << QPoint(0, 0);
  // What two screens share counts once: mirrored screens hold no more of a window than one.
  QTest::newRow("mostly off two mirrored screens: pulled in")
      << QRect(1811, 100, 220, 266) << QList<QRect>{hd, hd} << QPoint(1700, 100);
  // The screens show 90 and 110 columns, and the 90 are part of the 110. The union is 110 of 220,
  // just enough to stay.
  QTest::newRow("half on two overlapping screens: kept")
      << QRect(1810, 100, 220, 266) << QList<QRect>{QRect(0, 0, 1900, 1080), QRect(1000, 0, 920, 1080)}
      << QPoint(1810, 100);
  QTest::newRow("no screen known: unchanged") << QRect(9000, 9000, 220, 266) << QList<QRect>{} << QPoint(9000, 9000);
}

void TestPlacement::visiblePlace() {
  QFETCH(QRect, frame);
  QFETCH(QList<QRect>, screens);
  QFETCH(QPoint, expected);
  QCOMPARE(VisiblePlace(frame, screens), expected);
}

// No application object is created, as the functions under test work on plain numbers and
// rectangles.
QTEST_APPLESS_MAIN(TestPlacement)
#include "tst_placement.moc"
