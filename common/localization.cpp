#include "localization.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>
#include <cerrno>
#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace kirimo {

bool InstallQtTranslations() {
  static QTranslator* translator = nullptr;
  if (translator) return true;
  auto* candidate = new QTranslator(QCoreApplication::instance());
  const QString name = QStringLiteral("qtbase_ja.qm");
  // Beside the program first on Windows, where Qt's own folder is not installed.
  QStringList folders{QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                      QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations"))};
#ifdef Q_OS_WIN
  folders.swapItemsAt(0, 1);
#endif
  for (const QString& folder : std::as_const(folders)) {
    if (candidate->load(name, folder) && QCoreApplication::installTranslator(candidate)) {
      translator = candidate;
      return true;
    }
  }
  delete candidate;
  return false;
}

namespace {

struct Kind {
  const char* words;
  int codes[4];       // system error codes whose text Qt shows; 0 ends the list
  const char* qt[3];  // Qt's and the store's own texts for the case, "context|text"; null ends the list
};

// The system's codes: errno values, or on Windows the system's error codes.
const Kind kKinds[] = {
#ifdef Q_OS_WIN
    {"権限がありません", {ERROR_ACCESS_DENIED, ERROR_PRIVILEGE_NOT_HELD}, {}},
    {"ほかのプログラムが使っています", {ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION}, {}},
    {"見つかりません", {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND}, {}},
    {"ディスクの空きがありません", {ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL}, {}},
    {"書き込みが禁止されたディスクです", {ERROR_WRITE_PROTECT}, {}},
    {"ディスクの読み書きに失敗しました", {ERROR_CRC, ERROR_READ_FAULT, ERROR_WRITE_FAULT, ERROR_IO_DEVICE}, {}},
#else
    {"権限がありません", {EACCES, EPERM}, {}},
    {"見つかりません", {ENOENT, ENOTDIR}, {}},
    {"ディスクの空きがありません", {ENOSPC, EDQUOT}, {}},
    {"書き込みのできないファイルシステムです", {EROFS}, {}},
    {"ディスクの読み書きに失敗しました", {EIO}, {}},
#endif
    {"同じ名前のフォルダーがあります",
#ifdef Q_OS_WIN
     {},
#else
     {EISDIR},
#endif
     {"QIODevice|file to open is a directory", "QSaveFile|Filename refers to a directory", "|it is a folder"}},
    {"ファイルが読み取り専用です", {}, {"|the file is read-only"}},
    {"ふつうのファイルではありません", {}, {"|it is not a plain file"}},
    {"見つかりません", {}, {"|the file is not there"}},
    {"ほかのユーザーのファイルを指すリンクなので、たどりません",
     {},
     {"|it is a link that is not followed: it or the file it names belongs to another user"}},
};

// The store's texts for a step of a save that failed, the system's reason in brackets
// after them: "the file could not be written to disk (No space left on device)".
struct Step {
  const char* words;
  const char* text;
};
const Step kSteps[] = {
    {"ディスクに書き込めませんでした", "the file could not be written to disk"},
    {"ファイルを閉じられませんでした", "the file could not be closed"},
    {"新しいファイルは置きましたが、フォルダーをディスクに書き込めませんでした",
     "the new file is in place but the folder could not be written to disk"},
    {"読み込めなかったファイルを別の名前で残せませんでした", "the unreadable file could not be moved aside"},
    {"ほかのプログラムの版を別の名前で残せませんでした", "the other version could not be kept aside"},
    {"ファイルの持ち主を引き継げませんでした", "the owner could not be kept"},
    {"ファイルのアクセス権を引き継げませんでした", "the permissions could not be kept"},
};

bool Matches(const Kind& kind, const QString& text) {
  for (int code : kind.codes) {
    if (code != 0 && text == qt_error_string(code)) return true;
  }
  for (const char* entry : kind.qt) {
    if (!entry) continue;
    const QByteArray both(entry);
    const qsizetype bar = both.indexOf('|');
    const QByteArray context = both.left(bar);
    const QByteArray source = both.mid(bar + 1);
    if (text == QLatin1StringView(source) ||
        (!context.isEmpty() && text == QCoreApplication::translate(context.constData(), source.constData())))
      return true;
  }
  return false;
}

}  // namespace

QString FileErrorText(const QString& systemText) {
  for (const Kind& kind : kKinds) {
    if (Matches(kind, systemText)) return QString::fromUtf8(kind.words) + u'（' + systemText + u'）';
  }
  for (const Step& step : kSteps) {
    const QString text = QString::fromLatin1(step.text);
    if (systemText == text) return QString::fromUtf8(step.words) + u'（' + systemText + u'）';
    if (systemText.startsWith(text + QStringLiteral(" (")) && systemText.endsWith(u')')) {
      const QString reason = systemText.mid(text.size() + 2).chopped(1);
      return QString::fromUtf8(step.words) + u'：' + FileErrorText(reason);
    }
  }
  return systemText;
}

}  // namespace kirimo
