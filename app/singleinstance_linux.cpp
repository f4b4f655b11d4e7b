// The Linux half of singleinstance.h: a socket in the abstract namespace, its callers
// known by their peer credentials.

#include "singleinstance.h"

#include "singleinstance_shared.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace kirimo {

using singleinstance::Warn;

namespace {

const QByteArray kRequest = "show";  // then the fields of the handover, then '\n'
const QByteArray kReply = "shown\n";
constexpr int kMaxRequest = 2048;
constexpr int kCallerTimeoutMs = 1000;  // a caller that says nothing in this time is dropped
constexpr int kAcceptsPerTurn = 4;      // callers taken in per turn of the event loop
constexpr int kFloodPauseMs = 10;       // with more waiting, the next ones after this pause
constexpr int kProbeTimeoutMs = 1000;   // the first start's look at who holds the name
constexpr int kBacklog = 16;

// No file is made for a name in the abstract namespace, and the name goes away with the
// process that holds it.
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

}  // namespace

namespace singleinstance {

QByteArray SecondLockName() { return ".kirimo-" + QByteArray::number(qulonglong(::geteuid())) + ".lock"; }

QByteArray FolderKey(const QByteArray& folder) {
  // The folder itself, not a spelling of its path: links, "..", doubled slashes or bytes
  // that are not valid text lead to the same device, inode and resolved path. The path
  // counts too, as a removed folder's inode goes to the next new one: a program still
  // running in a removed folder must not pass for the guard of a new one.
  const char* const name = folder.isEmpty() ? "." : folder.constData();
  struct stat info {};
  char* const resolved = ::realpath(name, nullptr);
  QByteArray key;
  if (::stat(name, &info) == 0 && S_ISDIR(info.st_mode))
    key = "dev " + QByteArray::number(qulonglong(info.st_dev)) + " ino " + QByteArray::number(qulonglong(info.st_ino)) +
          " path " + (resolved ? QByteArray(resolved) : folder);
  else
    key = "path " + folder;
  std::free(resolved);
  return key + '\0' + QByteArray::number(qulonglong(::getuid()));  // each user a name of their own
}

void RestoreNativeWindow(QWidget*) {}

}  // namespace singleinstance

struct SingleInstance::Platform {
  struct Caller {
    quint64 id = 0;
    int fd = -1;
    QSocketNotifier* notifier = nullptr;
    QByteArray heard;
  };

  Platform(SingleInstance* guard, int fd);
  ~Platform();
  void Accept();
  void Hear(quint64 id);
  void HangUp(quint64 id);

  SingleInstance* const owner;
  const int listenFd;
  QSocketNotifier* const notifier;
  std::vector<std::unique_ptr<Caller>> callers;  // the connections being heard, oldest first
  quint64 nextCaller = 0;
};

void SingleInstance::PlatformEnd::operator()(Platform* platform) const { delete platform; }

SingleInstance::Platform::Platform(SingleInstance* guard, int fd)
    : owner(guard), listenFd(fd), notifier(new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, guard)) {
  QObject::connect(notifier, &QSocketNotifier::activated, owner, [this] { Accept(); });
}

SingleInstance::Platform::~Platform() {
  ::close(listenFd);
  while (!callers.empty()) HangUp(callers.front()->id);
}

SingleInstance::Listening SingleInstance::Listen() {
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
  platform_.reset(new Platform(this, fd));
  return Listening::Alone;
}

void SingleInstance::Platform::Accept() {
  // A few callers a turn, then a pause: a flood neither holds the window up nor runs the
  // program's descriptors out.
  for (int taken = 0; taken < kAcceptsPerTurn; ++taken) {
    const int client = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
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
    if (int(callers.size()) >= kMaxCallers) HangUp(callers.front()->id);  // the newest is heard
    auto caller = std::make_unique<Caller>();
    caller->id = ++nextCaller;
    caller->fd = client;
    // Each caller is heard without waiting for it: the window never stalls on one that
    // says nothing, and one that says nothing for a second is dropped.
    caller->notifier = new QSocketNotifier(qintptr(client), QSocketNotifier::Read, owner);
    const quint64 id = caller->id;
    QObject::connect(caller->notifier, &QSocketNotifier::activated, owner, [this, id] { Hear(id); });
    QTimer::singleShot(kCallerTimeoutMs, caller->notifier, [this, id] { HangUp(id); });
    callers.push_back(std::move(caller));
    Hear(id);  // a second start's request is there already, most often
  }
  notifier->setEnabled(false);
  QTimer::singleShot(kFloodPauseMs, notifier, [n = notifier] { n->setEnabled(true); });
}

void SingleInstance::Platform::Hear(quint64 id) {
  auto found = std::find_if(callers.begin(), callers.end(), [id](const auto& c) { return c->id == id; });
  if (found == callers.end()) return;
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
    if (owner->show_) owner->show_(activation);
    [[maybe_unused]] ssize_t sent = ::send(fd, kReply.constData(), size_t(kReply.size()), MSG_NOSIGNAL);
    break;
  }
  HangUp(id);
}

void SingleInstance::Platform::HangUp(quint64 id) {
  auto found = std::find_if(callers.begin(), callers.end(), [id](const auto& c) { return c->id == id; });
  if (found == callers.end()) return;  // already done with
  std::unique_ptr<Caller> caller = std::move(*found);
  callers.erase(found);
  // The descriptor goes at once; the notifier, which may be the one calling, later.
  caller->notifier->setEnabled(false);
  caller->notifier->deleteLater();
  ::close(caller->fd);
}

bool SingleInstance::AskBefore(const QDeadlineTimer& deadline, const Activation& activation) {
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
  return false;
}

}  // namespace kirimo
