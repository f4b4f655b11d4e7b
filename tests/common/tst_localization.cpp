// Qt's own texts in Japanese, the words for file errors from real failures and from the
// system's codes, and paths shortened for messages.

#include "localization.h"
#include "permissions.h"
#include "todofile.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#ifdef Q_OS_WIN
#include <windows.h>
#undef ReplaceFile
#endif
#include <memory>

using namespace kirimo;

namespace {

// Provokes failures in the store and compares the words FileErrorText gives for them, and pins
// what InstallQtTranslations and ShortenPath produce. Each Fault stands for one failure that
// realFailures_inOurWords makes happen in a temporary folder; the other error tests build a
// FileResult directly from a system code or from a step and a problem, with no disk involved.
// QtTest runs a slot ending in _data first and then its namesake once per row, fetching columns by
// name, so the addColumn and QFETCH names must stay equal.
enum class Fault { MissingFolder, FolderInPlace, DiskFull, ReadOnlyFile, ReadOnlyFolder };

// A line of a message may not start with these: closing brackets, stops and commas,
// small kana and the long vowel mark, as Japanese line breaking has it.
const QString kNoLineStart =
    QStringLiteral("）」』】〕〉》］｝)]}。、．，・：；？！ー…ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ");

}  // namespace

// Rows carry a Fault through Qt's meta-type system. The macro specialises a Qt template, so it has
// to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Fault)

class TestLocalization : public QObject {
  Q_OBJECT

 private slots:
  void qtTexts_japanese();
  void realFailures_inOurWords_data();
  void realFailures_inOurWords();
  void systemCodes_inOurWords_data();
  void systemCodes_inOurWords();
  void unknownCode_theSystemsText();
  void everyProblemAndStep_hasShortJapaneseWords();
  void shortenPath_data();
  void shortenPath();
};

void TestLocalization::qtTexts_japanese() {
  QVERIFY(InstallQtTranslations());
  QVERIFY(InstallQtTranslations());  // once is enough; a second call changes nothing
  QLineEdit line;
  line.setText("abc");
  // The caller owns this menu. Declared after the line edit, it is destroyed before it.
  std::unique_ptr<QMenu> menu(line.createStandardContextMenu());
  QStringList texts;
  // An action's text can carry its shortcut after a tab. The lookups below match whole strings, so
  // that tail would make them miss.
  for (QAction* action : menu->actions())
    if (!action->isSeparator()) texts << action->text().section(u'\t', 0, 0);  // without the shortcut
  QVERIFY2(texts.contains("元に戻す(&U)"), qPrintable(texts.join(", ")));
  QVERIFY2(texts.contains("すべてを選択"), qPrintable(texts.join(", ")));
  QVERIFY(!texts.contains("Select All"));
  // Looks up a text of another class directly, so the translation is checked beyond the line
  // edit's menu and without building a spin box.
  QCOMPARE(QCoreApplication::translate("QAbstractSpinBox", "&Step up"), QStringLiteral("上(&S)"));
}

void TestLocalization::realFailures_inOurWords_data() {
  QTest::addColumn<Fault>("fault");
  QTest::addColumn<QString>("words");
  QTest::newRow("a missing folder") << Fault::MissingFolder << "フォルダーが見つかりません";
  QTest::newRow("a folder in the file's place") << Fault::FolderInPlace << "同じ名前のフォルダーがあります";
#ifdef Q_OS_LINUX
  QTest::newRow("a full disk (/dev/full)") << Fault::DiskFull << "ディスクの空きがありません";
  QTest::newRow("a read-only folder") << Fault::ReadOnlyFolder << "フォルダーに書き込む権限がありません";
#endif
  QTest::newRow("a read-only file") << Fault::ReadOnlyFile << "ファイルが読み取り専用です";
}

