// The settings file "ini.dat" without a display: the 10-byte record, a short or long
// file, the first run, and saves that fail.

#include "fixtures.h"
#include "permissions.h"
#include "settings.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace kirimo;

// Makes IniData known to Qt's meta-type system, which QTest data columns need. The macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(kirimo::IniData)

namespace {

// The parameters follow the record's byte order: both lefts, both tops, then the on-top flag.
// Swapping two of them here would shift what each data row below means.
IniData Ini(qint16 mainLeft, qint16 entryLeft, qint16 mainTop, qint16 entryTop, qint16 onTop) {
  IniData d;
  d.MainLeft = mainLeft;
  d.EntryLeft = entryLeft;
  d.MainTop = mainTop;
  d.EntryTop = entryTop;
  d.OnTop = onTop;
  return d;
}

QByteArray Hex(const char* hex) { return QByteArray::fromHex(hex); }

// The image of the main window at 600, 480 twips, the entry dialog at 240, 0, on top.
const QByteArray kImage = Hex("5802F000E0010000FFFF");

}  // namespace

namespace QTest {
// QCOMPARE calls this specialization when two IniData values differ, so a failure names the field
// that is off.
template <>
char* toString(const IniData& d) {
  // QTest frees the returned text with delete[], so it must be a heap copy. The QByteArray from
  // toUtf8() dies at the end of this statement, and a pointer into it would dangle.
  return qstrdup(QStringLiteral("{MainLeft %1, EntryLeft %2, MainTop %3, EntryTop %4, OnTop %5}")
                     .arg(d.MainLeft)
                     .arg(d.EntryLeft)
                     .arg(d.MainTop)
                     .arg(d.EntryTop)
                     .arg(d.OnTop)
                     .toUtf8()
                     .constData());
}
}  // namespace QTest

// QTest runs the private slots in the order declared here and treats two kinds of names specially:
// init() runs before each data row, and a slot ending in _data supplies the rows for the slot of
// the same name. The decode and encode tests work on bytes alone; the load and save tests go
// through a real file at path_.
class TestSettings : public QObject {
  Q_OBJECT

 private slots:
  void init();

  void decode_data();
  void decode();
  void encode_interleavedLittleEndian();

  void loadIni_data();
  void loadIni();
  void loadIni_missingFileIsCreatedEmpty();
  void loadIni_unreadable_turnsOnTopOffAndKeepsPositions();

  void saveIni_data();
  void saveIni();
  void saveIni_failedWriteLeavesOldFileWhole_data();
  void saveIni_failedWriteLeavesOldFileWhole();
  void saveIni_folderInPlaceIsNotWrittenOver();
  void saveIni_readOnlyFolderLeavesOldFileWhole();

 private:
  // One folder serves the whole run and is deleted with this object, so what a test leaves in it
  // is still there for the next.
  QTemporaryDir dir_;
  QString path_;
};

void TestSettings::init() {
  QVERIFY(dir_.isValid());
  path_ = dir_.filePath(QStringLiteral("ini.dat"));
  // A test may have left either a file or a folder at this path. Each call removes one kind and
  // does nothing for the other, so the results are not checked.
  QFile::remove(path_);
  QDir(path_).removeRecursively();
}

void TestSettings::decode_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<IniData>("expected");
  QTest::newRow("main 600, 480; entry 240, 0; on") << kImage << Ini(600, 240, 480, 0, -1);
  // 58 02 is 0x0258 = 600 and F0 00 is 0x00F0 = 240; the six bytes that are not there count as
  // zero.
  QTest::newRow("4 bytes: the two lefts, the rest zero") << kImage.left(4) << Ini(600, 240, 0, 0, 0);
  // The ninth byte is the low half of OnTop, so 01 with a missing high half gives 1.
  QTest::newRow("9 bytes: OnTop's high byte is zero") << Hex("000000000000000001") << Ini(0, 0, 0, 0, 1);
  QTest::newRow("empty: all zero") << QByteArray() << IniData();
  QTest::newRow("bytes past 10 are ignored") << kImage + "more bytes" << Ini(600, 240, 480, 0, -1);
  // Low byte first, 00 80 is 0x8000 = -32768, FF 7F is 0x7FFF = 32767 and 01 80 is 0x8001 =
  // -32767.
  QTest::newRow("the ends of the range, OnTop 1") << Hex("0080FF7F01800000"
                                                         "0100")
                                                  << Ini(-32768, 32767, -32767, 0, 1);
}

