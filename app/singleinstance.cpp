#include "singleinstance.h"

#include "logging.h"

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
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include "singleinstance_win.h"
#include "windowsuser.h"
#endif
#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <cerrno>
#include <cstddef>
#include <cstring>
#endif

namespace kirimo {

namespace {

void Warn(const QString& text) { qCWarning(lcKirimo, "%s", qUtf8Printable(text)); }

// Locks ".kirimo.lock", or the user's own second name when that file cannot serve.
FolderLock::Result TakeLock(FolderLock* lock) {
  std::string why;
  const QByteArray first = kLockFileName.toLatin1();
  FolderLock::Result result = lock->Take(first.constData(), &why);
  if (result != FolderLock::Result::Unusable) return result;
  Warn(QStringLiteral("%1: %2; locking the folder by another name").arg(kLockFileName, QString::fromStdString(why)));
#ifdef Q_OS_UNIX
  const QByteArray second = ".kirimo-" + QByteArray::number(qulonglong(::geteuid())) + ".lock";
#elif defined(Q_OS_WIN)
  // The user's SID: another user of the computer cannot take this name first.
  const std::string sid = WindowsUserSid();
  const QByteArray second = ".kirimo-" + QByteArray::fromStdString(sid.empty() ? std::string("user") : sid) + ".lock";
#else
  const QByteArray second = ".kirimo-user.lock";
#endif
  result = lock->Take(second.constData(), &why);
  if (result == FolderLock::Result::Unusable)
    Warn(QStringLiteral("%1: %2 too").arg(QString::fromLatin1(second), QString::fromStdString(why)));
  return result;
}

#ifdef Q_OS_LINUX
const QByteArray kRequest = "show";  // then the fields of the handover, then '\n'
const QByteArray kReply = "shown\n";
constexpr int kMaxRequest = 2048;
constexpr int kCallerTimeoutMs = 1000;  // a caller that says nothing in this time is dropped
constexpr int kAcceptsPerTurn = 4;      // callers taken in per turn of the event loop
constexpr int kFloodPauseMs = 10;       // with more waiting, the next ones after this pause
constexpr int kProbeTimeoutMs = 1000;   // the first start's look at who holds the name
constexpr int kBacklog = 16;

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

enum class Knock { Connected, NoOne, NoAnswer };

// Connects to the name before the deadline. The wait for room in a full queue is bounded
// by the socket's send time-out, so that a program that never takes its callers in (a
// stranger's, or ours stopped) holds nobody past the deadline; the connected socket is
// non-blocking. NoOne: nobody listens there.
Knock Connect(const sockaddr_un& address, socklen_t length, const QDeadlineTimer& deadline, int* fd) {
  for (;;) {
    const qint64 left = deadline.remainingTime();
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (left <= 0 ? SOCK_NONBLOCK : 0), 0);
    if (s < 0) return Knock::NoOne;
    if (left > 0) {
      const timeval limit{time_t(left / 1000), suseconds_t((left % 1000) * 1000)};
      ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    }
    if (::connect(s, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
      ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK);
      *fd = s;
      return Knock::Connected;
    }
    const int error = errno;
    ::close(s);
    if (error == EINTR && !deadline.hasExpired()) continue;
    return error == EAGAIN || error == EINTR ? Knock::NoAnswer : Knock::NoOne;
  }
}

bool WaitFor(int fd, short events, qint64 ms) {
  pollfd p{fd, events, 0};
  int r;
  do r = ::poll(&p, 1, int(qBound(qint64(0), ms, qint64(60000))));
  while (r < 0 && errno == EINTR);
  return r > 0 && (p.revents & events);
}

bool SendAll(int fd, const QByteArray& bytes, const QDeadlineTimer& deadline) {
  qsizetype sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL: a peer that went away must not end this program by SIGPIPE.
    const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
    if (n > 0) {
      sent += n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && WaitFor(fd, POLLOUT, deadline.remainingTime())) continue;
    return false;
  }
  return true;
}

