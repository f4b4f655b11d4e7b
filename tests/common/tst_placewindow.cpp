// Placing and capturing a real window on the offscreen platform, and the one conversion
// between twips and pixels that both take.

#include "placemath.h"
#include "placement.h"
#include "twips.h"

#include <QTest>
#include <QWidget>

using namespace kirimo;

class TestPlaceWindow : public QObject {
  Q_OBJECT

 private slots:
  void twipsToPixels_data();
  void twipsToPixels();
  void placeAndCapture_data();
  void placeAndCapture();
  void capture_clampsFarEdges_data();
  void capture_clampsFarEdges();
};

void TestPlaceWindow::twipsToPixels_data() {
  // Both directions of the one conversion: twips to the pixels a window is put at, and
  // those pixels back to the settings field a capture stores.
  QTest::addColumn<double>("twips");
  QTest::addColumn<int>("pixels");
  QTest::addColumn<int>("field");  // what capturing a window at `pixels` stores
  QTest::newRow("600 → 40 → 600") << 600.0 << 40 << 600;
  QTest::newRow("7 → 0 (0.47)") << 7.0 << 0 << 0;
  QTest::newRow("8 → 1 (0.53)") << 8.0 << 1 << 15;
  QTest::newRow("-7 → 0") << -7.0 << 0 << 0;
  QTest::newRow("-8 → -1, not towards zero") << -8.0 << -1 << -15;
  QTest::newRow("-1,500 → -100") << -1500.0 << -100 << -1500;
  QTest::newRow("half a pixel: 7.5 → 1") << 7.5 << 1 << 15;
  QTest::newRow("2.5 pixels go up, not to the even 2") << 37.5 << 3 << 45;
  QTest::newRow("-2.5 pixels go away from zero") << -37.5 << -3 << -45;
  QTest::newRow("32,767 → 2,184 → 32,760") << 32767.0 << 2184 << 32760;
  QTest::newRow("-32,768 → -2,185, clamped back") << -32768.0 << -2185 << -32768;
}

void TestPlaceWindow::twipsToPixels() {
  QFETCH(double, twips);
  QFETCH(int, pixels);
  QFETCH(int, field);
  QCOMPARE(TwipsToPixels(twips), pixels);
  QCOMPARE(int(ToTwipField(PixelsToTwips(pixels))), field);
}

// Placed before and after it is shown, the window's outer frame is where the twips say,
// and captured again it gives back the twips (whole pixels) or the nearest whole pixel.
void TestPlaceWindow::placeAndCapture_data() {
  QTest::addColumn<int>("left");
  QTest::addColumn<int>("top");
  QTest::addColumn<bool>("shown");
  QTest::addColumn<QPoint>("frame");
  QTest::addColumn<QPoint>("captured");
  QTest::newRow("600, 480 before showing") << 600 << 480 << false << QPoint(40, 32) << QPoint(600, 480);
  QTest::newRow("600, 480 when shown") << 600 << 480 << true << QPoint(40, 32) << QPoint(600, 480);
  QTest::newRow("0, 0") << 0 << 0 << true << QPoint(0, 0) << QPoint(0, 0);
  QTest::newRow("a little left of the screen") << -150 << 300 << true << QPoint(-10, 20) << QPoint(-150, 300);
  QTest::newRow("between pixels: the nearest") << 1234 << 5678 << false << QPoint(82, 379) << QPoint(1230, 5685);
}

void TestPlaceWindow::placeAndCapture() {
  QFETCH(int, left);
  QFETCH(int, top);
  QFETCH(bool, shown);
  QFETCH(QPoint, frame);
  QFETCH(QPoint, captured);
  QWidget window;
  window.setFixedSize(218, 245);
  if (shown) {
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
  }
  PlaceWindow(&window, qint16(left), qint16(top));
  QTRY_COMPARE(window.frameGeometry().topLeft(), frame);
  if (!shown) {
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.frameGeometry().topLeft(), frame);
  }
  qint16 l = 1, t = 1;
  CaptureWindow(&window, &l, &t);
  QCOMPARE(QPoint(l, t), captured);
}

void TestPlaceWindow::capture_clampsFarEdges_data() {
  QTest::addColumn<QPoint>("pixels");
  QTest::addColumn<QPoint>("captured");
  QTest::newRow("2,300 pixels right and down") << QPoint(2300, 2300) << QPoint(32767, 32767);
  QTest::newRow("2,300 pixels left and up") << QPoint(-2300, -2300) << QPoint(-32768, -32768);
  QTest::newRow("the last pixel that fits") << QPoint(2184, -2184) << QPoint(32760, -32760);
}

// A window moved far out (large or many screens) is stored at the edge of the range.
void TestPlaceWindow::capture_clampsFarEdges() {
  QFETCH(QPoint, pixels);
  QFETCH(QPoint, captured);
  QWidget window;
  window.setFixedSize(218, 245);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  window.move(pixels);
  QTRY_COMPARE(window.frameGeometry().topLeft(), pixels);
  qint16 l = 0, t = 0;
  CaptureWindow(&window, &l, &t);
  QCOMPARE(QPoint(l, t), captured);
}

QTEST_MAIN(TestPlaceWindow)
#include "tst_placewindow.moc"
