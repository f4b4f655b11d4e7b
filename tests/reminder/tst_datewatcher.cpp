// The watch on the date: how long the midnight timer waits, in local time and in zones
// whose days are not 24 hours long; that it fires by the clock it is given and re-arms
// from that clock; and that a replaced zone file is a notice. The rows in local time
// need Europe/Berlin as local time (see CMakeLists.txt), a zone with summer time; where
// TZ does not name it so (Windows), those rows are skipped.

#include "datewatcher.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace kirimo;

namespace {

constexpr qint64 kHour = 3600 * 1000;

// A moment given in UTC, seen in `zone` (local time when empty).
QDateTime At(const QString& zone, const QDateTime& utc) {
  if (zone.isEmpty()) return utc.toLocalTime();
  return utc.toTimeZone(QTimeZone(zone.toLatin1()));
}

QDateTime Utc(int y, int m, int d, int h, int min, int s = 0, int ms = 0) {
  return QDateTime(QDate(y, m, d), QTime(h, min, s, ms), Qt::UTC);
}

}  // namespace

class TestDateWatcher : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void msecsToNextMidnight_data();
  void msecsToNextMidnight();
  void timer_firesAtTheClocksMidnightAndRearms();
  void notice_rearmsFromTheClock();
  void zoneFileReplaced_isANotice();

 private:
  bool localIsBerlin_ = false;
};

void TestDateWatcher::initTestCase() {
  // Berlin's winter and summer time.
  localIsBerlin_ = QDateTime(QDate(2026, 1, 1), QTime(12, 0)).offsetFromUtc() == 3600 &&
                   QDateTime(QDate(2026, 7, 1), QTime(12, 0)).offsetFromUtc() == 7200;
#ifdef Q_OS_LINUX
  QVERIFY2(localIsBerlin_, "TZ=Europe/Berlin is not the local time");
#endif
}

void TestDateWatcher::msecsToNextMidnight_data() {
  QTest::addColumn<QString>("zone");  // empty: local time
  QTest::addColumn<QDateTime>("utc");
  QTest::addColumn<qint64>("msecs");
  QTest::newRow("ten seconds before midnight") << "" << Utc(2026, 12, 20, 22, 59, 50) << qint64(10000);
  QTest::newRow("at midnight: the whole next day") << "" << Utc(2026, 12, 20, 23, 0) << 24 * kHour;
  QTest::newRow("half a second before midnight") << "" << Utc(2026, 12, 20, 22, 59, 59, 500) << qint64(500);
  QTest::newRow("the day the clocks go forward has 23 hours") << "" << Utc(2026, 3, 28, 23, 0) << 23 * kHour;
  QTest::newRow("the day the clocks go back has 25 hours") << "" << Utc(2026, 10, 24, 22, 0) << 25 * kHour;
  QTest::newRow("in the hour that comes twice, the first time")
      << "" << Utc(2026, 10, 25, 0, 30) << 21 * kHour + kHour / 2 + kHour;
  QTest::newRow("in the hour that comes twice, the second time")
      << "" << Utc(2026, 10, 25, 1, 30) << 21 * kHour + kHour / 2;
  QTest::newRow("New York: the night before the clocks go forward")
      << "America/New_York" << Utc(2026, 3, 8, 4, 59, 59) << qint64(1000);
  QTest::newRow("New York: the day the clocks go back has 25 hours")
      << "America/New_York" << Utc(2026, 11, 1, 4, 0) << 25 * kHour;
  QTest::newRow("Havana: the skipped midnight is the day's first moment, 01:00")
      << "America/Havana" << Utc(2026, 3, 8, 4, 0) << kHour;
  QTest::newRow("Havana: midnight comes twice, the day is the same after the second")
      << "America/Havana" << Utc(2026, 11, 1, 4, 0) << 25 * kHour;
  QTest::newRow("Santiago: the clocks go back from midnight to 23:00")
      << "America/Santiago" << Utc(2026, 4, 5, 2, 30) << kHour / 2 + kHour;
  QTest::newRow("a fixed offset from UTC") << "UTC+09:00" << Utc(2026, 12, 20, 14, 0) << kHour;
}

