#include "atomicfile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#else
#include <QDir>
#include <QElapsedTimer>
#include <QSaveFile>
#include <limits>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h names its own ReplaceFile (ReplaceFileW); ours is kirimo::ReplaceFile.
#undef ReplaceFile
#endif

namespace kirimo {

namespace {

QString AsideSuffix(const char* kind) {
  return QLatin1Char('.') + QLatin1String(kind) + QLatin1Char('-') +
         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

// FileStamp::settled for a file just read: its last change lies more than two seconds back.
bool Settled(const FileStamp& stamp) {
  return QDateTime::currentMSecsSinceEpoch() * 1000000 - qMax(stamp.modifiedNs, stamp.changedNs) > 2000000000;
}

}  // namespace

#ifdef Q_OS_UNIX

namespace {

// A descriptor closed when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

Fd OpenFolder(int at, const QByteArray& folder) {
  return Fd(::openat(at, folder.isEmpty() ? "." : folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// A name inside a folder held open by descriptor. `shown` is the path as the user sees
// it, for messages only.
struct Place {
  Fd folder;
  QByteArray name;
  QString shownFolder;  // empty for the current folder, else ending in '/'

  QString Shown(const QByteArray& other) const { return shownFolder + QFile::decodeName(other); }
};

// Splits bytes at the last '/' into the folder part (kept as "/" for the root) and the name.
void SplitBytes(const QByteArray& bytes, QByteArray* folder, QByteArray* name) {
  const qsizetype slash = bytes.lastIndexOf('/');
  if (slash < 0) {
    folder->clear();
    *name = bytes;
  } else {
    *folder = slash == 0 ? QByteArray("/") : bytes.left(slash);
    *name = bytes.mid(slash + 1);
  }
}

// The place of path; false with errno set when its folder cannot be opened.
bool PlaceOf(const QString& path, Place* place) {
  QByteArray folder;
  SplitBytes(QFile::encodeName(path), &folder, &place->name);
  if (place->name.isEmpty()) {
    errno = EISDIR;
    return false;
  }
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  place->shownFolder = slash < 0 ? QString() : path.left(slash + 1);
  place->folder = OpenFolder(AT_FDCWD, folder);
  return place->folder.valid();
}

bool Trusted(uid_t owner) { return owner == ::geteuid() || owner == 0; }

FileStamp StampOf(const struct stat& st) {
  FileStamp stamp;
  stamp.known = true;
  stamp.device = quint64(st.st_dev);
  stamp.inode = quint64(st.st_ino);
  stamp.size = qint64(st.st_size);
  stamp.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp.changedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return stamp;
}

enum class Found { Nothing, Something, Error };

// Looks at what is at the place without following a link; follows links the running
// user may follow (the link and what it names both belong to them or to the
// superuser), moving the place to the file named. *st describes what is there at the
// end; *untrusted says a link was found that is not to be followed (the place is then
// that link). Error: errno says why.
Found Look(Place& place, struct stat* st, bool* untrusted, bool* followed = nullptr, bool* dangling = nullptr) {
  *untrusted = false;
  if (followed) *followed = false;
  if (dangling) *dangling = false;
  for (int depth = 0;; ++depth) {
    if (::fstatat(place.folder.get(), place.name.constData(), st, AT_SYMLINK_NOFOLLOW) != 0)
      return errno == ENOENT ? Found::Nothing : Found::Error;
    if (!S_ISLNK(st->st_mode)) return Found::Something;
    struct stat target;
    const bool named = ::fstatat(place.folder.get(), place.name.constData(), &target, 0) == 0;
    if (!named && errno == ENOENT && dangling) *dangling = true;
    if (depth >= 8 || !Trusted(st->st_uid) || !named || !Trusted(target.st_uid)) {
      *untrusted = true;
      return Found::Something;
    }
    QByteArray link(4096, '\0');
    const ssize_t n = ::readlinkat(place.folder.get(), place.name.constData(), link.data(), size_t(link.size()));
    if (n <= 0 || n >= link.size()) {
      *untrusted = true;
      return Found::Something;
    }
    link.truncate(n);
    QByteArray folder, name;
    SplitBytes(link, &folder, &name);
    if (name.isEmpty()) {
      *untrusted = true;
      return Found::Something;
    }
    if (!folder.isEmpty()) {
      Fd next = OpenFolder(place.folder.get(), folder);
      if (!next.valid()) return Found::Error;
      place.folder = std::move(next);
      place.shownFolder = QFile::decodeName(folder) + QLatin1Char('/');
      if (folder.startsWith('/') && folder.size() == 1) place.shownFolder = QStringLiteral("/");
    }
    place.name = name;
    if (followed) *followed = true;
  }
}

FileProblem NotReadable(const struct stat& st, bool untrusted, bool dangling = false) {
  if (dangling) return FileProblem::Missing;
  if (untrusted) return FileProblem::UntrustedLink;
  if (S_ISDIR(st.st_mode)) return FileProblem::Folder;
  return FileProblem::NotRegular;
}

// A file reached through a link whose size is no whole number of `unit`.
bool NotAList(bool followed, const struct stat& st, qint64 unit) {
  return followed && unit > 0 && qint64(st.st_size) % unit != 0;
}

// Reads up to n bytes at offset 0; the count read, or -1 with errno.
qint64 ReadUpTo(int fd, char* buffer, qint64 n) {
  qint64 got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, buffer + got, size_t(n - got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    got += r;
  }
  return got;
}

// Writes [from, end) of `in` to `out` at outStart, copying only the parts that hold data:
// holes stay holes and the length is set at the end. False with errno on an error.
bool CopyTail(int in, qint64 from, qint64 end, int out, qint64 outStart) {
  QByteArray buffer;
  qint64 pos = from;
  while (pos < end) {
    off_t data = ::lseek(in, off_t(pos), SEEK_DATA);
    off_t hole;
    if (data < 0 && errno == ENXIO) break;  // only a hole is left
    if (data < 0) {                         // no hole finding here: copy it all
      data = off_t(pos);
      hole = off_t(end);
    } else {
      hole = ::lseek(in, data, SEEK_HOLE);
      if (hole < 0 || hole > end) hole = off_t(end);
    }
    loff_t inAt = data;
    loff_t outAt = loff_t(outStart + (data - from));
    while (inAt < hole) {
      const ssize_t n = ::copy_file_range(in, &inAt, out, &outAt, size_t(hole - inAt), 0);
      if (n > 0) continue;
      if (n == 0) {  // the file got shorter meanwhile
        hole = off_t(inAt);
        end = inAt;
        break;
      }
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != EPERM) return false;
      // No copying in the kernel between these two: through a buffer.
      if (buffer.isEmpty()) buffer.resize(64 * 1024);
      const ssize_t r = ::pread(in, buffer.data(), size_t(qMin<qint64>(buffer.size(), hole - inAt)), inAt);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return false;
      if (r == 0) {
        end = inAt;
        break;
      }
      for (ssize_t done = 0; done < r;) {
        const ssize_t w = ::pwrite(out, buffer.constData() + done, size_t(r - done), outAt);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += w;
        outAt += w;
      }
      inAt += r;
    }
    pos = hole;
  }
  struct stat st;
  if (::fstat(out, &st) != 0) return false;
  const qint64 length = outStart + (end - from);
  if (st.st_size < length && ::ftruncate(out, off_t(length)) != 0) return false;
  return true;
}

// A name beside `name` in the folder that nothing has yet.
QByteArray FreeName(int folder, const QByteArray& name, const QString& suffix) {
  const QByteArray base = name + QFile::encodeName(suffix);
  QByteArray candidate = base;
  struct stat st;
  for (int i = 2; ::fstatat(folder, candidate.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0; ++i)
    candidate = base + '-' + QByteArray::number(i);
  return candidate;
}

// 1 when the file at name is neither the expected version nor one with its bytes (a
// touch, or the same bytes written again, is still that version); 0 when it is, or when
// nothing is there; -1 with errno when it cannot be read.
int ChangedSince(int folder, const QByteArray& name, const ReplaceOptions& options) {
  struct stat st;
  if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : -1;
  if (StampOf(st) == options.expected && options.expected.settled) return 0;
  Fd fd(::openat(folder, name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return -1;
  // The bytes that would be written over: up to where the carried bytes start.
  QByteArray head(options.carryFrom >= 0 ? qsizetype(options.carryFrom) : options.expectedHead.size() + 1, '\0');
  const qint64 got = ReadUpTo(fd.get(), head.data(), head.size());
  if (got < 0) return -1;
  head.truncate(qsizetype(got));
  return head != options.expectedHead ? 1 : 0;
}

}  // namespace

FileProblem ProblemOfCode(int code) {
  switch (code) {
    case ENOENT:
    case ENOTDIR: return FileProblem::Missing;
    case EACCES:
    case EPERM: return FileProblem::NoPermission;
    case EISDIR: return FileProblem::Folder;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return FileProblem::DiskFull;
    case EROFS: return FileProblem::ReadOnlyFileSystem;
    case EIO: return FileProblem::InputOutput;
    case ETXTBSY:
    case EBUSY: return FileProblem::InUse;
    case ENAMETOOLONG: return FileProblem::NameTooLong;
    default: return FileProblem::Other;
  }
}

FileResult ProbeFolder(const QString& folder) {
  const Fd at = OpenFolder(AT_FDCWD, QFile::encodeName(folder));
  if (!at.valid()) return FileResult::SystemError(FileStep::OpenFolder, errno);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QByteArray name = ".kirimo-probe-" + QByteArray::number(QRandomGenerator::global()->generate(), 36);
    Fd probe(
        ::openat(at.get(), name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
    if (probe.valid()) {
      ::unlinkat(at.get(), name.constData(), 0);
      return FileResult::Success();
    }
    if (errno != EEXIST) break;
  }
  return FileResult::SystemError(FileStep::Create, errno);
}

FileResult CreateIfMissing(const QString& path, bool* created) {
  if (created) *created = false;
  Place place;
  if (!PlaceOf(path, &place)) return FileResult::SystemError(FileStep::OpenFolder, errno);
  Fd fd(::openat(place.folder.get(), place.name.constData(),
                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666));
  if (!fd.valid()) {
    // Something is there (a dangling link too), which is all that was asked.
    if (errno == EEXIST) return FileResult::Success();
    return FileResult::SystemError(FileStep::Create, errno);
  }
  if (created) *created = true;
  return FileResult::Success();
}

FileStamp StampAt(const QString& path) {
  FileStamp stamp;
  Place place;
  if (!PlaceOf(path, &place)) return stamp;
  struct stat st;
  bool untrusted = false;
  switch (Look(place, &st, &untrusted)) {
    case Found::Nothing: stamp.known = true; return stamp;
    case Found::Error: return stamp;
    case Found::Something: break;
  }
  return StampOf(st);
}

HeadRead ReadHead(const QString& path, qsizetype limit, bool createIfMissing, qint64 linkedSizeUnit) {
  HeadRead result;
  auto fail = [&result](FileStep step, FileProblem problem, int code = 0) {
    static_cast<FileResult&>(result) = FileResult::Failure(step, problem, code);
    return result;
  };
  auto failed = [&fail](FileStep step, int code) { return fail(step, ProblemOfCode(code), code); };
  Place place;
  if (!PlaceOf(path, &place)) return failed(FileStep::OpenFolder, errno);
  if (createIfMissing) {
    Fd made(::openat(place.folder.get(), place.name.constData(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666));
    if (made.valid()) {
      struct stat st;
      if (::fstat(made.get(), &st) == 0) result.stamp = StampOf(st);
      result.created = true;
      result.ok = true;
      return result;
    }
    if (errno != EEXIST) {
      const int error = errno;
      struct stat st;
      result.absent = ::fstatat(place.folder.get(), place.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0;
      return failed(FileStep::Create, error);
    }
  }
  struct stat st;
  bool untrusted = false;
  bool followed = false;
  bool dangling = false;
  switch (Look(place, &st, &untrusted, &followed, &dangling)) {
    case Found::Nothing: result.absent = true; return failed(FileStep::Look, ENOENT);
    case Found::Error: return failed(FileStep::Look, errno);
    case Found::Something: break;
  }
  // Nothing but a plain file is opened, and that without waiting for anyone.
  if (untrusted || !S_ISREG(st.st_mode)) return fail(FileStep::Look, NotReadable(st, untrusted, dangling));
  Fd fd(
      ::openat(place.folder.get(), place.name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return failed(FileStep::Open, errno);
  if (::fstat(fd.get(), &st) != 0) return failed(FileStep::Look, errno);
  if (!S_ISREG(st.st_mode)) return fail(FileStep::Look, NotReadable(st, false));
  if (NotAList(followed, st, linkedSizeUnit)) return fail(FileStep::Look, FileProblem::NotAList);
  result.stamp = StampOf(st);
  result.stamp.settled = Settled(result.stamp);
  const qint64 wanted = qMin<qint64>(limit, st.st_size);
  result.head.resize(qsizetype(wanted));
  const qint64 got = ReadUpTo(fd.get(), result.head.data(), wanted);
  if (got < 0) {
    result.head.clear();
    return failed(FileStep::Read, errno);
  }
  result.head.truncate(qsizetype(got));
  result.ok = true;
  return result;
}

ReplaceResult ReplaceFile(const QString& path, const ContentWriter& write, const ReplaceOptions& options) {
  ReplaceResult result;
  auto fail = [&result](FileStep step, FileProblem problem, int code = 0) {
    static_cast<FileResult&>(result) = FileResult::Failure(step, problem, code);
    return result;
  };
  auto failed = [&fail](FileStep step, int code) { return fail(step, ProblemOfCode(code), code); };
  Place place;
  if (!PlaceOf(path, &place)) return failed(FileStep::OpenFolder, errno);
  const int folder = place.folder.get();

  struct stat old;
  bool untrusted = false;
  bool followed = false;
  bool dangling = false;
  Found found = Found::Nothing;
  if (options.moveAsideFirst) {
    // Whatever is there, a link included, is moved as it is; nothing it names is touched.
    if (::fstatat(folder, place.name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
      const QByteArray aside = FreeName(folder, place.name, AsideSuffix("unreadable"));
      if (::renameat(folder, place.name.constData(), folder, aside.constData()) != 0)
        return failed(FileStep::KeepAside, errno);
      result.keptAs = place.Shown(aside);
    } else if (errno != ENOENT) {
      return failed(FileStep::Look, errno);
    }
  } else {
    found = Look(place, &old, &untrusted, &followed, &dangling);
    if (found == Found::Error) return failed(FileStep::Look, errno);
  }
  const bool exists = found == Found::Something;
  const int at = place.folder.get();  // the folder of the file named, after links
  if (exists && (untrusted || !S_ISREG(old.st_mode)))
    return fail(FileStep::Look, NotReadable(old, untrusted, dangling));
  if (exists && NotAList(followed, old, options.linkedSizeUnit)) return fail(FileStep::Look, FileProblem::NotAList);
  if (exists && ::faccessat(at, place.name.constData(), W_OK, AT_EACCESS) != 0) {
    if (errno == EACCES) return fail(FileStep::Open, FileProblem::ReadOnlyFile, EACCES);
    return failed(FileStep::Open, errno);
  }

  // The file being replaced, opened when its bytes are needed: for the check of another
  // version or to carry its bytes past the new content over.
  Fd current;
  const bool carry = exists && options.carryFrom >= 0 && old.st_size > options.carryFrom;
  if (carry || (exists && options.mustBeReadable)) {
    current = Fd(::openat(at, place.name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    if (!current.valid()) return failed(FileStep::Open, errno);
    if (::fstat(current.get(), &old) != 0) return failed(FileStep::Look, errno);
    if (!S_ISREG(old.st_mode)) return fail(FileStep::Look, NotReadable(old, false));
  }

  // The new file, made beside the old one under a name nobody else uses.
  QByteArray temporary;
  Fd out;
  for (int attempt = 0; attempt < 100 && !out.valid(); ++attempt) {
    temporary = place.name + ".tmp-" + QByteArray::number(QRandomGenerator::global()->generate(), 36);
    out = Fd(::openat(at, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                      exists ? 0600 : 0666));
    if (!out.valid() && errno != EEXIST) break;
  }
  if (!out.valid()) return failed(FileStep::Create, errno);
  bool keepTemporary = false;
  struct Cleanup {
    int folder;
    const QByteArray& name;
    const bool& keep;
    ~Cleanup() {
      if (!keep) ::unlinkat(folder, name.constData(), 0);
    }
  } cleanup{at, temporary, keepTemporary};

  if (exists) {
    if (::geteuid() == 0 && ::fchown(out.get(), old.st_uid, old.st_gid) != 0) return failed(FileStep::KeepOwner, errno);
    if (::fchmod(out.get(), old.st_mode & 07777) != 0) return failed(FileStep::KeepMode, errno);
  }
  {
    QFile device;
    if (!device.open(out.get(), QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
      return failed(FileStep::Write, errno);
    errno = 0;
    if (!write(device)) return failed(FileStep::Write, errno);
    if (carry) {
      const off_t end = ::lseek(out.get(), 0, SEEK_CUR);
      if (end < 0 || !CopyTail(current.get(), options.carryFrom, qint64(old.st_size), out.get(), qint64(end)))
        return failed(FileStep::Write, errno);
    }
  }
  if (::fdatasync(out.get()) != 0) return failed(FileStep::Sync, errno);
  struct stat made;
  if (::fstat(out.get(), &made) != 0) return failed(FileStep::Look, errno);
  if (::close(out.release()) != 0) return failed(FileStep::Close, errno);

  // The last look before the rename, after the slow steps: a version another program put
  // in place meanwhile is not written over.
  if (options.expected.known) {
    const int changed = ChangedSince(at, place.name, options);
    if (changed < 0) return failed(FileStep::Look, errno);
    if (changed > 0) {
      result.changed = true;
      return fail(FileStep::Look, FileProblem::Changed);
    }
  }
  if (::renameat(at, temporary.constData(), at, place.name.constData()) != 0) return failed(FileStep::Rename, errno);
  keepTemporary = true;  // it is the file now
  result.written = StampOf(made);
  // The rename itself on disk: without this a power cut could bring back the old file.
  if (::fsync(at) != 0 && errno != EINVAL && errno != EROFS) return failed(FileStep::SyncFolder, errno);
  result.ok = true;
  return result;
}

#else  // Windows: the same steps through Qt.

namespace {

constexpr qint64 kLockWaitMs = 2000;

// A FILETIME (100 ns steps since 1601) in nanoseconds since 1970.
qint64 NsOf(quint64 ticks) {
  constexpr qint64 kTicksTo1970 = 116444736000000000;
  constexpr qint64 kMaxTicks = std::numeric_limits<qint64>::max() / 100;
  const qint64 since1970 = qint64(qMin<quint64>(ticks, quint64(std::numeric_limits<qint64>::max()))) - kTicksTo1970;
  return qBound(-kMaxTicks, since1970, kMaxTicks) * 100;
}

// The stamp of the file open on handle: the volume's serial number and the file's 64-bit
// index (its identity), the size, and the last write and change times to 100 ns. Not
// known when the system cannot tell.
FileStamp StampOf(HANDLE handle) {
  FileStamp stamp;
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info)) return stamp;
  stamp.known = true;
  stamp.device = info.dwVolumeSerialNumber;
  stamp.inode = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  stamp.size = qint64((quint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  stamp.modifiedNs = NsOf((quint64(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime);
  // The change time moves with any change of the file, a write whose time is set back too.
  FILE_BASIC_INFO basic;
  if (::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
    stamp.changedNs = NsOf(quint64(basic.ChangeTime.QuadPart));
  return stamp;
}

QString FreeName(const QString& path, const QString& suffix) {
  QString name = path + suffix;
  for (int i = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++i)
    name = path + suffix + QLatin1Char('-') + QString::number(i);
  return name;
}

// The system's code of the call that just failed inside Qt. A path not found is a folder
// on the way that is missing.
FileResult LastError(FileStep step) {
  const DWORD code = ::GetLastError();
  return FileResult::SystemError(code == ERROR_PATH_NOT_FOUND ? FileStep::OpenFolder : step, int(code));
}

}  // namespace

FileProblem ProblemOfCode(int code) {
  switch (DWORD(code)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return FileProblem::Missing;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD: return FileProblem::NoPermission;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return FileProblem::DiskFull;
    case ERROR_WRITE_PROTECT: return FileProblem::ReadOnlyFileSystem;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_IO_DEVICE: return FileProblem::InputOutput;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE: return FileProblem::InUse;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW: return FileProblem::NameTooLong;
    default: return FileProblem::Other;
  }
}

FileResult ProbeFolder(const QString& folder) {
  const QString base = QDir(folder).filePath(QStringLiteral(".kirimo-probe-"));
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QString name = base + QString::number(QRandomGenerator::global()->generate(), 36);
    const QString native = QDir::toNativeSeparators(name);
    const HANDLE probe = ::CreateFileW(reinterpret_cast<const wchar_t*>(native.utf16()), GENERIC_WRITE, 0, nullptr,
                                       CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
      ::CloseHandle(probe);
      return FileResult::Success();
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
      return FileResult::SystemError(FileStep::Create, int(error));
  }
  return FileResult::Failure(FileStep::Create, FileProblem::Other);
}

FileResult CreateIfMissing(const QString& path, bool* created) {
  if (created) *created = false;
  const QFileInfo info(path);
  if (info.exists() || info.isSymLink()) return FileResult::Success();
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
    const FileResult failed = LastError(FileStep::Create);
    if (QFileInfo::exists(path)) return FileResult::Success();
    return failed;
  }
  file.close();
  if (created) *created = true;
  return FileResult::Success();
}

// Looked at through a handle opened for the attributes only and sharing everything, so that no other program is held up. Known with file number 0 when
// nothing is there.
FileStamp StampAt(const QString& path) {
  const QString native = QDir::toNativeSeparators(path);
  const HANDLE file = ::CreateFileW(reinterpret_cast<const wchar_t*>(native.utf16()), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    FileStamp nothing;
    const DWORD error = ::GetLastError();
    nothing.known = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return nothing;
  }
  const FileStamp stamp = StampOf(file);
  ::CloseHandle(file);
  return stamp;
}

HeadRead ReadHead(const QString& path, qsizetype limit, bool createIfMissing, qint64 linkedSizeUnit) {
  HeadRead result;
  if (createIfMissing) {
    const FileResult made = CreateIfMissing(path, &result.created);
    if (!made) {
      static_cast<FileResult&>(result) = made;
      result.absent = true;
      return result;
    }
  }
  if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink()) {
    static_cast<FileResult&>(result) = FileResult::SystemError(FileStep::Look, int(ERROR_FILE_NOT_FOUND));
    result.absent = true;
    return result;
  }
  const QFileInfo info(path);
  if (!info.isFile()) {
    static_cast<FileResult&>(result) =
        FileResult::Failure(FileStep::Look, info.isDir() ? FileProblem::Folder : FileProblem::NotRegular);
    return result;
  }
  if (linkedSizeUnit > 0 && info.isSymLink() && info.size() % linkedSizeUnit != 0) {
    static_cast<FileResult&>(result) = FileResult::Failure(FileStep::Look, FileProblem::NotAList);
    return result;
  }
  // Backup, sync and antivirus tools open a file for a moment without sharing it, or lock
  // a range of it: such a file is tried again until it is free, for about two seconds.
  QByteArray head(limit, Qt::Uninitialized);
  QElapsedTimer waited;
  waited.start();
  DWORD error = ERROR_SUCCESS;
  FileStep step = FileStep::Open;
  FileStamp stamp;
  for (;;) {
    error = ERROR_SUCCESS;
    step = FileStep::Open;
    qsizetype got = 0;
    const QString native = QDir::toNativeSeparators(path);
    const HANDLE file =
        ::CreateFileW(reinterpret_cast<const wchar_t*>(native.utf16()), GENERIC_READ,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      error = ::GetLastError();
    } else {
      // The version about to be read: a change during the read shows at the next look.
      stamp = StampOf(file);
      while (got < limit) {
        DWORD read = 0;
        const DWORD want = DWORD(qMin<qsizetype>(limit - got, 1 << 20));
        if (!::ReadFile(file, head.data() + got, want, &read, nullptr)) {
          error = ::GetLastError();
          step = FileStep::Read;
          break;
        }
        if (read == 0) break;
        got += qsizetype(read);
      }
      ::CloseHandle(file);
    }
    if (error == ERROR_SUCCESS) {
      head.truncate(got);
      break;
    }
    const bool locked = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
    if (!locked || waited.elapsed() >= kLockWaitMs) {
      // Still held: not unreadable, only not readable yet.
      result.locked = locked;
      static_cast<FileResult&>(result) = FileResult::SystemError(step, int(error));
      return result;
    }
    ::Sleep(50);
  }
  result.head = std::move(head);
  result.stamp = stamp;
  result.stamp.settled = Settled(result.stamp);
  result.ok = true;
  return result;
}

ReplaceResult ReplaceFile(const QString& path, const ContentWriter& write, const ReplaceOptions& options) {
  ReplaceResult result;
  auto fail = [&result](const FileResult& why) {
    static_cast<FileResult&>(result) = why;
    return result;
  };
  QFileInfo info(path);
  if (options.moveAsideFirst && (info.exists() || info.isSymLink())) {
    const QString aside = FreeName(path, AsideSuffix("unreadable"));
    if (!QFile::rename(path, aside)) return fail(LastError(FileStep::KeepAside));
    result.keptAs = aside;
    info = QFileInfo(path);
  }
  const bool exists = info.exists();
  if (exists && !info.isFile())
    return fail(FileResult::Failure(FileStep::Look, info.isDir() ? FileProblem::Folder : FileProblem::NotRegular));
  if (exists && options.linkedSizeUnit > 0 && info.isSymLink() && info.size() % options.linkedSizeUnit != 0)
    return fail(FileResult::Failure(FileStep::Look, FileProblem::NotAList));
  if (exists && !info.isWritable()) return fail(FileResult::Failure(FileStep::Open, FileProblem::ReadOnlyFile));
  QFile current(path);
  if (exists && !current.open(QIODevice::ReadOnly) && (options.mustBeReadable || options.carryFrom >= 0))
    return fail(LastError(FileStep::Open));

  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return fail(LastError(FileStep::Create));
  ::SetLastError(ERROR_SUCCESS);
  if (!write(file)) {
    const FileResult failed = LastError(FileStep::Write);
    file.cancelWriting();
    return fail(failed);
  }
  if (exists && options.carryFrom >= 0 && info.size() > options.carryFrom && current.seek(options.carryFrom)) {
    while (!current.atEnd()) {
      const QByteArray chunk = current.read(64 * 1024);
      if (current.error() != QFileDevice::NoError || file.write(chunk) != chunk.size()) {
        const FileResult failed = LastError(current.error() != QFileDevice::NoError ? FileStep::Read : FileStep::Write);
        file.cancelWriting();
        return fail(failed);
      }
    }
  }
  current.close();
  // The last look before the new file takes the name: another program's version put in
  // place meanwhile is not written over.
  const QFileInfo now(path);
  if (options.expected.known && now.exists() && (StampAt(path) != options.expected || !options.expected.settled)) {
    QFile again(path);
    if (!again.open(QIODevice::ReadOnly) ||
        again.read(options.carryFrom >= 0 ? options.carryFrom : options.expectedHead.size() + 1) !=
            options.expectedHead) {
      file.cancelWriting();
      result.changed = true;
      return fail(FileResult::Failure(FileStep::Look, FileProblem::Changed));
    }
  }
  if (!file.commit()) return fail(LastError(FileStep::Rename));
  result.written = StampAt(path);
  result.ok = true;
  return result;
}

#endif

FileResult ReplaceFile(const QString& path, const ContentWriter& write) {
  return ReplaceFile(path, write, ReplaceOptions());
}

FileResult ReplaceFile(const QString& path, QByteArrayView bytes) {
  return ReplaceFile(path,
                     [bytes](QIODevice& device) { return device.write(bytes.data(), bytes.size()) == bytes.size(); });
}

namespace {

const char* StepName(FileStep step) {
  switch (step) {
    case FileStep::None: return "";
    case FileStep::OpenFolder: return "opening the folder";
    case FileStep::Look: return "looking at the file";
    case FileStep::Create: return "creating the file";
    case FileStep::Open: return "opening the file";
    case FileStep::Read: return "reading";
    case FileStep::Write: return "writing";
    case FileStep::Sync: return "syncing the new file";
    case FileStep::Close: return "closing the new file";
    case FileStep::Rename: return "renaming the new file into place";
    case FileStep::KeepAside: return "moving the unreadable file aside";
    case FileStep::KeepOwner: return "keeping the owner";
    case FileStep::KeepMode: return "keeping the permissions";
    case FileStep::SyncFolder: return "syncing the folder";
  }
  return "";
}

const char* ProblemName(FileProblem problem) {
  switch (problem) {
    case FileProblem::None: return "";
    case FileProblem::Missing: return "not found";
    case FileProblem::NoPermission: return "permission denied";
    case FileProblem::Folder: return "it is a folder";
    case FileProblem::NotRegular: return "it is not a plain file";
    case FileProblem::DiskFull: return "no space left";
    case FileProblem::ReadOnlyFileSystem: return "read-only file system";
    case FileProblem::ReadOnlyFile: return "the file is read-only";
    case FileProblem::InputOutput: return "input/output error";
    case FileProblem::InUse: return "in use by another program";
    case FileProblem::NameTooLong: return "file name or path too long";
    case FileProblem::UntrustedLink: return "a link that it or the file it names belongs to another user";
    case FileProblem::NotAList: return "a link to a file that is not a list";
    case FileProblem::NoConverter: return "no code page 932 converter for the changed texts";
    case FileProblem::Changed: return "changed by another program";
    case FileProblem::Other: return "error";
  }
  return "";
}

}  // namespace

QString FileResult::Describe() const {
  if (ok) return QStringLiteral("ok");
  QString text = QLatin1String(StepName(step));
  if (!text.isEmpty()) text += QStringLiteral(": ");
  text += QLatin1String(ProblemName(problem));
  if (code != 0) text += QStringLiteral(" (%1, code %2)").arg(qt_error_string(code)).arg(code);
  return text;
}

}  // namespace kirimo
