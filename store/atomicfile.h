#pragma once
// The ways the program reads and changes its two files: reading the first bytes of a file
// that must be a plain file, and replacing a file's whole content so that a crash or a
// failed write leaves either the old or the new content, never a mixture.
//
// The build takes one of two halves. POSIX (atomicfile_posix.cpp, written for Linux):
// every call works on the name relative to the folder it is in (the current folder for a
// bare name such as "todo.dat"), through a descriptor of that folder, so a folder whose
// name is not valid text works like any other; a link is followed only when it and the
// file it names belong to the user running the program (or to the superuser). Windows
// (atomicfile_win.cpp): calls by path, through Qt and the system's own; any link is
// followed, and a file another program holds is waited for (ReadHead).

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <utility>

namespace kirimo {

// The step of a load or save that failed.
enum class FileStep {
  None,
  OpenFolder,  // opening the folder the file is in
  Look,        // looking at what is at the name
  Create,      // making the file, or the temporary file beside it
  Open,
  Read,
  Write,
  Sync,  // writing the new file through to the disk
  Close,
  Rename,      // putting the new file in the old one's place
  KeepAside,   // moving an unreadable file aside
  KeepOwner,   // giving the new file the old one's owner
  KeepMode,    // giving the new file the old one's permissions
  SyncFolder,  // writing the folder (the rename) through to the disk
};

// What was wrong. The system's codes are sorted into these kinds by ProblemOfCode.
enum class FileProblem {
  None,
  Missing,             // the file or a folder on its path is not there
  NoPermission,        // the user may not read or write it
  Folder,              // a folder stands where a file should be
  NotRegular,          // a FIFO, a device, a socket: no plain file
  DiskFull,            // no space left (or the user's quota, or the file size limit)
  ReadOnlyFileSystem,  // the disk or the file system takes no writes
  ReadOnlyFile,        // the file itself is read-only
  InputOutput,         // the disk reported a read or write error
  InUse,               // another program holds the file (Windows), or the file is busy
  NameTooLong,         // the file name or the path is too long
  UntrustedLink,       // a link that another user owns, or that names another user's file
  NotAList,            // a link to a file whose size is no whole number of records
  NoConverter,         // changed texts and no code page 932 converter to write them
  Changed,             // another program put its version in place meanwhile
  Other,               // a system error code of no kind above (see code)
};

// The kind of a system error code: an errno value, or on Windows the system's error code.
FileProblem ProblemOfCode(int code);

// How a load or save of a file ended: when it failed, the step, what was wrong and the
// system's own error code (0 when the program found the fault itself). Words for the user
// are chosen from these elsewhere; Describe() is English for standard error and logs.
struct FileResult {
  bool ok = false;
  FileStep step = FileStep::None;
  FileProblem problem = FileProblem::None;
  int code = 0;

  explicit operator bool() const { return ok; }
  QString Describe() const;
  static FileResult Success() { return {true, FileStep::None, FileProblem::None, 0}; }
  static FileResult Failure(FileStep step, FileProblem problem, int code = 0) { return {false, step, problem, code}; }
  // A failure the system reported with `code`, sorted by ProblemOfCode.
  static FileResult SystemError(FileStep step, int code) { return {false, step, ProblemOfCode(code), code}; }
};

// What tells one version of a file on disk from another: the file system's device and
// file number (on Windows the volume's serial number and the file index), the size and
// the modification time, to the file system's own step. Not known for a file never seen;
// known with file number 0 for "nothing was there".
struct FileStamp {
  bool known = false;
  quint64 device = 0;
  quint64 inode = 0;
  qint64 size = 0;
  qint64 modifiedNs = 0;  // nanoseconds since 1970
  // The status change time (on Windows the change time): a change in place whose
  // modification time is set back still moves it. 0 where the system has none.
  qint64 changedNs = 0;
  // False when the file had been modified within two seconds of being read: a change in
  // the same tick of the file system's clock would keep the stamp, so the bytes tell.
  // Not part of the comparison.
  bool settled = true;

