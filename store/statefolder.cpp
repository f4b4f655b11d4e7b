/*
 * Derives a stable folder path for per-computer state from a list folder's path, and creates that
 * folder on request. The path is only computed first; nothing touches the disk until
 * MakeStateFolder.
 */
#include "statefolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace kirimo {

namespace {

QString StateHome() {
#ifdef Q_OS_WIN
  // LOCALAPPDATA: this computer's, never roamed to another.
  return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(QStringLiteral("Kirimo"));
#else
  QString home = qEnvironmentVariable("XDG_STATE_HOME");
  // A relative path would make the folder depend on the working directory.
  if (home.isEmpty() || QDir::isRelativePath(home)) home = QDir::home().filePath(QStringLiteral(".local/state"));
  return QDir(home).filePath(QStringLiteral("kirimo"));
#endif
}

}  // namespace

QString StateFolderFor(const QString& folder) {
  const QFileInfo info(folder);
  QString path = info.canonicalFilePath();
  // The canonical path, which resolves links, is empty when the folder does not exist.
  if (path.isEmpty()) path = info.absoluteFilePath();
  QString name = QFileInfo(path).fileName();
  // Kept readable in a file manager; anything odd in the name becomes '_'.
  for (QChar& c : name)
    if (!c.isLetterOrNumber() && c != u'-' && c != u'_' && c != u'.') c = u'_';
  // Covers a root folder, which has no name, and a leading dot, which would hide the folder on
  // Unix.
  if (name.isEmpty() || name.startsWith(u'.')) name.prepend(u'_');
  // Hashes the path, not the cleaned name, so "a b" and "a_b" stay apart.
  const QByteArray hash = QCryptographicHash::hash(QFile::encodeName(path), QCryptographicHash::Sha256).toHex();
  return QDir(StateHome()).filePath(name.left(40) + u'-' + QString::fromLatin1(hash.left(16)));
}

bool MakeStateFolder(const QString& stateFolder) {
  if (QFileInfo(stateFolder).isDir()) return true;
  if (!QDir().mkpath(stateFolder)) return false;
  QFile::setPermissions(stateFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return true;
}

}  // namespace kirimo
