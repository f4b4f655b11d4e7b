// Where a message box appears: on the middle of the screen before the main window
// shows, centred on the main window afterwards. A real box on the offscreen platform.

#include "messages.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>

using namespace kirimo;

class TestMessages : public QObject {
  Q_OBJECT

 private slots:
  void place_data();
  void place();
};

void TestMessages::place_data() {
  QTest::addColumn<int>("owner");  // 0 none, 1 a window not shown yet, 2 a shown window
  QTest::newRow("no window: the screen's middle") << 0;
  QTest::newRow("a window not yet shown: the screen's middle") << 1;
  QTest::newRow("a shown window: its middle") << 2;
}

void TestMessages::place() {
  QFETCH(int, owner);
  QWidget window;
  window.resize(218, 245);
  window.move(600, 300);
  if (owner == 2) {
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
  }
  QRect shown;
  QString text;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    shown = box->geometry();
    text = box->text();
    box->accept();
  });
  ShowMessage(owner ? &window : nullptr, QStringLiteral("「todo.dat」を読み込めませんでした。"));
  QCOMPARE(text, QStringLiteral("「todo.dat」を読み込めませんでした。"));
  const QPoint expected =
      owner == 2 ? window.frameGeometry().center() : QApplication::primaryScreen()->availableGeometry().center();
  // Centred to the pixel, give or take the rounding of odd sizes.
  QVERIFY2(
      (shown.center() - expected).manhattanLength() <= 4,
      qPrintable(QString("box at %1,%2 %3x%4").arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())));
}

QTEST_MAIN(TestMessages)
#include "tst_messages.moc"