void TestDateWatcher::msecsToNextMidnight() {
  QFETCH(QString, zone);
  QFETCH(QDateTime, utc);
  QFETCH(qint64, msecs);
  if (zone.isEmpty() && !localIsBerlin_) QSKIP("local time is not Europe/Berlin here");
  if (!zone.isEmpty() && !QTimeZone(zone.toLatin1()).isValid()) QSKIP("this system has no rules for the zone");
  const QDateTime now = At(zone, utc);
  QCOMPARE(qint64(MsecsToNextMidnight(now)), msecs);
  const QDateTime next = NextMidnight(now);
  QCOMPARE(next.date(), now.date().addDays(1));
  QCOMPARE(next.addMSecs(-1).date(), now.date());  // nothing of the next day comes before it
}

void TestDateWatcher::timer_firesAtTheClocksMidnightAndRearms() {
  // The clock is the test's, not the machine's: 0.3 s before its midnight, whatever the
  // machine's time is.
  QDateTime now(QDate(2026, 12, 20), QTime(23, 59, 59, 700));
  DateWatcher watch([&now] { return now; }, nullptr, QString());
  QSignalSpy spy(&watch, &DateWatcher::DateMayHaveChanged);
  watch.Start();
  QVERIFY(watch.Started());
  QCOMPARE(watch.MidnightInterval(), 300);
  now = QDateTime(QDate(2026, 12, 21), QTime(0, 0, 0, 100));
  QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 5000);
  // Re-armed from the clock at the moment it fired: the whole day ahead less 0.1 s.
  QVERIFY(watch.Started());
  QCOMPARE(watch.MidnightInterval(), 24 * 3600 * 1000 - 100);
}

void TestDateWatcher::notice_rearmsFromTheClock() {
  QDateTime now(QDate(2026, 12, 20), QTime(9, 0));
  DateWatcher watch([&now] { return now; }, nullptr, QString());
  QSignalSpy spy(&watch, &DateWatcher::DateMayHaveChanged);
  watch.Start();
  QCOMPARE(watch.MidnightInterval(), 15 * int(kHour));
  now = QDateTime(QDate(2026, 12, 19), QTime(20, 0));  // the clock set back
  watch.Notice();
  QCOMPARE(spy.count(), 1);
  QCOMPARE(watch.MidnightInterval(), 4 * int(kHour));
  now = QDateTime(QDate(2026, 12, 24), QTime(23, 30));  // and forward by days
  watch.Notice();
  QCOMPARE(spy.count(), 2);
  QCOMPARE(watch.MidnightInterval(), int(kHour / 2));
}

void TestDateWatcher::zoneFileReplaced_isANotice() {
#ifndef Q_OS_LINUX
  QSKIP("the zone file is watched on Linux");
#else
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString zone = dir.filePath("localtime");
  QVERIFY(QFile::link("/usr/share/zoneinfo/Europe/Berlin", zone));
  DateWatcher watch([] { return QDateTime(QDate(2026, 12, 20), QTime(9, 0)); }, nullptr, zone);
  QSignalSpy spy(&watch, &DateWatcher::DateMayHaveChanged);
  watch.Start();

  // Another file of the folder changing says nothing.
  QFile other(dir.filePath("hostname"));
  QVERIFY(other.open(QIODevice::WriteOnly));
  other.write("kirimo\n");
  other.close();
  QTest::qWait(300);
  QCOMPARE(spy.count(), 0);

  // A new zone, the way a system tool sets it: a new link renamed over the old one.
  const QString next = dir.filePath("localtime.new");
  QVERIFY(QFile::link("/usr/share/zoneinfo/America/New_York", next));
  QVERIFY(::rename(QFile::encodeName(next).constData(), QFile::encodeName(zone).constData()) == 0);
  QTRY_COMPARE(spy.count(), 1);

  // And once more: the watch holds after the file it watched was replaced.
  QVERIFY(QFile::link("/usr/share/zoneinfo/Asia/Tokyo", next));
  QVERIFY(::rename(QFile::encodeName(next).constData(), QFile::encodeName(zone).constData()) == 0);
  QTRY_COMPARE(spy.count(), 2);
#endif
}

QTEST_GUILESS_MAIN(TestDateWatcher)
#include "tst_datewatcher.moc"
