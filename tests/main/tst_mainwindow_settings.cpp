// The main window and "ini.dat" on the offscreen platform: the place it opens at, what it
// writes back, and always-on-top through a double-click on the strip around the list.

#include "fixtures.h"
#include "mainwindow.h"
#include "messages.h"
#include "settings.h"
#include "todo.h"

#include <QGuiApplication>
#include <QListView>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

using namespace kirimo;

namespace {
const QDate kToday(2025, 12, 9);

// Main window 600, 480 twips; entry dialog 240, 0; on top (−1).
const QByteArray kImage = QByteArray::fromHex("5802F000E0010000FFFF");

QByteArray WithOnTop(qint16 onTop) {
  QByteArray bytes = kImage;
  bytes[8] = char(quint16(onTop) & 0xFF);
  bytes[9] = char(quint16(onTop) >> 8);
  return bytes;
}

bool StaysOnTop(const QWidget& w) {
  const bool widget = w.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
  if (w.windowHandle() && w.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint) != widget) {
    qWarning("the widget's and the window's stays-on-top flags disagree");
    return !widget;
  }
  return widget;
}
}  // namespace

class TestMainWindowSettings : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void firstRun_topLeftAndBothFilesWritten();
  void run_neverOpeningTheEntryDialog_writesBackWhatItRead();
  void load_placesTheFrame();
  void load_placeOffEveryScreen_isMovedOnto();
  void load_placeOffEveryScreen_movedByTheUser_isSaved();
  void close_takesTheWindowsPlace();
  void load_onTopAppliedBeforeShown_data();
  void load_onTopAppliedBeforeShown();
  void toggle_data();
  void toggle();
  void toggle_onlyTheStripAndTheLeftButton();

 private:
  QTemporaryDir dir_;
  QString todoPath_, iniPath_;
  TodoTable table_;
  IniData ini_;
  QStringList messages_;
};

void TestMainWindowSettings::init() {
  QVERIFY(dir_.isValid());
  todoPath_ = dir_.filePath("todo.dat");
  iniPath_ = dir_.filePath("ini.dat");
  QFile::remove(todoPath_);
  QFile::remove(iniPath_);
  table_ = TodoTable();
  ini_ = IniData();
  messages_.clear();
  SetMessageHook([this](const QString& text) { messages_ << text; });
}

