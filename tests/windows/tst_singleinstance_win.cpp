// The folder guard on Windows, two claims in one process under Wine: a lock file guards
// the folder; with neither lock file usable, the message-only window does not (another
// program can make one of the same name), and each start is told so.

#include "singleinstance.h"
#include "windowsuser.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace kirimo;

class TestSingleInstanceWin : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void claim_guardedOnlyByALockFile_data();
  void claim_guardedOnlyByALockFile();

 private:
  std::unique_ptr<QTemporaryDir> dir_;
  QString home_;
};

void TestSingleInstanceWin::init() {
  dir_ = std::make_unique<QTemporaryDir>();
  QVERIFY(dir_->isValid());
  home_ = QDir::currentPath();
  QVERIFY(QDir::setCurrent(dir_->path()));
}

void TestSingleInstanceWin::cleanup() {
  QVERIFY(QDir::setCurrent(home_));
  dir_.reset();
}

void TestSingleInstanceWin::claim_guardedOnlyByALockFile_data() {
  // What is made in the folder's place for each lock file: a folder cannot serve as one.
  QTest::addColumn<bool>("firstIsFolder");   // .kirimo.lock
  QTest::addColumn<bool>("secondIsFolder");  // .kirimo-<SID>.lock
  QTest::addColumn<bool>("guarded");
  QTest::newRow(".kirimo.lock") << false << false << true;
  QTest::newRow("the user's own lock file, .kirimo.lock a folder") << true << false << true;
  QTest::newRow("neither lock file") << true << true << false;
}

void TestSingleInstanceWin::claim_guardedOnlyByALockFile() {
  QFETCH(bool, firstIsFolder);
  QFETCH(bool, secondIsFolder);
  QFETCH(bool, guarded);
  const std::string sid = WindowsUserSid();
  QVERIFY(!sid.empty());
  if (firstIsFolder) QVERIFY(QDir().mkdir(kLockFileName));
  if (secondIsFolder) QVERIFY(QDir().mkdir(QStringLiteral(".kirimo-%1.lock").arg(QString::fromStdString(sid))));

  SingleInstance first;
  QVERIFY2(first.Claim(), "the first start did not run");
  QCOMPARE(first.Unguarded(), !guarded);
  SingleInstance second;
  if (guarded) {
    QVERIFY2(!second.Claim(), "a second program got the same folder");
  } else {
    // Nothing stops it: both run, and both say so.
    QVERIFY(second.Claim());
    QVERIFY(second.Unguarded());
  }
}

QTEST_GUILESS_MAIN(TestSingleInstanceWin)
#include "tst_singleinstance_win.moc"
