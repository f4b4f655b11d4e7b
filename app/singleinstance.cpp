#include "singleinstance.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QThread>
#include <QWidget>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include "singleinstance_win.h"
#endif
#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#endif

namespace kirimo {

namespace {
const QByteArray kRequest = "show\n";
const QByteArray kReply = "shown\n";

#ifdef Q_OS_LINUX
// The socket's address in Linux's abstract namespace: no file is made, and the name goes
// away with the process that holds it.
socklen_t AbstractAddress(const QString& name, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  const QByteArray bytes = name.toLatin1();
  const size_t length = qMin(size_t(bytes.size()), sizeof address->sun_path - 1);
  std::memcpy(address->sun_path + 1, bytes.constData(), length);
  return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + length);
}

// Waits for fd to be ready for `events`, at most ms milliseconds.
bool WaitFor(int fd, short events, qint64 ms) {
  pollfd p{fd, events, 0};
  int r;
  do r = ::poll(&p, 1, int(qBound(qint64(0), ms, qint64(60000))));
  while (r < 0 && errno == EINTR);
  return r > 0 && (p.revents & events);
}
#endif
}  // namespace

SingleInstance::SingleInstance(const QString& folder, QObject* parent)
    : QObject(parent), folder_(QFileInfo(folder).absoluteFilePath()) {}

SingleInstance::~SingleInstance() {  // the lock goes with lock_
#ifdef Q_OS_LINUX
  if (listenFd_ >= 0) ::close(listenFd_);
#endif
}

QString SingleInstance::ServerName(const QString& folder) {
  QString canonical = QFileInfo(folder).canonicalFilePath();
  if (canonical.isEmpty()) canonical = QFileInfo(folder).absoluteFilePath();
  QByteArray key = canonical.toUtf8();
#ifdef Q_OS_UNIX
  key += '\0' + QByteArray::number(qulonglong(::getuid()));  // each user a name of their own
#elif defined(Q_OS_WIN)
  key = canonical.toCaseFolded().toUtf8();  // C:\Users and c:\users are one folder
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
#ifdef Q_OS_LINUX
  sockaddr_un address;
  const socklen_t length = AbstractAddress(ServerName(folder_), &address);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);  // no knocking then; the lock still guards the folder
    return;
  }
  listenFd_ = fd;
  notifier_ = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &SingleInstance::Answer);
#elif defined(Q_OS_WIN)
  new WindowsShowListener(ServerName(folder_), [this] { if (show_) show_(); }, this);
#endif
}

void SingleInstance::Answer() {
#ifdef Q_OS_LINUX
  int client;
  while ((client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0) {
    // Only the same user may ask: the abstract namespace has no file permissions.
    ucred peer{};
    socklen_t size = sizeof peer;
    const bool sameUser =
        ::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
    char buffer[16] = {};
    if (sameUser && WaitFor(client, POLLIN, 1000)) {
      const ssize_t n = ::read(client, buffer, sizeof buffer);
      if (n > 0 && QByteArray(buffer, int(n)) == kRequest) {
        if (show_) show_();
        // MSG_NOSIGNAL: an asker that gave up meanwhile must not end this program by SIGPIPE.
        [[maybe_unused]] ssize_t sent = ::send(client, kReply.constData(), size_t(kReply.size()), MSG_NOSIGNAL);
      }
    }
    ::close(client);
  }
#endif
}

bool SingleInstance::AskOtherToShow(int timeoutMs) {
#ifdef Q_OS_LINUX
  const QDeadlineTimer deadline(timeoutMs);
  sockaddr_un address;
  const socklen_t length = AbstractAddress(ServerName(folder_), &address);
  while (!deadline.hasExpired()) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
      ::close(fd);
      QThread::msleep(50);  // the other program may be just starting to listen
      continue;
    }
    QByteArray reply;
    if (::send(fd, kRequest.constData(), size_t(kRequest.size()), MSG_NOSIGNAL) == kRequest.size()) {
      char buffer[16];
      while (!reply.endsWith('\n') && WaitFor(fd, POLLIN, deadline.remainingTime())) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        reply.append(buffer, int(n));
      }
    }
    ::close(fd);
    return reply == kReply;
  }
#elif defined(Q_OS_WIN)
  return AskWindowsProgramToShow(ServerName(folder_), timeoutMs);
#else
  Q_UNUSED(timeoutMs);
#endif
  return false;
}

QString SingleInstance::AlreadyOpenText() const {
  return QStringLiteral("このフォルダーの一覧は、すでに別の Kirimo で開いています。\n"
                        "（%1）\n"
                        "開いているほうのウィンドウをお使いください。")
      .arg(QDir::toNativeSeparators(folder_));
}

void BringToFront(QWidget* mainWindow) {
#ifdef Q_OS_WIN
  if (mainWindow->isVisible() && QGuiApplication::platformName() == QLatin1String("windows"))
    RestoreWindowsWindow(mainWindow);
#endif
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
