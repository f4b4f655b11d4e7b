#include "singleinstance.h"

#include "atomicfile.h"
#include "singleinstance_shared.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QWidget>
#include <string>

namespace kirimo {

using singleinstance::Warn;

namespace {

// Locks ".kirimo.lock", or the user's own second name when that file cannot serve.
FolderLock::Result TakeLock(FolderLock* lock) {
  std::string why;
  const QByteArray first = kLockFileName.toLatin1();
  FolderLock::Result result = lock->Take(first.constData(), &why);
  if (result != FolderLock::Result::Unusable) return result;
  Warn(QStringLiteral("%1: %2; locking the folder by another name").arg(kLockFileName, QString::fromStdString(why)));
  const QByteArray second = singleinstance::SecondLockName();
  result = lock->Take(second.constData(), &why);
  if (result == FolderLock::Result::Unusable)
    Warn(QStringLiteral("%1: %2 too").arg(QString::fromLatin1(second), QString::fromStdString(why)));
  return result;
}

}  // namespace

SingleInstance::SingleInstance(QObject* parent)
    : QObject(parent), folder_(QDir::currentPath()), deadline_(kStartTimeoutMs) {}

SingleInstance::~SingleInstance() {
  // The name first, then the lock: a start that finds the folder free must not find this
  // program's name still in use.
  platform_.reset();
  lock_.Release();
}

QString SingleInstance::ServerName(const QByteArray& folder) {
  return QStringLiteral("kirimo-") +
         QString::fromLatin1(
             QCryptographicHash::hash(singleinstance::FolderKey(folder), QCryptographicHash::Sha256).toHex().left(32));
}

bool SingleInstance::Claim() {
  switch (TakeLock(&lock_)) {
    case FolderLock::Result::Busy: return false;
    case FolderLock::Result::Held:
      // The name guards too: a program of this user that locked the folder another way
      // (its lock file was replaced meanwhile) still holds it.
      return Listen() != Listening::NameInUseByUs;
    case FolderLock::Result::Unusable: break;
  }
  // No lock file at all: only a name no second program can take guards the folder.
  const Listening listening = Listen();
  switch (listening) {
    case Listening::Alone: return true;
    case Listening::NameInUseByUs: return false;
    case Listening::NotAlone:
    case Listening::No: break;
  }
  // A window of a name others can make too: where no file can be made, a second program
  // can spoil nothing, and the start says already that nothing will be saved (the
  // document's FolderNotWritable, by the same probe).
  if (listening == Listening::NotAlone && !ProbeFolder(QStringLiteral("."))) {
    Warn(QStringLiteral("nothing guards this folder against a second program, nor can either save in it"));
    return true;
  }
  Warn(QStringLiteral("nothing guards this folder against a second program"));
  unguarded_ = true;
  return true;
}

bool SingleInstance::AskOtherToShow(int timeoutMs, const Activation& activation) {
  return AskBefore(timeoutMs == kRestOfTheStart ? deadline_ : QDeadlineTimer(timeoutMs), activation);
}

QString SingleInstance::AlreadyOpenText() const {
  QString text = QStringLiteral(
                     "このフォルダーの一覧は、すでに別の Kirimo で開いています。\n"
                     "（%1）\n"
                     "開いているほうのウィンドウをお使いください。")
                     .arg(QDir::toNativeSeparators(folder_));
  if (strangerAnswered_)
    text += QStringLiteral(
        "\n\nこのフォルダーの呼び出し名を別のユーザーのプロセスが使っているため、"
        "開いているほうのウィンドウを前に出せませんでした。");
  return text;
}

QString SingleInstance::UnguardedText() const {
  return QStringLiteral(
             "このフォルダーで Kirimo が二重に開かれるのを防げません。\n"
             "（%1）\n"
             "このフォルダーで Kirimo をもう一つ開かないでください。")
      .arg(QDir::toNativeSeparators(folder_));
}

void BringToFront(QWidget* mainWindow, const Activation& activation) {
  singleinstance::RestoreNativeWindow(mainWindow);
  QWidget* modal = QApplication::activeModalWidget();
  if (mainWindow->isVisible()) {
    if (mainWindow->isMinimized()) {
      FetchToCurrentWorkspace(mainWindow);
      mainWindow->showNormal();
    }
    mainWindow->raise();
    // Fetched to the user's workspace and activated; the dialog in front, if any, after it.
    if (!PresentWithActivation(mainWindow, activation)) mainWindow->activateWindow();
  }
  if (modal) {
    modal->raise();
    if (!PresentWithActivation(modal, activation)) modal->activateWindow();
  }
}

}  // namespace kirimo
