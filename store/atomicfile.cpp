// What every platform shares: the two short forms of ReplaceFile, the names of a
// result's step and problem, and the helpers of atomicfile_shared.h.

#include "atomicfile.h"

#include "atomicfile_shared.h"

#include <QDateTime>

namespace kirimo {

namespace atomicfile {

// The time is local and to the second, so kind "unreadable" gives a suffix such as
// ".unreadable-20250131-090501". Two calls within one second give the same suffix; FreeName in the
// POSIX half then adds "-2", "-3" and so on.
QString AsideSuffix(const char* kind) {
  return QLatin1Char('.') + QLatin1String(kind) + QLatin1Char('-') +
         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

// True once the later of the two times lies more than two seconds back. A file changed 1.5 seconds
// ago is not settled, nor is one whose time lies in the future, where the difference is negative.
// ChangedSince compares bytes for an unsettled stamp even when it matches.
bool Settled(const FileStamp& stamp) {
  return QDateTime::currentMSecsSinceEpoch() * 1000000 - qMax(stamp.modifiedNs, stamp.changedNs) > 2000000000;
}

// A unit of 0 turns the check off, and testing it first keeps the remainder from dividing by zero.
// With unit 100, a linked file of 250 bytes is refused, while 300 or 0 bytes pass.
bool NotAList(bool followed, qint64 size, qint64 unit) { return followed && unit > 0 && size % unit != 0; }

qint64 ComparedLength(const ReplaceOptions& options) {
  // The extra byte exposes a file that has only grown: for an expected head of 300 bytes, 301 are
  // read, and a longer file then differs. With carryFrom set, the bytes from there on are carried
  // over, so they are not compared.
  return options.carryFrom >= 0 ? options.carryFrom : qint64(options.expectedHead.size()) + 1;
}

}  // namespace atomicfile

FileResult ReplaceFile(const QString& path, const ContentWriter& write) {
  return ReplaceFile(path, write, ReplaceOptions());
}

// The lambda holds only the view, so the bytes must stay alive until this returns. A short write
// counts as a failure.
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

// A link of the wrong size gives "looking at the file: a link to a file that is not a list"; the
// system's text and number follow only for a nonzero code.
QString FileResult::Describe() const {
  if (ok) return QStringLiteral("ok");
  QString text = QLatin1String(StepName(step));
  if (!text.isEmpty()) text += QStringLiteral(": ");
  text += QLatin1String(ProblemName(problem));
  if (code != 0) text += QStringLiteral(" (%1, code %2)").arg(qt_error_string(code)).arg(code);
  return text;
}

}  // namespace kirimo
