// The POSIX half of atomicfile.h: every call through descriptors of the folders on the way.

#include "atomicfile.h"

#include "atomicfile_shared.h"

#include <QFile>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace kirimo {

namespace {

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

// The file `name` in `folder`, opened for reading without following a link, without
// waiting for a FIFO's writer and without becoming the program's terminal.
Fd OpenToRead(int folder, const QByteArray& name) {
  return Fd(::openat(folder, name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
}

// A new file `name` in `folder`, made only when nothing is at the name, not even a link.
Fd CreateNew(int folder, const QByteArray& name, mode_t mode) {
  return Fd(::openat(folder, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode));
}

// A name inside a folder held open by descriptor. Shown() names a file there as the
// user would write its path, for messages only.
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

// Reads up to n bytes from where fd stands; the count read, or -1 with errno.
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
  Fd fd = OpenToRead(folder, name);
  if (!fd.valid()) return -1;
  QByteArray head(qsizetype(atomicfile::ComparedLength(options)), '\0');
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
    Fd probe = CreateNew(at.get(), name, 0600);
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
  Fd fd = CreateNew(place.folder.get(), place.name, 0666);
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
  const atomicfile::Failing fail(result);
  Place place;
  if (!PlaceOf(path, &place)) return fail.System(FileStep::OpenFolder, errno);
  if (createIfMissing) {
    Fd made = CreateNew(place.folder.get(), place.name, 0666);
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
      return fail.System(FileStep::Create, error);
    }
  }
  struct stat st;
  bool untrusted = false;
  bool followed = false;
  bool dangling = false;
  switch (Look(place, &st, &untrusted, &followed, &dangling)) {
    case Found::Nothing: result.absent = true; return fail.System(FileStep::Look, ENOENT);
    case Found::Error: return fail.System(FileStep::Look, errno);
    case Found::Something: break;
  }
  // Nothing but a plain file is opened, and that without waiting for anyone.
  if (untrusted || !S_ISREG(st.st_mode)) return fail(FileStep::Look, NotReadable(st, untrusted, dangling));
  Fd fd = OpenToRead(place.folder.get(), place.name);
  if (!fd.valid()) return fail.System(FileStep::Open, errno);
  if (::fstat(fd.get(), &st) != 0) return fail.System(FileStep::Look, errno);
  if (!S_ISREG(st.st_mode)) return fail(FileStep::Look, NotReadable(st, false));
  if (atomicfile::NotAList(followed, qint64(st.st_size), linkedSizeUnit))
    return fail(FileStep::Look, FileProblem::NotAList);
  result.stamp = StampOf(st);
  result.stamp.settled = atomicfile::Settled(result.stamp);
  const qint64 wanted = qMin<qint64>(limit, st.st_size);
  result.head.resize(qsizetype(wanted));
  const qint64 got = ReadUpTo(fd.get(), result.head.data(), wanted);
  if (got < 0) {
    result.head.clear();
    return fail.System(FileStep::Read, errno);
  }
  result.head.truncate(qsizetype(got));
  result.ok = true;
  return result;
}

ReplaceResult ReplaceFile(const QString& path, const ContentWriter& write, const ReplaceOptions& options) {
  ReplaceResult result;
  const atomicfile::Failing fail(result);
  Place place;
  if (!PlaceOf(path, &place)) return fail.System(FileStep::OpenFolder, errno);
  const int folder = place.folder.get();

  struct stat old;
  bool untrusted = false;
  bool followed = false;
  bool dangling = false;
  Found found = Found::Nothing;
  if (options.moveAsideFirst) {
    // Whatever is there, a link included, is moved as it is; nothing it names is touched.
    if (::fstatat(folder, place.name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
      const QByteArray aside = FreeName(folder, place.name, atomicfile::AsideSuffix("unreadable"));
      if (::renameat(folder, place.name.constData(), folder, aside.constData()) != 0)
        return fail.System(FileStep::KeepAside, errno);
      result.keptAs = place.Shown(aside);
    } else if (errno != ENOENT) {
      return fail.System(FileStep::Look, errno);
    }
  } else {
    found = Look(place, &old, &untrusted, &followed, &dangling);
    if (found == Found::Error) return fail.System(FileStep::Look, errno);
  }
  const bool exists = found == Found::Something;
  const int at = place.folder.get();  // the folder of the file named, after links
  if (exists && (untrusted || !S_ISREG(old.st_mode)))
    return fail(FileStep::Look, NotReadable(old, untrusted, dangling));
  if (exists && atomicfile::NotAList(followed, qint64(old.st_size), options.linkedSizeUnit))
    return fail(FileStep::Look, FileProblem::NotAList);
  if (exists && ::faccessat(at, place.name.constData(), W_OK, AT_EACCESS) != 0) {
    if (errno == EACCES) return fail(FileStep::Open, FileProblem::ReadOnlyFile, EACCES);
    return fail.System(FileStep::Open, errno);
  }

  // The file being replaced, opened when its bytes are needed: for the check of another
  // version or to carry its bytes past the new content over.
  Fd current;
  const bool carry = exists && options.carryFrom >= 0 && old.st_size > options.carryFrom;
  if (carry || (exists && options.mustBeReadable)) {
    current = OpenToRead(at, place.name);
    if (!current.valid()) return fail.System(FileStep::Open, errno);
    if (::fstat(current.get(), &old) != 0) return fail.System(FileStep::Look, errno);
    if (!S_ISREG(old.st_mode)) return fail(FileStep::Look, NotReadable(old, false));
  }

  QByteArray temporary;
  Fd out;
  for (int attempt = 0; attempt < 100 && !out.valid(); ++attempt) {
    temporary = place.name + ".tmp-" + QByteArray::number(QRandomGenerator::global()->generate(), 36);
    out = CreateNew(at, temporary, exists ? 0600 : 0666);
    if (!out.valid() && errno != EEXIST) break;
  }
  if (!out.valid()) return fail.System(FileStep::Create, errno);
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
    if (::geteuid() == 0 && ::fchown(out.get(), old.st_uid, old.st_gid) != 0)
      return fail.System(FileStep::KeepOwner, errno);
    if (::fchmod(out.get(), old.st_mode & 07777) != 0) return fail.System(FileStep::KeepMode, errno);
  }
  {
    QFile device;
    if (!device.open(out.get(), QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
      return fail.System(FileStep::Write, errno);
    errno = 0;
    if (!write(device)) return fail.System(FileStep::Write, errno);
    if (carry) {
      const off_t end = ::lseek(out.get(), 0, SEEK_CUR);
      if (end < 0 || !CopyTail(current.get(), options.carryFrom, qint64(old.st_size), out.get(), qint64(end)))
        return fail.System(FileStep::Write, errno);
    }
  }
  if (::fdatasync(out.get()) != 0) return fail.System(FileStep::Sync, errno);
  struct stat made;
  if (::fstat(out.get(), &made) != 0) return fail.System(FileStep::Look, errno);
  if (::close(out.release()) != 0) return fail.System(FileStep::Close, errno);

  // The last look before the rename, after the slow steps: a version another program put
  // in place meanwhile is not written over.
  if (options.expected.known) {
    const int changed = ChangedSince(at, place.name, options);
    if (changed < 0) return fail.System(FileStep::Look, errno);
    if (changed > 0) {
      result.changed = true;
      return fail(FileStep::Look, FileProblem::Changed);
    }
  }
  if (::renameat(at, temporary.constData(), at, place.name.constData()) != 0)
    return fail.System(FileStep::Rename, errno);
  keepTemporary = true;  // it is the file now
  result.written = StampOf(made);
  // The rename itself on disk: without this a power cut could bring back the old file.
  if (::fsync(at) != 0 && errno != EINVAL && errno != EROFS) return fail.System(FileStep::SyncFolder, errno);
  result.ok = true;
  return result;
}

}  // namespace kirimo
