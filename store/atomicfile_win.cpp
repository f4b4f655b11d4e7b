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

using atomicfile::AsideSuffix;
using atomicfile::Settled;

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

}  // namespace kirimo
