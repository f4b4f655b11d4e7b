// Dense screens, on the offscreen platform at scale factor 2 (QT_SCALE_FACTOR=2, set by
// ctest): the program icon has a drawn picture for every size a window asks for, the
// main window renders at twice its pixels with its controls in proportion, and window
// positions stay in twips of the logical screen (15 twips a logical pixel).

#include "appicon.h"
#include "fixtures.h"
#include "mainwindow.h"
#include "placement.h"
#include "todo.h"
#include "twips.h"

#include <QListView>
#include <QPixmap>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

using namespace kirimo;

namespace {
// The colours of icons/make_icons.py; a picture scaled from another size would show
// blended colours or half-transparent edges.
const QSet<QRgb> kPalette = {
    0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080, 0xFF008080, 0xFFC0C0C0,
    0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00, 0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF,
};

// The first pixel whose colour is not one of the drawing's, as "x,y #argb"; empty if none.
QString StrayPixel(const QImage& image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (qAlpha(p) != 0 && !kPalette.contains(p))
        return QStringLiteral("%1,%2 #%3").arg(x).arg(y).arg(p, 8, 16, QLatin1Char('0'));
    }
  return {};
}

// The colour at a point of the 32-grid the icon is described on.
QRgb At(const QImage& image, double gx, double gy) {
  return image.pixel(int(gx * image.width() / 32), int(gy * image.height() / 32));
}
}  // namespace

class TestHighDpi : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();

  void appIcon_pictureOfEachSize_data();
  void appIcon_pictureOfEachSize();
  void appIcon_sharpAtScale2_data();
  void appIcon_sharpAtScale2();

  void mainWindow_twiceThePixels();
  void placement_logicalTwips_data();
  void placement_logicalTwips();
};

void TestHighDpi::initTestCase() { QCOMPARE(qgetenv("QT_SCALE_FACTOR"), QByteArray("2")); }

void TestHighDpi::appIcon_pictureOfEachSize_data() {
  QTest::addColumn<int>("size");
  for (int size : kAppIconSizes) QTest::addRow("%dx%d", size, size) << size;
}

// Each size is its own rendering of the same drawing: exact size, palette colours only,
// and the tick, the binding, the paper, a ruled line, the outline, the shadow and the
// transparent corner where the drawing puts them.
void TestHighDpi::appIcon_pictureOfEachSize() {
  QFETCH(int, size);
  const QIcon icon = AppIcon();
  QVERIFY(icon.availableSizes().contains(QSize(size, size)));
  const QImage image = icon.pixmap(QSize(size, size), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
  QCOMPARE(image.size(), QSize(size, size));
  QCOMPARE(StrayPixel(image), QString());
  QCOMPARE(At(image, 14, 24), QRgb(0xFF008000));    // tick
  QCOMPARE(At(image, 16, 6), QRgb(0xFFFF0000));     // binding
  QCOMPARE(At(image, 8, 10), QRgb(0xFFFFFFFF));     // paper
  QCOMPARE(At(image, 10, 13.5), QRgb(0xFF00FFFF));  // ruled line
  QCOMPARE(At(image, 5.5, 16), QRgb(0xFF000000));   // outline
  QCOMPARE(At(image, 27.5, 20), QRgb(0xFF808080));  // shadow
  QCOMPARE(qAlpha(At(image, 1, 1)), 0);             // outside the pad
}

void TestHighDpi::appIcon_sharpAtScale2_data() {
  QTest::addColumn<bool>("dialog");
  QTest::addColumn<int>("logical");
  QTest::newRow("title bar 16") << false << 16;
  QTest::newRow("task switcher 32") << false << 32;
  QTest::newRow("launcher 48") << false << 48;
  QTest::newRow("large 64") << false << 64;
  QTest::newRow("dialog: title bar 16") << true << 16;
  QTest::newRow("dialog: task switcher 32") << true << 32;
}

// A window at scale 2 asks for twice the pixels: it gets a drawn picture of that size,
// not a smaller one stretched. A dialog's icon holds no picture past what it needs there,
// since every picture is sent again each time a dialog is made.
void TestHighDpi::appIcon_sharpAtScale2() {
  QFETCH(bool, dialog);
  QFETCH(int, logical);
  const QIcon icon = dialog ? DialogIcon() : AppIcon();
  if (dialog)
    for (const QSize& size : icon.availableSizes())
      QVERIFY2(size.width() <= 64, "a dialog's icon of more than 64 pixels");
  const QPixmap pixmap = icon.pixmap(QSize(logical, logical), 2.0);
  QCOMPARE(pixmap.size(), QSize(2 * logical, 2 * logical));
  QCOMPARE(pixmap.devicePixelRatio(), 2.0);
  QCOMPARE(StrayPixel(pixmap.toImage().convertToFormat(QImage::Format_ARGB32)), QString());
}

void TestHighDpi::mainWindow_twiceThePixels() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  // A row of a full-width title (32 characters, trailing spaces included).
  QVERIFY(fixture::Write(dir.filePath("todo.dat"),
                         fixture::File({fixture::Record(QStringLiteral("請求書を送る"), 46000, 5, 1)})));
  TodoTable table;
  IniData ini;
  MainWindow form(table, ini, dir.path(), fixture::FixedClock(QDate(2025, 12, 9)));
  form.Load();
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QCOMPARE(form.windowHandle()->devicePixelRatio(), 2.0);
  // Sizes stay in logical pixels (twips / 15) ...
  QCOMPARE(form.size(), TwipsSize(3270, 3675));
  QCOMPARE(form.List()->geometry(), TwipsRect(120, 120, 3015, 3300));
  // ... and the window draws at twice as many pixels, the list in proportion.
  QCOMPARE(form.grab().size(), 2 * TwipsSize(3270, 3675));
  QCOMPARE(form.List()->grab().size(), 2 * TwipsSize(3015, 3300));
  // The title's row is clipped, with no horizontal scroll bar under the rows and no ellipsis.
  QCoreApplication::processEvents();
  QVERIFY(!form.List()->horizontalScrollBar()->isVisible());
  QCOMPARE(form.List()->textElideMode(), Qt::ElideNone);
  form.close();
}

void TestHighDpi::placement_logicalTwips_data() {
  QTest::addColumn<int>("left");
  QTest::addColumn<int>("top");
  QTest::newRow("top-left corner") << 0 << 0;
  QTest::newRow("100, 200 logical pixels") << 1500 << 3000;
  QTest::newRow("odd pixels 37, 11") << 555 << 165;
}

// Twips count logical pixels whatever the scale: 1500 twips is 100 logical pixels (200
// on the device) and reads back as 1500, never as 3000 or 750.
void TestHighDpi::placement_logicalTwips() {
  QFETCH(int, left);
  QFETCH(int, top);
  QWidget window;
  window.resize(100, 80);
  PlaceWindow(&window, qint16(left), qint16(top));
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QCOMPARE(window.windowHandle()->devicePixelRatio(), 2.0);
  QCOMPARE(window.pos(), QPoint(left / kTwipsPerPixel, top / kTwipsPerPixel));
  qint16 gotLeft = -1, gotTop = -1;
  CaptureWindow(&window, &gotLeft, &gotTop);
  QCOMPARE(int(gotLeft), left);
  QCOMPARE(int(gotTop), top);
}

QTEST_MAIN(TestHighDpi)
#include "tst_highdpi.moc"
