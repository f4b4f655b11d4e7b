#include "singleinstance.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QWidget>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace kirimo {

namespace {
const QByteArray kRequest = "show\n";
const QByteArray kReply = "shown\n";
}  // namespace

SingleInstance::SingleInstance(const QString& folder, QObject* parent)
    : QObject(parent), folder_(QFileInfo(folder).absoluteFilePath()) {}

SingleInstance::~SingleInstance() = default;  // the lock goes with lock_

QString SingleInstance::ServerName(const QString& folder) {
  QString canonical = QFileInfo(folder).canonicalFilePath();
  if (canonical.isEmpty()) canonical = QFileInfo(folder).absoluteFilePath();
  QByteArray key = canonical.toUtf8();
#ifdef Q_OS_UNIX
  key += '\0' + QByteArray::number(qulonglong(::getuid()));  // each user a name of their own
#endif
  return QStringLiteral("kirimo-") +
         QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32));
}

bool SingleInstance::Claim() {
  lock_ = std::make_unique<QLockFile>(QDir(folder_).filePath(kLockFileName));
  lock_->setStaleLockTime(0);  // stale only when its process is gone, however long it runs
  if (!lock_->tryLock(0)) {
    if (lock_->error() == QLockFile::LockFailedError) return false;
    lock_.reset();  // cannot lock here at all: run unguarded
    return true;
  }
  Listen();
  return true;
}

void SingleInstance::Listen() {
  const QString name = ServerName(folder_);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(name)) {
    // A socket left by a program that crashed; we hold the folder's lock, so it is ours.
    QLocalServer::removeServer(name);
    server_->listen(name);
  }
  connect(server_, &QLocalServer::newConnection, this, &SingleInstance::Answer);
}

void SingleInstance::Answer() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      if (!socket->canReadLine()) return;
      if (socket->readLine() == kRequest) {
        if (show_) show_();
        socket->write(kReply);
        socket->flush();
      }
      socket->disconnectFromServer();
    });
  }
}

bool SingleInstance::AskOtherToShow(int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  const QString name = ServerName(folder_);
  while (!deadline.hasExpired()) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(int(qMin<qint64>(deadline.remainingTime(), 1000)))) {
      QThread::msleep(50);  // the other program may be just starting to listen
      continue;
    }
    socket.write(kRequest);
    if (!socket.waitForBytesWritten(int(deadline.remainingTime()))) return false;
    QByteArray reply;
    while (!reply.endsWith('\n') && socket.waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 1))))
      reply += socket.readAll();
    return reply == kReply;
  }
  return false;
}

QString SingleInstance::AlreadyOpenText() const {
  return QStringLiteral("このフォルダーの一覧は、すでに別の Kirimo で開いています。\n"
                        "（%1）\n"
                        "開いているほうのウィンドウをお使いください。")
      .arg(QDir::toNativeSeparators(folder_));
}

void BringToFront(QWidget* mainWindow) {
  if (mainWindow->isVisible()) {
    if (mainWindow->isMinimized()) mainWindow->showNormal();
    mainWindow->raise();
    mainWindow->activateWindow();
  }
  if (QWidget* modal = QApplication::activeModalWidget()) {
    modal->raise();
    modal->activateWindow();
  }
}

}  // namespace kirimo