void TestMainWindowSettings::cleanup() {
  SetMessageHook({});
  QVERIFY(messages_.isEmpty());  // nothing about the settings is ever shown
  QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

void TestMainWindowSettings::firstRun_topLeftAndBothFilesWritten() {
  MainWindow form(table_, ini_, dir_.path(), fixture::FixedClock(kToday));
  form.Load();
  QCOMPARE(QFileInfo(iniPath_).size(), 0);  // created empty at load
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QCOMPARE(form.frameGeometry().topLeft(), QPoint(0, 0));
  QVERIFY(!StaysOnTop(form));
  form.close();
  QCOMPARE(fixture::Read(iniPath_), QByteArray(10, '\0'));
  QCOMPARE(QFileInfo(todoPath_).size(), 30300);
}

void TestMainWindowSettings::run_neverOpeningTheEntryDialog_writesBackWhatItRead() {
  // The entry dialog's place was never refreshed, so it goes back as read; so do the
  // main window's and the bytes past offset 10.
  const QByteArray file = kImage + QByteArray("\x01\x02tail", 6);
  QVERIFY(fixture::Write(iniPath_, file));
  {
    MainWindow form(table_, ini_, dir_.path(), fixture::FixedClock(kToday));
    form.Load();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.close();
  }
  QCOMPARE(fixture::Read(iniPath_).toHex(), file.toHex());
}

void TestMainWindowSettings::load_placesTheFrame() {
  QVERIFY(fixture::Write(iniPath_, kImage));
  MainWindow form(table_, ini_, dir_.path(), fixture::FixedClock(kToday));
  form.Load();
  QCOMPARE(ini_.EntryLeft, qint16(240));
  QCOMPARE(ini_.EntryTop, qint16(0));
  QCOMPARE(form.pos(), QPoint(40, 32));
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QCOMPARE(form.frameGeometry().topLeft(), QPoint(40, 32));
  form.Unload();
}

void TestMainWindowSettings::load_placeOffEveryScreen_isMovedOnto() {
  // 32,767 twips is 2,184 pixels: right of and below the offscreen screen.
  QVERIFY(fixture::Write(iniPath_, QByteArray::fromHex("FF7F0000FF7F00000000")));
  MainWindow form(table_, ini_, dir_.path(), fixture::FixedClock(kToday));
  form.Load();
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  QVERIFY2(screen.contains(form.frameGeometry()),
           qPrintable(QStringLiteral("frame at %1, %2").arg(form.frameGeometry().x()).arg(form.frameGeometry().y())));
  form.close();
  // Not written back: that place belongs to a larger screen, maybe another computer's.
  QCOMPARE(fixture::Read(iniPath_), QByteArray::fromHex("FF7F0000FF7F00000000"));
}

void TestMainWindowSettings::load_placeOffEveryScreen_movedByTheUser_isSaved() {
  QVERIFY(fixture::Write(iniPath_, QByteArray::fromHex("FF7F0000FF7F00000000")));
  MainWindow form(table_, ini_, dir_.path(), fixture::FixedClock(kToday));
  form.Load();
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  form.move(form.pos() + QPoint(30, 20));
  QTRY_VERIFY(form.frameGeometry().topLeft() != QPoint());
  const QPoint place = form.frameGeometry().topLeft();
  form.close();
  const IniData saved = DecodeIni(fixture::Read(iniPath_));
  QCOMPARE(QPoint(saved.MainLeft, saved.MainTop), place * 15);
}

void TestMainWindowSettings::close_takesTheWindowsPlace() {
  QVERIFY(fixture::Write(iniPath_, kImage));
  MainWindow form(table_, ini_, dir_.path(), fixture::FixedClock(kToday));
  form.Load();
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  form.move(2300, -7);  // as far as a large desktop lets the user drag it
  QTRY_COMPARE(form.frameGeometry().topLeft(), QPoint(2300, -7));
  form.close();
  // 34,500 twips does not fit: clamped to the largest field, not wrapped around.
  QCOMPARE(fixture::Read(iniPath_).toHex(), QByteArray::fromHex("FF7FF00097FF0000FFFF").toHex());
}

void TestMainWindowSettings::load_onTopAppliedBeforeShown_data() {
  QTest::addColumn<qint16>("onTop");
  QTest::addColumn<bool>("on");
  QTest::newRow("0 is off") << qint16(0) << false;
  QTest::newRow("-1 is on") << qint16(-1) << true;
  QTest::newRow("1 (not -1) is on too") << qint16(1) << true;
  QTest::newRow("-2 is on") << qint16(-2) << true;
}

void TestMainWindowSettings::load_onTopAppliedBeforeShown() {
  QFETCH(qint16, onTop);
  QFETCH(bool, on);
  QVERIFY(fixture::Write(iniPath_, WithOnTop(onTop)));
  MainWindow form(table_, ini_, dir_.path(), fixture::FixedClock(kToday));
  form.Load();
  QVERIFY(!form.isVisible());
  QCOMPARE(StaysOnTop(form), on);
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QCOMPARE(StaysOnTop(form), on);
  form.close();
  QCOMPARE(DecodeIni(fixture::Read(iniPath_)).OnTop, onTop);
}

void TestMainWindowSettings::toggle_data() {
  QTest::addColumn<qint16>("read");
  QTest::addColumn<QList<int>>("after");  // OnTop after each double-click
  QTest::newRow("0 → -1 → 0") << qint16(0) << QList<int>{-1, 0};
  QTest::newRow("-1 → 0 → -1") << qint16(-1) << QList<int>{0, -1};
  QTest::newRow("1 → -2 → 1: both on") << qint16(1) << QList<int>{-2, 1};
  QTest::newRow("once from 0: on is saved as -1") << qint16(0) << QList<int>{-1};
  QTest::newRow("three times from -1") << qint16(-1) << QList<int>{0, -1, 0};
}

// Each double-click on the strip flips OnTop and the window's stacking at once; the
// window stays shown where it was and keeps its native window. At close the last value
// is written, so two toggles write back what was read.
void TestMainWindowSettings::toggle() {
  QFETCH(qint16, read);
  QFETCH(QList<int>, after);
  QVERIFY(fixture::Write(iniPath_, WithOnTop(read)));
  MainWindow form(table_, ini_, dir_.path(), fixture::FixedClock(kToday));
  form.Load();
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QWindow* const native = form.windowHandle();
  const QPoint at = form.frameGeometry().topLeft();
  for (int value : after) {
    QTest::mouseDClick(&form, Qt::LeftButton, {}, QPoint(3, 3));
    QCOMPARE(int(ini_.OnTop), value);
    QCOMPARE(StaysOnTop(form), value != 0);
    QVERIFY(form.isVisible());
    QCOMPARE(form.windowHandle(), native);
    QCOMPARE(form.frameGeometry().topLeft(), at);
  }
  form.close();
  QCOMPARE(int(DecodeIni(fixture::Read(iniPath_)).OnTop), after.last());
}

void TestMainWindowSettings::toggle_onlyTheStripAndTheLeftButton() {
  MainWindow form(table_, ini_, dir_.path(), fixture::FixedClock(kToday));
  form.Load();
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  const QRect list = form.List()->geometry();
  // The strip: left, top, right and bottom of the list.
  int expected = 0;
  for (const QPoint p :
       {QPoint(3, 3), QPoint(list.left() - 1, 100), QPoint(list.right() + 2, 100), QPoint(100, list.bottom() + 5)}) {
    QTest::mouseDClick(&form, Qt::LeftButton, {}, p);
    expected = ~expected;
    QCOMPARE(int(ini_.OnTop), expected);
  }
  // The right button does nothing, nor does a double-click the list passes on (its frame).
  QTest::mouseDClick(&form, Qt::RightButton, {}, QPoint(3, 3));
  QCOMPARE(int(ini_.OnTop), expected);
  QTest::mouseDClick(&form, Qt::LeftButton, {}, list.topLeft());
  QCOMPARE(int(ini_.OnTop), expected);
  form.Unload();
}

QTEST_MAIN(TestMainWindowSettings)
#include "tst_mainwindow_settings.moc"
