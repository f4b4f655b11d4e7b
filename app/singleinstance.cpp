#include "singleinstance.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include "singleinstance_win.h"
#endif
#ifdef Q_OS_LINUX
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <cerrno>
#include <cstddef>
#include <cstring>
#endif

namespace kirimo {

namespace {

void Warn(const QString& text) { std::fprintf(stderr, "kirimo: %s\n", qPrintable(text)); }

// Locks ".kirimo.lock", or the user's own second name when that file cannot serve.
FolderLock::Result TakeLock(FolderLock* lock) {
  std::string why;
  const QByteArray first = kLockFileName.toLatin1();
  FolderLock::Result result = lock->Take(first.constData(), &why);
  if (result != FolderLock::Result::Unusable) return result;
  Warn(QStringLiteral("%1: %2; locking the folder by another name").arg(kLockFileName, QString::fromStdString(why)));
#ifdef Q_OS_UNIX
  const QByteArray second = ".kirimo-" + QByteArray::number(qulonglong(::geteuid())) + ".lock";
#else
  const QByteArray second = ".kirimo-user.lock";
#endif
  result = lock->Take(second.constData(), &why);
  if (result == FolderLock::Result::Unusable)
    Warn(QStringLiteral("%1: %2 too").arg(QString::fromLatin1(second), QString::fromStdString(why)));
  return result;
}

#ifdef Q_OS_LINUX
const QByteArray kRequest = "show\n";
const QByteArray kReply = "shown\n";
constexpr int kCallerTimeoutMs = 1000;  // a caller that says nothing in this time is dropped
constexpr int kMaxCallers = 16;         // callers heard at once; a new one replaces the oldest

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

// The user id of the process at the other end of a connected socket; -1 when unknown.
long long PeerUid(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer) return -1;
  return peer.uid;
}

bool IsMe(long long uid) { return uid == static_cast<long long>(::getuid()); }

// A connected socket to the name; -1 when nobody listens there.
int Connect(const sockaddr_un& address, socklen_t length) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Waits for fd to be ready for `events`, at most ms milliseconds.
bool WaitFor(int fd, short events, qint64 ms) {
  pollfd p{fd, events, 0};
  int r;
  do r = ::poll(&p, 1, int(qBound(qint64(0), ms, qint64(60000))));
  while (r < 0 && errno == EINTR);
  return r > 0 && (p.revents & events);
}

QString StrangerText(long long uid) {
  return QStringLiteral("the folder's socket name is held by a process of another user (uid %1)").arg(uid);
}
#endif

}  // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent), folder_(QDir::currentPath()) {}

SingleInstance::~SingleInstance() {
  // The socket first, then the lock: a start that finds the folder free must not find
  // this program's name still in use.
#ifdef Q_OS_LINUX
  if (listenFd_ >= 0) ::close(listenFd_);
#endif
  lock_.Release();
}

QString SingleInstance::ServerName(const QByteArray& folder) {
  QByteArray key;
#ifdef Q_OS_UNIX
  // The folder itself, not a spelling of its path: links, "..", doubled slashes or bytes
  // that are not valid text all lead to the same device and inode, and to the same
  // resolved path. The path is part of the name too, because the system hands a removed
  // folder's inode to the next new one: a program still running in a removed folder must
  // not pass for the guard of a new folder.
  const char* const name = folder.isEmpty() ? "." : folder.constData();
  struct stat info {};
  char* const resolved = ::realpath(name, nullptr);
  if (::stat(name, &info) == 0 && S_ISDIR(info.st_mode))
    key = "dev " + QByteArray::number(qulonglong(info.st_dev)) + " ino " + QByteArray::number(qulonglong(info.st_ino)) +
          " path " + (resolved ? QByteArray(resolved) : folder);
  else
    key = "path " + folder;
  std::free(resolved);
  key += '\0' + QByteArray::number(qulonglong(::getuid()));  // each user a name of their own
#else
  const QString path = QFile::decodeName(folder);
  QString canonical = QFileInfo(path).canonicalFilePath();
  if (canonical.isEmpty()) canonical = QFileInfo(path).absoluteFilePath();
  key = canonical.toCaseFolded().toUtf8();
#endif
  return QStringLiteral("kirimo-") +
         QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32));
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
  // No lock file at all: the socket's name alone guards the folder.
  switch (Listen()) {
    case Listening::Yes: return true;
    case Listening::NameInUseByUs: return false;
    case Listening::No: break;
  }
  Warn(QStringLiteral("nothing guards this folder against a second program"));
  return true;
}