  friend bool operator==(const FileStamp& a, const FileStamp& b) {
    return a.known == b.known && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modifiedNs == b.modifiedNs && a.changedNs == b.changedNs;
  }
  friend bool operator!=(const FileStamp& a, const FileStamp& b) { return !(a == b); }
};

// The stamp of what is at path now, links followed as ReadHead follows them: known with
// file number 0 when nothing is there; not known when it cannot be looked at.
FileStamp StampAt(const QString& path);

// Whether a new file can be made in `folder`: a file of a name nobody uses is made there
// and removed at once. Fails with the reason (a read-only folder or file system, no
// such folder) when it cannot.
FileResult ProbeFolder(const QString& folder);

// Creates an empty file at path when nothing is there, not even a dangling link; an
// existing file is not touched. Ok when a file is there afterwards; *created (if given)
// says whether this call made it. Fails with the reason when the file could not be made.
FileResult CreateIfMissing(const QString& path, bool* created = nullptr);

// What ReadHead found.
struct HeadRead : FileResult {
  QByteArray head;       // the first bytes, at most the limit asked for
  FileStamp stamp;       // the version read
  bool created = false;  // nothing was there and an empty file was made
  bool absent = false;   // nothing was there, and (when asked) no file could be made
  // Windows: another program held the file (a sharing or lock violation) for the whole
  // wait. The file is not unreadable, only not readable yet.
  bool locked = false;
};

// Reads the first `limit` bytes of the file at path, one read for a plain file, and
// never more whatever the file's size. Only a plain file is read: a folder, a FIFO, a
// device or a socket in its place fails without anything being opened that could block.
// A link is followed only as the top of this file says; any other fails. With
// linkedSizeUnit, a file reached through a link is read only when its size is a whole
// number of such units (0 included); any other fails as NotAList. With createIfMissing,
// an absent file is made empty first. On Windows a file another program holds without
// sharing it (or with a range locked) is tried again for about two seconds before the
// read fails with `locked` set.
HeadRead ReadHead(const QString& path, qsizetype limit, bool createIfMissing, qint64 linkedSizeUnit = 0);

// Writes the whole new content of a file on device. False when it could not; the system's
// error code is then taken from errno (on Windows GetLastError()), set by the failed
// write or by the writer itself.
using ContentWriter = std::function<bool(QIODevice& device)>;

// How ReplaceFile treats the file it replaces.
struct ReplaceOptions {
  // The bytes of the file being replaced from this offset on are copied after the new
  // content; negative copies none.
  qint64 carryFrom = -1;
  // When known, the version this save means to replace (the one read, or last written).
  // A file the last look before the rename finds in its place, without that stamp (or
  // when it was not settled), whose first bytes (up to carryFrom, else expectedHead's
  // size and one more) are not expectedHead, is another program's version: it is not
  // written over, and the save fails with ReplaceResult::changed set, for the caller to
  // merge and try again.
  FileStamp expected;
  QByteArray expectedHead;
  // Whatever is at the name (a file that could not be read, a folder, a FIFO, a link) is
  // first moved aside under "<name>.unreadable-<date>-<time>"; without it anything but
  // a plain file (or a link followed as ReadHead does) fails the save.
  bool moveAsideFirst = false;
  // An existing file that cannot be opened for reading is not written over.
  bool mustBeReadable = false;
  // A file reached through a link is written through only when its size is a whole
  // number of these units (0 included); any other fails the save as NotAList. 0: any size.
  qint64 linkedSizeUnit = 0;
};

struct ReplaceResult : FileResult {
  FileStamp written;     // the new file, when it was put in place (also when a later step failed)
  QString keptAs;        // where the unreadable file was moved (moveAsideFirst)
  bool changed = false;  // another program's version was found in place: nothing written
};

// Replaces the file at path with what `write` puts on a temporary file beside it, which
// then takes the old file's place in one rename. A failure names its step (FileResult)
// and leaves the old file as it was (or where KeepAside put it) and no temporary file
// behind. The steps, in this order in both halves, and how the halves differ:
//   OpenFolder   POSIX: opened once, every later step goes through it. Windows: no step
//                of its own; a folder missing on the way fails as OpenFolder.
//   KeepAside    (moveAsideFirst) whatever is at the name is moved aside as it is.
//   Look         only a plain file, or a link followed as ReadHead follows it.
//   Open         the old file must be writable, and readable when its bytes are needed.
//   Create       the temporary file, in the folder of the file a link names.
//   KeepOwner,   POSIX: the old file's permissions (and, run as the superuser, its owner
//   KeepMode     and group). Windows: QSaveFile copies the read-only flag alone, silently.
//   Write        `write`, then the carried bytes (holes stay holes on POSIX alone).
//   Sync, Close  POSIX: fdatasync and close, an error failing the save. Windows: inside
//                the Rename, after the last look; a failed sync goes untold.
//   Look         the last look (ReplaceOptions::expected). Windows: a file there that
//                cannot be read counts as another program's.
//   Rename       POSIX: renameat. Windows: QSaveFile::commit, a move over the old file.
//   SyncFolder   POSIX: so that the rename survives a power cut; failing, it fails the
//                result though the new file is in place (`written` known). Windows: none.
// `written`: POSIX, the file as renamed; Windows, what is at path after the commit.
ReplaceResult ReplaceFile(const QString& path, const ContentWriter& write, const ReplaceOptions& options);
FileResult ReplaceFile(const QString& path, const ContentWriter& write);
FileResult ReplaceFile(const QString& path, QByteArrayView bytes);

}  // namespace kirimo
