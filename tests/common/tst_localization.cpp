// Qt's own texts in Japanese, and file errors in our own words whichever language the
// system's text came in.

#include "localization.h"
#include "todofile.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#ifdef Q_OS_WIN
#include <windows.h>
#endif
#include <memory>

using namespace kirimo;

namespace {

enum class Fault { Missing, FolderRead, FolderSave, DiskFull, Permission, ReadOnlySystem, InputOutput };

// The system's codes for the failures a test cannot make happen.
#ifdef Q_OS_WIN
constexpr int kPermission = ERROR_ACCESS_DENIED;
constexpr int kReadOnlySystem = ERROR_WRITE_PROTECT;
constexpr int kInputOutput = ERROR_IO_DEVICE;
constexpr int kDiskFull = ERROR_DISK_FULL;
#else
constexpr int kPermission = EACCES;
constexpr int kReadOnlySystem = EROFS;
constexpr int kInputOutput = EIO;
constexpr int kDiskFull = ENOSPC;
#endif

// The text Qt gives for a real failure of this kind (or, for the ones a test cannot make
// happen, the text Qt gives for the system's code).
QString SystemText(Fault fault, const QString& folder) {
  switch (fault) {
    case Fault::Missing: {
      QFile file(folder + "/no-such-folder/todo.dat");
      return file.open(QIODevice::ReadOnly) ? QString() : file.errorString();
    }
    case Fault::FolderRead: {
      QFile file(folder);
      return file.open(QIODevice::ReadOnly) ? QString() : file.errorString();
    }
    case Fault::FolderSave: {
      QSaveFile file(folder);
      return file.open(QIODevice::WriteOnly) ? QString() : file.errorString();
    }
    case Fault::DiskFull: {
      QFile file("/dev/full");
      if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return QString();
      return file.write("x", 1) == 1 ? QString() : file.errorString();
    }
    case Fault::Permission: return qt_error_string(kPermission);
    case Fault::ReadOnlySystem: return qt_error_string(kReadOnlySystem);
    case Fault::InputOutput: return qt_error_string(kInputOutput);
  }
  return QString();
}

}  // namespace

Q_DECLARE_METATYPE(Fault)

class TestLocalization : public QObject {
  Q_OBJECT

 private slots:
  void fileErrors_systemTexts_data() { Faults(); }
  void fileErrors_systemTexts() { CheckFault(); }
  void qtTexts_japanese();
  void fileErrors_translatedSystemTexts_data() { Faults(); }
  void fileErrors_translatedSystemTexts() { CheckFault(); }
  void fileErrors_storeTexts_data();
  void fileErrors_storeTexts();
  void fileErrors_unknownTextKept();

 private:
  void Faults();
  void CheckFault();
};

void TestLocalization::Faults() {
  QTest::addColumn<Fault>("fault");
  QTest::addColumn<QString>("words");
  QTest::newRow("a missing folder") << Fault::Missing << "見つかりません";
#ifdef Q_OS_WIN
  // Windows refuses to open a folder as a file with "access denied".
  QTest::newRow("a folder read as a file") << Fault::FolderRead << "権限がありません";
#else
  QTest::newRow("a folder read as a file") << Fault::FolderRead << "同じ名前のフォルダーがあります";
#endif
  QTest::newRow("a folder saved over") << Fault::FolderSave << "同じ名前のフォルダーがあります";
#ifdef Q_OS_LINUX
  QTest::newRow("a full disk") << Fault::DiskFull << "ディスクの空きがありません";
#endif
  QTest::newRow("no permission") << Fault::Permission << "権限がありません";
#ifdef Q_OS_WIN
  QTest::newRow("a write-protected disk") << Fault::ReadOnlySystem << "書き込みが禁止されたディスクです";
#else
  QTest::newRow("a read-only file system") << Fault::ReadOnlySystem << "書き込みのできないファイルシステムです";
#endif
  QTest::newRow("an I/O error") << Fault::InputOutput << "ディスクの読み書きに失敗しました";
}

void TestLocalization::CheckFault() {
  QFETCH(Fault, fault);
  QFETCH(QString, words);
  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  const QString system = SystemText(fault, folder.path());
  QVERIFY(!system.isEmpty());
  // Our words first, the system's own text after them in brackets.
  QCOMPARE(FileErrorText(system), words + "（" + system + "）");
}

void TestLocalization::qtTexts_japanese() {
  QVERIFY(InstallQtTranslations());
  QVERIFY(InstallQtTranslations());  // once is enough; a second call changes nothing
  QLineEdit line;
  line.setText("abc");
  std::unique_ptr<QMenu> menu(line.createStandardContextMenu());
  QStringList texts;
  for (QAction* action : menu->actions())
    if (!action->isSeparator()) texts << action->text().section(u'\t', 0, 0);  // without the shortcut
  QVERIFY2(texts.contains("元に戻す(&U)"), qPrintable(texts.join(", ")));
  QVERIFY2(texts.contains("すべてを選択"), qPrintable(texts.join(", ")));
  QVERIFY(!texts.contains("Select All"));
  QCOMPARE(QCoreApplication::translate("QAbstractSpinBox", "&Step up"), QStringLiteral("上(&S)"));
}

void TestLocalization::fileErrors_storeTexts_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("expected");
  QTest::newRow("a folder") << "it is a folder"
                            << "同じ名前のフォルダーがあります（it is a folder）";
  QTest::newRow("not a plain file") << "it is not a plain file"
                                    << "ふつうのファイルではありません（it is not a plain file）";
  QTest::newRow("read-only") << "the file is read-only"
                             << "ファイルが読み取り専用です（the file is read-only）";
  QTest::newRow("a step with a known reason")
      << "the file could not be written to disk (" + qt_error_string(kDiskFull) + ")"
      << "ディスクに書き込めませんでした：ディスクの空きがありません（" + qt_error_string(kDiskFull) + "）";
  QTest::newRow("a step with a reason not known") << "the owner could not be kept (Something odd)"
                                                  << "ファイルの持ち主を引き継げませんでした：Something odd";
  QTest::newRow("a step's words, then brackets that are not its reason") << "the file could not be closed (x) and more"
                                                                         << "the file could not be closed (x) and more";
}

// The texts the store gives for its own checks and steps; one row reads a real folder.
void TestLocalization::fileErrors_storeTexts() {
  QFETCH(QString, text);
  QFETCH(QString, expected);
  QCOMPARE(FileErrorText(text), expected);
  if (QTest::currentDataTag() == QLatin1String("a folder")) {
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkdir("todo.dat"));
    TodoTable table;
    TodoFileState state;
    const FileResult read = LoadTodo(folder.filePath("todo.dat"), table, state);
    QVERIFY(!read);
    QCOMPARE(FileErrorText(read.error), expected);
  }
}

void TestLocalization::fileErrors_unknownTextKept() {
  QCOMPARE(FileErrorText("Something else went wrong"), QStringLiteral("Something else went wrong"));
  QCOMPARE(FileErrorText(QString()), QString());
}

QTEST_MAIN(TestLocalization)
#include "tst_localization.moc"