// The store's results of failures made to happen, in words; one reason, no system text.
void TestLocalization::realFailures_inOurWords() {
  QFETCH(Fault, fault);
  QFETCH(QString, words);
  // Both faults rest on permission bits. A process that ignores those would see the write succeed,
  // so the row is handed to the fixture instead.
  if (fault == Fault::ReadOnlyFolder || fault == Fault::ReadOnlyFile) {
    if (fixture::IgnoresPermissions()) return fixture::RunWithPermissionsEnforced();
  }
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString path = dir.filePath(kTodoFileName);
  TodoTable table;
  TodoFileState state;
  FileResult result;
  switch (fault) {
    case Fault::MissingFolder: result = ReplaceFile(dir.filePath("gone/todo.dat"), QByteArrayView("new")); break;
    case Fault::FolderInPlace:
      QVERIFY(QDir().mkpath(path));
      result = LoadTodo(path, table, state);
      break;
    case Fault::DiskFull:
      // The callback leaves the device it is given alone and fails on its own: a write to
      // /dev/full ends in ENOSPC. Unbuffered makes write itself fail instead of a later flush.
      // Only false is returned, so the reason survives just in errno.
      result = ReplaceFile(path, [](QIODevice&) {
        QFile full("/dev/full");
        return full.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && full.write("x", 1) == 1;
      });
      break;
    case Fault::ReadOnlyFile:
      // The temporary QFile creates an empty file and closes it at the end of the statement,
      // before the permissions change.
      QVERIFY(QFile(path).open(QIODevice::WriteOnly));
      QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
      // On Linux a rename needs write permission on the folder, not on the file replaced, so this
      // row holds only if ReplaceFile respects the old file's own read-only state.
      result = ReplaceFile(path, QByteArrayView("new"));
      break;
    case Fault::ReadOnlyFolder:
      // The execute bit stays so that paths inside the folder can still be looked up; only writing
      // is taken away.
      QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
      result = ReplaceFile(path, QByteArrayView("new"));
      // Restored before the result is checked: a failing QVERIFY returns at once, and
      // QTemporaryDir could not remove the contents of a folder without write permission.
      QVERIFY(
          QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
      break;
  }
  QVERIFY(!result);
  QCOMPARE(FileErrorText(result), words);
}

void TestLocalization::systemCodes_inOurWords_data() {
  QTest::addColumn<int>("code");
  QTest::addColumn<QString>("words");
#ifdef Q_OS_WIN
  QTest::newRow("access denied") << int(ERROR_ACCESS_DENIED) << "ファイルを使う権限がありません";
  QTest::newRow("a sharing violation") << int(ERROR_SHARING_VIOLATION) << "ほかのプログラムが使っています";
  QTest::newRow("a lock violation") << int(ERROR_LOCK_VIOLATION) << "ほかのプログラムが使っています";
  QTest::newRow("file not found") << int(ERROR_FILE_NOT_FOUND) << "ファイルが見つかりません";
  QTest::newRow("disk full") << int(ERROR_DISK_FULL) << "ディスクの空きがありません";
  QTest::newRow("write-protected") << int(ERROR_WRITE_PROTECT) << "書き込みのできないディスクです";
  QTest::newRow("an I/O error") << int(ERROR_IO_DEVICE) << "ディスクの読み書きに失敗しました";
  QTest::newRow("a path too long") << int(ERROR_FILENAME_EXCED_RANGE) << "ファイル名かパスが長すぎます";
#else
  QTest::newRow("permission denied") << EACCES << "ファイルを使う権限がありません";
  QTest::newRow("not found") << ENOENT << "ファイルが見つかりません";
  QTest::newRow("a folder") << EISDIR << "同じ名前のフォルダーがあります";
  QTest::newRow("no space") << ENOSPC << "ディスクの空きがありません";
  QTest::newRow("over quota") << EDQUOT << "ディスクの空きがありません";
  QTest::newRow("a read-only file system") << EROFS << "書き込みのできないディスクです";
  QTest::newRow("an I/O error") << EIO << "ディスクの読み書きに失敗しました";
  QTest::newRow("a busy program file") << ETXTBSY << "ほかのプログラムが使っています";
  QTest::newRow("a name too long") << ENAMETOOLONG << "ファイル名かパスが長すぎます";
#endif
}

void TestLocalization::systemCodes_inOurWords() {
  QFETCH(int, code);
  QFETCH(QString, words);
  // The step is fixed at Open, so a row tests only how the code is turned into words;
  // everyProblemAndStep_hasShortJapaneseWords varies the step.
  QCOMPARE(FileErrorText(FileResult::SystemError(FileStep::Open, code)), words);
}

// A code of no kind the store knows: the system's own text, once, without its stop.
void TestLocalization::unknownCode_theSystemsText() {
#ifdef Q_OS_WIN
  const int code = int(ERROR_NOT_SAME_DEVICE);
#else
  const int code = EXDEV;
#endif
  const FileResult result = FileResult::SystemError(FileStep::Rename, code);
  // Guards the premise: were this code given a FileProblem of its own, the comparison with the
  // system's text below would no longer apply.
  QCOMPARE(result.problem, FileProblem::Other);
  // The expected text is taken from the running system, so the test does not depend on its
  // language. Trimming comes first, because a trailing line break would hide the stop from the
  // loop.
  QString system = qt_error_string(code).trimmed();
  while (system.endsWith(u'.') || system.endsWith(u'。')) system.chop(1);
  QCOMPARE(FileErrorText(result), system);
  QCOMPARE(FileErrorText(FileResult::Success()), QString());
}

// Every pair has words of its own: Japanese, short, ending without a stop, breaking
// nowhere, and no English left in them.
void TestLocalization::everyProblemAndStep_hasShortJapaneseWords() {
  // Other is left out because its words are the system's own and may be in any language. The
  // bounds rely on the enumerators' order: a problem added after Other, or a step after
  // SyncFolder, would not be visited.
  for (int p = int(FileProblem::Missing); p < int(FileProblem::Other); ++p) {
    for (int s = int(FileStep::None); s <= int(FileStep::SyncFolder); ++s) {
      const QString words = FileErrorText(FileResult::Failure(FileStep(s), FileProblem(p)));
      const QString where = QStringLiteral("problem %1, step %2: %3").arg(p).arg(s).arg(words);
      QVERIFY2(!words.isEmpty() && words.size() <= 56, qPrintable(where));
      QVERIFY2(!words.contains(u'\n') && !words.endsWith(u'。'), qPrintable(where));
      // front() needs a non-empty string, which the first check of this loop has ensured by
      // returning on failure.
      QVERIFY2(!kNoLineStart.contains(words.front()), qPrintable(where));
      // ASCII letters and punctuation fail here, while a space, digits and everything above 0x7f
      // pass.
      for (QChar c : words) QVERIFY2(c.unicode() > 0x7f || c == u' ' || c.isDigit(), qPrintable(where));
    }
  }
}

void TestLocalization::shortenPath_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<int>("limit");
  QTest::addColumn<QString>("shown");
  QTest::newRow("short: as it is") << "/home/aki/list" << 40 << "/home/aki/list";
  QTest::newRow("exactly the limit") << "/home/aki/0123456789" << 20 << "/home/aki/0123456789";
  // The result has 14 + 1 + 21 = 36 characters. Keeping "/projects" as well would add 9 and make
  // 45, over the limit of 40.
  QTest::newRow("long: the start and whole parts of the end")
      << "/home/someone/Documents/projects/2026/shopping/kirimo" << 40 << "/home/someone/…/2026/shopping/kirimo";
  QTest::newRow("Windows separators") << "C:\\Users\\someone\\Documents\\projects\\2026\\shopping\\kirimo" << 40
                                      << "C:\\Users\\someone\\…\\2026\\shopping\\kirimo";
  // The kept parts make 9 + 1 + 11 = 21 characters; the next part with its separator would add 6
  // and exceed 24.
  QTest::newRow("Japanese names") << "/home/あき/ドキュメント/予定/二〇二六年/買い物リスト/きりも" << 24
                                  << "/home/あき/…/買い物リスト/きりも";
  // The result is 5 + 1 + 19 = 25 characters, so a cut name need not fill the limit of 30.
  QTest::newRow("one last part longer than the room: cut from its left")
      << "/srv/" + QString(60, u'x') << 30 << "/srv/…" + QString(19, u'x');
  // With no parts to keep whole, both ends stay and the end gets more: 7 + 1 + 12 = 20, exactly
  // the limit.
  QTest::newRow("no separator at all") << QString(50, u'a') << 20 << QString(7, u'a') + "…" + QString(12, u'a');
}

void TestLocalization::shortenPath() {
  QFETCH(QString, path);
  QFETCH(int, limit);
  QFETCH(QString, shown);
  const QString got = ShortenPath(path, limit);
  QCOMPARE(got, shown);
  // Since got already equals shown, this also catches a row whose expected text is itself over its
  // limit.
  QVERIFY(got.size() <= limit);
}

QTEST_MAIN(TestLocalization)
#include "tst_localization.moc"