void TestSettings::decode() {
  QFETCH(QByteArray, bytes);
  QFETCH(IniData, expected);
  QCOMPARE(DecodeIni(bytes), expected);
}

void TestSettings::encode_interleavedLittleEndian() {
  QCOMPARE(EncodeIni(Ini(600, 240, 480, 0, -1)).toHex(), kImage.toHex());
  // Every byte of the first four fields differs, so swapped fields or swapped halves would show:
  // 0x0102 is written as 02 01, and -2 (0xFFFE) as fe ff.
  QCOMPARE(EncodeIni(Ini(0x0102, 0x0304, 0x0506, 0x0708, -2)).toHex(), QByteArray("0201040306050807feff"));
  QCOMPARE(EncodeIni(IniData()), QByteArray(10, '\0'));
}

void TestSettings::loadIni_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<IniData>("expected");
  QTest::newRow("the 10 bytes") << kImage << Ini(600, 240, 480, 0, -1);
  QTest::newRow("a 4-byte file") << kImage.left(4) << Ini(600, 240, 0, 0, 0);
  QTest::newRow("an empty file") << QByteArray() << IniData();
  QTest::newRow("a longer file") << kImage + QByteArray(4096, 'x') << Ini(600, 240, 480, 0, -1);
}

void TestSettings::loadIni() {
  QFETCH(QByteArray, file);
  QFETCH(IniData, expected);
  QVERIFY(fixture::Write(path_, file));
  // Starting from nines shows that a short file sets the fields it does not reach to zero: with 4
  // bytes, the two tops and OnTop must go from 9 to 0.
  IniData data = Ini(9, 9, 9, 9, 9);
  QVERIFY(LoadIni(path_, data));
  QCOMPARE(data, expected);
  QCOMPARE(fixture::Read(path_), file);  // opened without truncating
}

void TestSettings::loadIni_missingFileIsCreatedEmpty() {
  IniData data = Ini(9, 9, 9, 9, 9);
  QVERIFY(LoadIni(path_, data));
  // A first run counts as success, and the values passed in are replaced by zeros, not kept.
  QCOMPARE(data, IniData());
  QVERIFY(QFileInfo(path_).isFile());
  QCOMPARE(QFileInfo(path_).size(), 0);
}

void TestSettings::loadIni_unreadable_turnsOnTopOffAndKeepsPositions() {
  QVERIFY(QDir().mkpath(path_));  // a folder where the file should be
  IniData data = Ini(1, 2, 3, 4, -1);
  QVERIFY(!LoadIni(path_, data));
  // Unlike a missing file, a failed load leaves the four positions as the caller had them and
  // clears only OnTop, here from -1 to 0.
  QCOMPARE(data, Ini(1, 2, 3, 4, 0));
}

void TestSettings::saveIni_data() {
  QTest::addColumn<bool>("exists");
  QTest::addColumn<QByteArray>("old");
  QTest::addColumn<QByteArray>("expected");
  const QByteArray now = EncodeIni(Ini(-15, 32767, 7725, -32768, 1));
  QTest::newRow("no file: created with 10 bytes") << false << QByteArray() << now;
  QTest::newRow("an empty file grows to 10") << true << QByteArray() << now;
  QTest::newRow("a 4-byte file grows to 10") << true << kImage.left(4) << now;
  QTest::newRow("10 bytes are replaced") << true << kImage << now;
  // The length 6 is given because the text starts with a zero byte, at which a plain C string
  // would end. The zero and the 0xFF show that the tail is carried over as raw bytes.
  const QByteArray tail = QByteArray("\0tail\xff", 6) + QByteArray(3000, 't');
  QTest::newRow("bytes past 10 stay, not truncated") << true << kImage + tail << now + tail;
}