QString StrangerText(long long uid) {
  return QStringLiteral("the folder's socket name is held by a process of another user (uid %1)").arg(uid);
}
#endif

}  // namespace

struct SingleInstance::Caller {
  quint64 id = 0;
  int fd = -1;
  QSocketNotifier* notifier = nullptr;
  QByteArray heard;
};

SingleInstance::SingleInstance(QObject* parent)
    : QObject(parent), folder_(QDir::currentPath()), deadline_(kStartTimeoutMs) {}

SingleInstance::~SingleInstance() {
  // The socket first, then the lock: a start that finds the folder free must not find
  // this program's name still in use.
#ifdef Q_OS_LINUX
  if (listenFd_ >= 0) ::close(listenFd_);
  while (!callers_.empty()) HangUp(callers_.front()->id);
#endif
  lock_.Release();
}

QString SingleInstance::ServerName(const QByteArray& folder) {
  QByteArray key;
#ifdef Q_OS_UNIX
  // The folder itself, not a spelling of its path: links, "..", doubled slashes or bytes
  // that are not valid text lead to the same device, inode and resolved path. The path
  // counts too, as a removed folder's inode goes to the next new one: a program still
  // running in a removed folder must not pass for the guard of a new one.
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
  // No lock file at all: the name alone guards the folder (on Linux; on Windows a second
  // program can make a window of the same name).
  switch (Listen()) {
    case Listening::Yes: return true;
    case Listening::NameInUseByUs: return false;
    case Listening::No: break;
  }
  Warn(QStringLiteral("nothing guards this folder against a second program"));
  unguarded_ = true;
  return true;
}

SingleInstance::Listening SingleInstance::Listen() {
#ifdef Q_OS_LINUX
  sockaddr_un address;
  const socklen_t length = AbstractAddress(ServerName("."), &address);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Listening::No;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, kBacklog) != 0) {
    const int error = errno;
    ::close(fd);
    if (error != EADDRINUSE) return Listening::No;
    // Who holds it? The answer is the connection itself (its peer's user), so a holder
    // that takes nobody in is known only by the time running out.
    int other = -1;
    const QDeadlineTimer probe(qMin<qint64>(kProbeTimeoutMs, qMax<qint64>(0, deadline_.remainingTime())));
    switch (Connect(address, length, probe, &other)) {
      case Knock::NoOne: return Listening::No;  // gone meanwhile
      case Knock::NoAnswer:
        Warn(
            QStringLiteral("the folder's socket name is held by a process that does not answer; a second start "
                           "cannot bring this window to the front"));
        return Listening::No;
      case Knock::Connected: break;
    }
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
        if (show_) show_({});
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
  // A few callers a turn, then a pause: a flood neither holds the window up nor runs the
  // program's descriptors out.
  for (int taken = 0; taken < kAcceptsPerTurn; ++taken) {
    const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;  // all taken in
      break;                                                // out of descriptors, say: tried again after the pause
    }
    // Only the same user may ask: the abstract namespace has no file permissions.
    if (!IsMe(PeerUid(client))) {
      ::close(client);
      continue;
    }
    if (int(callers_.size()) >= kMaxCallers) HangUp(callers_.front()->id);  // the newest is heard
    auto caller = std::make_unique<Caller>();
    caller->id = ++nextCaller_;
    caller->fd = client;
    // Each caller is heard without waiting for it: the window never stalls on one that
    // says nothing, and one that says nothing for a second is dropped.
    caller->notifier = new QSocketNotifier(qintptr(client), QSocketNotifier::Read, this);
    const quint64 id = caller->id;
    connect(caller->notifier, &QSocketNotifier::activated, this, [this, id] { Hear(id); });
    QTimer::singleShot(kCallerTimeoutMs, caller->notifier, [this, id] { HangUp(id); });
    callers_.push_back(std::move(caller));
    Hear(id);  // a second start's request is there already, most often
  }
  notifier_->setEnabled(false);
  QTimer::singleShot(kFloodPauseMs, notifier_, [notifier = notifier_] { notifier->setEnabled(true); });
