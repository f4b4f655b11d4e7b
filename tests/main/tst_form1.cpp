// The main window on the offscreen platform: its rows after a load, its geometry and
// the file it writes when it closes.

#include "fixtures.h"
#include "form1.h"
#include "form3.h"
#include "messages.h"
#include "todo.h"

#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace kirimo;

namespace {
// Copies the row texts in display order, so that one QCOMPARE checks count, order and wording
// together.
QStringList Rows(QListWidget* list) {
  QStringList rows;
  for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
  return rows;
}
// Entry rows are expected at this fixed width, while the closing "新規追加" row is compared unpadded.
QString Pad(const QString& s) { return FixedWidth(s, 32); }
}  // namespace

// Qt Test runs all the slots on one instance, so the members outlive each test and init() has to
// reset them.
class TestForm1 : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void window_captionAndGeometry();
  void load_rows_data();
  void load_rows();
  void close_writesAllRecordsOnce();
  void load_unreadableFile_toldOnceAndKept();
  void insertRow_pastTheEndFails();

 private:
  QTemporaryDir dir_;
  QString path_;
  TodoTable table_;
  QStringList messages_;
};

void TestForm1::init() {
  QVERIFY(dir_.isValid());
  path_ = dir_.filePath("todo.dat");
  // A test can leave either a plain file or a directory at path_, and each of these two calls
  // removes only one kind.
  QFile::remove(path_);
  QDir(path_).removeRecursively();
  table_ = TodoTable();
  messages_.clear();
  SetMessageHook([this](const QString& text) { messages_ << text; });
  SetReminderHook([](Form3&) {});  // the entries here are long due; their reminders are tested apart
}

// Runs after the test function has returned, when its stack-allocated form is already destroyed,
// so any top-level widget still alive is a leak. The hooks are cleared first because a failing
// QVERIFY returns at once.
void TestForm1::cleanup() {
  SetMessageHook({});
  SetReminderHook({});
  QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

void TestForm1::window_captionAndGeometry() {
  Form1 form(table_, path_);
  form.Load();
  QCOMPARE(form.windowTitle(), QStringLiteral("KIRIMO"));
  QCOMPARE(form.size(), QSize(218, 245));
  // Equal minimum and maximum sizes mean that the user cannot resize the window.
  QCOMPARE(form.minimumSize(), form.maximumSize());
  QCOMPARE(form.List()->objectName(), QStringLiteral("lstTodo"));
  QCOMPARE(form.List()->geometry(), QRect(8, 8, 201, 220));
  QCOMPARE(form.List()->selectionMode(), QAbstractItemView::SingleSelection);
  QVERIFY(!(form.windowFlags() & Qt::WindowMinimizeButtonHint));
  QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
  QVERIFY(form.windowFlags() & Qt::WindowCloseButtonHint);
  QVERIFY(!form.windowIcon().isNull());
  form.Unload();
}

void TestForm1::load_rows_data() {
  using fixture::Record;
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<QStringList>("rows");
  QTest::newRow("no file") << QByteArray() << QStringList{"新規追加"};
  QTest::newRow("three entries then the new-entry row")
      << fixture::File({Record("one", 1), Record(QStringLiteral("買い物"), 2), Record("three", 3)})
      << QStringList{Pad("one"), Pad(QStringLiteral("買い物")), Pad("three"), "新規追加"};
  // The middle record is 300 zero bytes, an empty slot. It must give no blank row, so list row 1
  // shows the third record.
  QTest::newRow("a gap between entries closes up")
      << fixture::File({Record("zero", 1), QByteArray(300, '\0'), Record("two", 3)})
      << QStringList{Pad("zero"), Pad("two"), "新規追加"};
  // All 101 slots are filled, 101 * 300 = 30300 bytes, and the new-entry row is still expected,
  // making 102 rows.
  QByteArray full;
  for (int i = 0; i < 101; ++i) full += Record(QString::number(i), 1 + i);
  QStringList fullRows;
  for (int i = 0; i < 101; ++i) fullRows << Pad(QString::number(i));
  QTest::newRow("full table") << full << (fullRows << "新規追加");
}

void TestForm1::load_rows() {
  QFETCH(QByteArray, file);
  QFETCH(QStringList, rows);
  // An empty array stands for "no file": nothing is written, and Load() meets a missing path
  // without any message.
  if (!file.isEmpty()) QVERIFY(fixture::Write(path_, file));
  Form1 form(table_, path_);
  form.Load();
  QCOMPARE(Rows(form.List()), rows);
  QVERIFY(messages_.isEmpty());
  form.Unload();
}

void TestForm1::close_writesAllRecordsOnce() {
  {
    Form1 form(table_, path_);
    form.Load();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Stored after Load(), straight into the table the form was given, so the closing write must
    // pick up the table's current content.
    StoreSlot(table_, 0, "first", "", 46376, 5, 0);
    form.close();
    // The whole table is written even with one slot in use: 101 records of 300 bytes.
    QCOMPARE(QFileInfo(path_).size(), 30300);
    QCOMPARE(fixture::Read(path_).left(5), QByteArray("first"));
    // A second unload (the process ending after the close) writes nothing more.
    QVERIFY(QFile::remove(path_));
    form.Unload();
    QVERIFY(!QFileInfo::exists(path_));
  }
  // Checked after the form's scope ends, so a message from its destructor would count too.
  QVERIFY(messages_.isEmpty());
}

void TestForm1::load_unreadableFile_toldOnceAndKept() {
  // A directory in the file's place exists but cannot be read as a file, which forces the load to
  // fail.
  QVERIFY(QDir().mkpath(path_));
  Form1 form(table_, path_);
  form.Load();
  QCOMPARE(Rows(form.List()), QStringList{"新規追加"});
  QCOMPARE(messages_.size(), 1);
  QVERIFY(messages_[0].contains("todo.dat"));
  form.Unload();
  // Unloading adds a second message naming the copy set aside. The directory is renamed, not
  // overwritten, and a full-size new file takes its place at path_.
  QCOMPARE(messages_.size(), 2);
  QVERIFY(messages_[1].contains(".unreadable-"));
  const QStringList aside = QDir(dir_.path()).entryList({"todo.dat.unreadable-*"}, QDir::Dirs);
  QCOMPARE(aside.size(), 1);
  QCOMPARE(QFileInfo(path_).size(), 30300);
}

// Without Load() the list already holds the new-entry row, so its count is 1. Index 1 equals the
// count and appends; 2 and -1 are refused and leave the list unchanged.
void TestForm1::insertRow_pastTheEndFails() {
  Form1 form(table_, path_);
  QVERIFY(!form.InsertRow(2, "x"));
  QVERIFY(form.InsertRow(1, "appended"));
  QCOMPARE(Rows(form.List()), (QStringList{"新規追加", "appended"}));
  QVERIFY(!form.InsertRow(-1, "x"));
  form.Unload();
}

QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