void TestSettings::saveIni() {
  QFETCH(bool, exists);
  QFETCH(QByteArray, old);
  QFETCH(QByteArray, expected);
  // The first row relies on init() having removed the file.
  if (exists) QVERIFY(fixture::Write(path_, old));
  QVERIFY(SaveIni(path_, Ini(-15, 32767, 7725, -32768, 1)));
  QCOMPARE(fixture::Read(path_).toHex(), expected.toHex());
  // The save may leave no helper file behind; Hidden is listed too, so a dot file would also be
  // noticed.
  QCOMPARE(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"ini.dat"});
}

void TestSettings::saveIni_failedWriteLeavesOldFileWhole_data() {
  QTest::addColumn<int>("budget");
  QTest::newRow("nothing written") << 0;
  // Three bytes are MainLeft and half of EntryLeft. In the next row, 12 bytes are the whole record
  // and two of the ten tail bytes.
  QTest::newRow("cut inside the record (a full disk)") << 3;
  QTest::newRow("record written, tail cut") << 12;
}

void TestSettings::saveIni_failedWriteLeavesOldFileWhole() {
  QFETCH(int, budget);
  const QByteArray old = kImage + QByteArray("tail bytes");
  QVERIFY(fixture::Write(path_, old));
  // Writes the first `budget` bytes of what the real writer would, then fails.
  auto failing = [budget](QIODevice& device, const IniData& data, QByteArrayView trailing) {
    // The writer gets the bytes past the record as `trailing`, so the full output here is 10 + 10
    // = 20 bytes.
    const QByteArray bytes = EncodeIni(data) + trailing.toByteArray();
    device.write(bytes.left(budget));
    // Returning false is how a writer reports failure; SaveIni must then give up the new bytes and
    // keep the old file.
    return false;
  };
  QVERIFY(!SaveIni(path_, Ini(1, 2, 3, 4, 5), failing));
  QCOMPARE(fixture::Read(path_).toHex(), old.toHex());
  QCOMPARE(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"ini.dat"});
}

void TestSettings::saveIni_folderInPlaceIsNotWrittenOver() {
  QVERIFY(QDir().mkpath(path_ + "/inside"));
  QVERIFY(!SaveIni(path_, Ini(1, 2, 3, 4, 5)));
  // The inner folder shows that the contents survived too, not just something at that path.
  QVERIFY(QFileInfo(path_ + "/inside").isDir());
}

void TestSettings::saveIni_readOnlyFolderLeavesOldFileWhole() {
#ifdef Q_OS_WIN
  QSKIP("a read-only folder still takes new files on Windows");
#endif
  // Mode bits prove nothing to a process that ignores them, so the helper takes over and this body
  // ends here.
  if (fixture::IgnoresPermissions()) return fixture::RunWithPermissionsEnforced();
  const QString folder = dir_.filePath("locked");
  QVERIFY(QDir().mkpath(folder));
  const QString path = folder + "/ini.dat";
  QVERIFY(fixture::Write(path, kImage));
  // Without the write bit no new file can be created in the folder, while ini.dat itself can still
  // be read and written. A save that wrote over the file in place would succeed and fail this
  // test.
  QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  const FileResult saved = SaveIni(path, Ini(1, 2, 3, 4, 5));
  // The write bit comes back before any check, since a failing QVERIFY returns at once and would
  // leave a folder that the temporary folder's cleanup cannot empty.
  QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
  QVERIFY(!saved);
  QCOMPARE(saved.step, FileStep::Create);
  QCOMPARE(saved.problem, FileProblem::NoPermission);
  QCOMPARE(fixture::Read(path), kImage);
}

// Runs the tests under QCoreApplication, so no display is needed. The .moc include after it is
// required because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
