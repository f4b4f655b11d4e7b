// The Windows half of atomicfile.h: the system's calls where Qt's say too little, QSaveFile
// for the replace.

#include "atomicfile.h"

#include "atomicfile_shared.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <limits>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h names its own ReplaceFile (ReplaceFileW); ours is kirimo::ReplaceFile.
#undef ReplaceFile

namespace kirimo {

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

FileProblem NotReadable(const QFileInfo& info) { return info.isDir() ? FileProblem::Folder : FileProblem::NotRegular; }

// Whether the file at path is neither the expected version nor one with its bytes, as
// in the POSIX half; one that cannot be read counts as changed.
bool ChangedSince(const QString& path, const ReplaceOptions& options) {
  if (!QFileInfo::exists(path) || (StampAt(path) == options.expected && options.expected.settled)) return false;
  QFile file(path);
  return !file.open(QIODevice::ReadOnly) || file.read(atomicfile::ComparedLength(options)) != options.expectedHead;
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

// Through a handle for the attributes alone that shares everything: no other program is
// held up by the look.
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
  const atomicfile::Failing fail(result);
  if (createIfMissing) {
    const FileResult made = CreateIfMissing(path, &result.created);
    if (!made) {
      result.absent = true;
      return fail(made);
    }
  }
  const QFileInfo info(path);
  if (!info.exists() && !info.isSymLink()) {
    result.absent = true;
    return fail.System(FileStep::Look, int(ERROR_FILE_NOT_FOUND));
  }
  if (!info.isFile()) return fail(FileStep::Look, NotReadable(info));
  if (atomicfile::NotAList(info.isSymLink(), info.size(), linkedSizeUnit))
    return fail(FileStep::Look, FileProblem::NotAList);
  // Backup, sync and antivirus tools open a file for a moment without sharing it, or lock
  // a range of it: such a file is tried again until it is free, for about two seconds.
  QByteArray head(limit, Qt::Uninitialized);
  QElapsedTimer waited;
  waited.start();
  FileStamp stamp;
  for (;;) {
    DWORD error = ERROR_SUCCESS;
    FileStep step = FileStep::Open;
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
      result.locked = locked;
      return fail.System(step, int(error));
    }
    ::Sleep(50);
  }
  result.head = std::move(head);
  result.stamp = stamp;
  result.stamp.settled = atomicfile::Settled(result.stamp);
  result.ok = true;
  return result;
}

// The steps of the POSIX half, in its order; a step that differs says how.
ReplaceResult ReplaceFile(const QString& path, const ContentWriter& write, const ReplaceOptions& options) {
  ReplaceResult result;
  const atomicfile::Failing fail(result);
  // OpenFolder: no step of its own; LastError names a folder missing on the way.
  QFileInfo info(path);
  if (options.moveAsideFirst && (info.exists() || info.isSymLink())) {
    const QString aside = FreeName(path, atomicfile::AsideSuffix("unreadable"));
    if (!QFile::rename(path, aside)) return fail(LastError(FileStep::KeepAside));
    result.keptAs = aside;
    info = QFileInfo(path);
  }
  // Look: a link is followed whoever owns it.
  const bool exists = info.exists();
  if (exists && !info.isFile()) return fail(FileStep::Look, NotReadable(info));
  if (exists && atomicfile::NotAList(info.isSymLink(), info.size(), options.linkedSizeUnit))
    return fail(FileStep::Look, FileProblem::NotAList);
  if (exists && !info.isWritable()) return fail(FileStep::Open, FileProblem::ReadOnlyFile);
  // Open: an unreadable old file fails whenever carryFrom is set, even with nothing past it.
  QFile current(path);
  if (exists && !current.open(QIODevice::ReadOnly) && (options.mustBeReadable || options.carryFrom >= 0))
    return fail(LastError(FileStep::Open));

  // Create, KeepOwner, KeepMode: QSaveFile makes the file beside the one a link names and
  // copies the old one's read-only flag, a failure untold.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return fail(LastError(FileStep::Create));
  ::SetLastError(ERROR_SUCCESS);
  if (!write(file)) {
    const FileResult failed = LastError(FileStep::Write);
    file.cancelWriting();
    return fail(failed);
  }
  // Write: the carried bytes through a buffer, holes written out; a failed read is Read.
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
  // Sync, Close: inside the commit below, after the last look; a failed sync goes untold.
  if (options.expected.known && ChangedSince(path, options)) {
    file.cancelWriting();
    result.changed = true;
    return fail(FileStep::Look, FileProblem::Changed);
  }
  if (!file.commit()) return fail(LastError(FileStep::Rename));
  // The new file as it is after the commit: another program may have come in between.
  result.written = StampAt(path);
  // SyncFolder: none.
  result.ok = true;
  return result;
}

}  // namespace kirimo