#endif
}

void SingleInstance::Hear(quint64 id) {
#ifdef Q_OS_LINUX
  auto found = std::find_if(callers_.begin(), callers_.end(), [id](const auto& c) { return c->id == id; });
  if (found == callers_.end()) return;
  Caller& caller = **found;
  for (;;) {
    char buffer[512];
    const ssize_t n = ::read(caller.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;  // more to come
    if (n <= 0) break;                     // gone, or an error
    caller.heard.append(buffer, int(n));
    const qsizetype end = caller.heard.indexOf('\n');
    const QByteArray start = caller.heard.left(kRequest.size() + 1);
    const bool mayBeRequest = (kRequest + ' ').startsWith(start) || (kRequest + '\n').startsWith(start);
    if (!mayBeRequest || caller.heard.size() > kMaxRequest) break;
    if (end < 0) continue;
    const Activation activation = Activation::Decode(caller.heard.mid(kRequest.size(), end - kRequest.size()));
    const int fd = caller.fd;
    if (show_) show_(activation);
    [[maybe_unused]] ssize_t sent = ::send(fd, kReply.constData(), size_t(kReply.size()), MSG_NOSIGNAL);
    break;
  }
  HangUp(id);
#else
  Q_UNUSED(id);
#endif
}

void SingleInstance::HangUp(quint64 id) {
  auto found = std::find_if(callers_.begin(), callers_.end(), [id](const auto& c) { return c->id == id; });
  if (found == callers_.end()) return;  // already done with
  std::unique_ptr<Caller> caller = std::move(*found);
  callers_.erase(found);
  // The descriptor goes at once; the notifier, which may be the one calling, later.
  caller->notifier->setEnabled(false);
  caller->notifier->deleteLater();
#ifdef Q_OS_LINUX
  ::close(caller->fd);
#endif
}

bool SingleInstance::AskOtherToShow(int timeoutMs, const Activation& activation) {
  const QDeadlineTimer deadline = timeoutMs == kRestOfTheStart ? deadline_ : QDeadlineTimer(timeoutMs);
#ifdef Q_OS_LINUX
  sockaddr_un address;
  const socklen_t length = AbstractAddress(ServerName("."), &address);
  while (!deadline.hasExpired()) {
    int fd = -1;
    const Knock knock = Connect(address, length, deadline, &fd);
    if (knock == Knock::NoAnswer) return false;
    if (knock == Knock::NoOne) {
      // The other program may be just starting to listen.
      QThread::msleep(ulong(qBound(qint64(0), deadline.remainingTime(), qint64(50))));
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
    if (SendAll(fd, kRequest + activation.Encode() + '\n', deadline)) {
      char buffer[16];
      while (!reply.endsWith('\n') && reply.size() < 16 && WaitFor(fd, POLLIN, deadline.remainingTime())) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        reply.append(buffer, int(n));
      }
    }
    ::close(fd);
    return reply == kReply;
  }
#elif defined(Q_OS_WIN)
  Q_UNUSED(activation);
  bool stranger = false;
  const bool shown =
      AskWindowsProgramToShow(ServerName("."), int(qMax<qint64>(1, deadline.remainingTime())), &stranger);
  strangerAnswered_ = stranger;
  return shown;
#else
  Q_UNUSED(deadline);
  Q_UNUSED(activation);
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

QString SingleInstance::UnguardedText() const {
  return QStringLiteral(
             "このフォルダーで Kirimo が二重に開かれるのを防げません。\n"
             "（%1）\n"
             "このフォルダーで Kirimo をもう一つ開かないでください。")
      .arg(QDir::toNativeSeparators(folder_));
}

void BringToFront(QWidget* mainWindow, const Activation& activation) {
#ifdef Q_OS_WIN
  if (mainWindow->isVisible() && QGuiApplication::platformName() == QLatin1String("windows"))
    RestoreWindowsWindow(mainWindow);
#endif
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