SingleInstance::Listening SingleInstance::Listen() {
#ifdef Q_OS_LINUX
  sockaddr_un address;
  const socklen_t length = AbstractAddress(ServerName("."), &address);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Listening::No;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 8) != 0) {
    const int error = errno;
    ::close(fd);
    if (error != EADDRINUSE) return Listening::No;
    const int other = Connect(address, length);
    if (other < 0) return Listening::No;  // gone meanwhile
    const long long uid = PeerUid(other);
    ::close(other);
    if (IsMe(uid)) return Listening::NameInUseByUs;
    Warn(StrangerText(uid) + QStringLiteral("; a second start cannot bring this window to the front"));
    return Listening::No;
  }
  listenFd_ = fd;
  notifier_ = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &SingleInstance::Accept);
  return Listening::Yes;
#elif defined(Q_OS_WIN)
  auto* listener = new WindowsShowListener(
      ServerName("."),
      [this] {
        if (show_) show_();
      },
      this);
  if (listener->listening()) return Listening::Yes;
  delete listener;
  return Listening::No;
#else
  return Listening::No;
#endif
}

void SingleInstance::Accept() {
#ifdef Q_OS_LINUX
  int client;
  while ((client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0) {
    // Only the same user may ask: the abstract namespace has no file permissions.
    if (!IsMe(PeerUid(client))) {
      ::close(client);
      continue;
    }
    if (callers_.size() >= kMaxCallers) HangUp(callers_.first());  // the newest is heard
    // Each caller is heard without waiting for it: the window never stalls on one that
    // says nothing, and one that says nothing for a second is dropped.
    auto* readable = new QSocketNotifier(qintptr(client), QSocketNotifier::Read, this);
    callers_ << readable;
    // The descriptor lives as long as its notifier, whichever way that goes.
    connect(readable, &QObject::destroyed, [client] { ::close(client); });
    QTimer::singleShot(kCallerTimeoutMs, readable, [this, readable] { HangUp(readable); });
    auto heard = std::make_shared<QByteArray>();
    connect(readable, &QSocketNotifier::activated, readable, [this, client, readable, heard] {
      char buffer[16];
      const ssize_t n = ::read(client, buffer, sizeof buffer);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
      if (n > 0) {
        heard->append(buffer, int(n));
        if (heard->size() < kRequest.size() && kRequest.startsWith(*heard)) return;  // more to come
      }
      if (*heard == kRequest) {
        if (show_) show_();
        // MSG_NOSIGNAL: an asker that gave up meanwhile must not end this program by SIGPIPE.
        [[maybe_unused]] ssize_t sent = ::send(client, kReply.constData(), size_t(kReply.size()), MSG_NOSIGNAL);
      }
      HangUp(readable);
    });
  }
#endif
}

void SingleInstance::HangUp(QSocketNotifier* caller) {
  if (!callers_.removeOne(caller)) return;  // already done with
  caller->setEnabled(false);
  caller->deleteLater();
}

bool SingleInstance::AskOtherToShow(int timeoutMs) {
#ifdef Q_OS_LINUX
  const QDeadlineTimer deadline(timeoutMs);
  sockaddr_un address;
  const socklen_t length = AbstractAddress(ServerName("."), &address);
  while (!deadline.hasExpired()) {
    const int fd = Connect(address, length);
    if (fd < 0) {
      QThread::msleep(50);  // the other program may be just starting to listen
      continue;
    }
    // Only the program of this same user is asked and believed.
    const long long uid = PeerUid(fd);
    if (!IsMe(uid)) {
      ::close(fd);
      strangerAnswered_ = true;
      Warn(StrangerText(uid) + QStringLiteral("; its answer is not trusted"));
      return false;
    }
    QByteArray reply;
    if (::send(fd, kRequest.constData(), size_t(kRequest.size()), MSG_NOSIGNAL) == kRequest.size()) {
      char buffer[16];
      while (!reply.endsWith('\n') && reply.size() < 16 && WaitFor(fd, POLLIN, deadline.remainingTime())) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        reply.append(buffer, int(n));
      }
    }
    ::close(fd);
    return reply == kReply;
  }
#elif defined(Q_OS_WIN)
  return AskWindowsProgramToShow(ServerName("."), timeoutMs);
#else
  Q_UNUSED(timeoutMs);
#endif
  return false;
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
