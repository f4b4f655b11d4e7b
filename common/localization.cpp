/*
 * Loads Qt's Japanese texts into the running application, words a failed file operation in
 * Japanese and cuts long paths to a given length. The three functions do not call one another, and
 * the only state kept between calls is the installed translator. An error text is built in two
 * stages: the problem picks the reason, then the step may wrap that reason in a sentence of its
 * own.
 */
#include "localization.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace kirimo {

bool InstallQtTranslations() {
  static QTranslator* translator = nullptr;
  // Only success is remembered: a repeated call installs no second translator, while after a
  // failure the next call tries both folders again.
  if (translator) return true;
  // The application object must exist by now and owns the translator, since installTranslator()
  // takes no ownership.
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

QString FileErrorText(const FileResult& result) {
  const bool folderStep = result.step == FileStep::OpenFolder;
  const bool makesFile = result.step == FileStep::Create;
  QString words;
  switch (result.problem) {
    // Returned before the step is looked at, so no problem means an empty text whatever the step.
    case FileProblem::None: return QString();
    case FileProblem::Missing:
      words = folderStep ? QStringLiteral("フォルダーが見つかりません") : QStringLiteral("ファイルが見つかりません");
      break;
    case FileProblem::NoPermission:
      words = folderStep  ? QStringLiteral("フォルダーを開く権限がありません")
              : makesFile ? QStringLiteral("フォルダーに書き込む権限がありません")
                          : QStringLiteral("ファイルを使う権限がありません");
      break;
    case FileProblem::Folder: words = QStringLiteral("同じ名前のフォルダーがあります"); break;
    case FileProblem::NotRegular: words = QStringLiteral("ふつうのファイルではありません"); break;
    case FileProblem::DiskFull: words = QStringLiteral("ディスクの空きがありません"); break;
    case FileProblem::ReadOnlyFileSystem: words = QStringLiteral("書き込みのできないディスクです"); break;
    case FileProblem::ReadOnlyFile: words = QStringLiteral("ファイルが読み取り専用です"); break;
    case FileProblem::InputOutput: words = QStringLiteral("ディスクの読み書きに失敗しました"); break;
    case FileProblem::InUse: words = QStringLiteral("ほかのプログラムが使っています"); break;
    case FileProblem::NameTooLong: words = QStringLiteral("ファイル名かパスが長すぎます"); break;
    case FileProblem::UntrustedLink: words = QStringLiteral("ほかのユーザーのファイルへのリンクです"); break;
    case FileProblem::NotAList: words = QStringLiteral("予定のファイルではないものへのリンクです"); break;
    case FileProblem::NoConverter:
      words = QStringLiteral("このシステムにはコードページ 932 の変換機能がありません");
      break;
    case FileProblem::Changed: words = QStringLiteral("ほかのプログラムが同時に変更しました"); break;
    case FileProblem::Other:
      // A code of no kind known here: the system's own text, without its final stop.
      words = result.code != 0 ? qt_error_string(result.code).trimmed() : QStringLiteral("原因はわかりません");
      while (words.endsWith(u'.') || words.endsWith(u'。')) words.chop(1);
      break;
  }
  // The steps worth naming: the reason then concerns something else than the file itself.
  switch (result.step) {
    case FileStep::KeepAside: return QStringLiteral("読み込めないファイルを別の名前に移せません（%1）").arg(words);
    case FileStep::KeepOwner: return QStringLiteral("ファイルの持ち主を引き継げません（%1）").arg(words);
    case FileStep::KeepMode: return QStringLiteral("ファイルのアクセス権を引き継げません（%1）").arg(words);
    case FileStep::None:
    case FileStep::OpenFolder:
    case FileStep::Look:
    case FileStep::Create:
    case FileStep::Open:
    case FileStep::Read:
    case FileStep::Write:
    case FileStep::Sync:
    case FileStep::Close:
    case FileStep::Rename:
    case FileStep::SyncFolder: break;
  }
  return words;
}

QString ShortenPath(const QString& path, int limit) {
  if (path.size() <= limit || limit < 2) return path;
  const auto isSeparator = [](QChar c) { return c == u'/' || c == u'\\'; };
  const int budget = limit - 1;  // for the ellipsis
  // The end: whole trailing parts within two thirds of the room (the last part cut from
  // the left when even it is longer); then the start, back to a separator after the root.
  const int tailRoom = budget * 2 / 3;
  int tailStart = int(path.size());
  for (int i = int(path.size()) - 1; i > 0; --i) {
    if (!isSeparator(path[i])) continue;
    if (int(path.size()) - i > tailRoom) break;
    tailStart = i;
  }
  // No separator lay within the tail room, so the tail is simply the last tailRoom characters.
  if (tailStart == int(path.size())) tailStart = int(path.size()) - tailRoom;
  const QString tail = path.mid(tailStart);
  QString head = path.left(budget - int(tail.size()));
  // Stops before index 0: a head whose only separator is the leading one stays cut in mid-name
  // instead of shrinking to the root.
  for (int i = int(head.size()) - 1; i > 0; --i) {
    if (isSeparator(head[i])) {
      head.truncate(i + 1);
      break;
    }
  }
  return head + u'…' + tail;
}

}  // namespace kirimo
