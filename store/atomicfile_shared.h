#pragma once
// What the two halves of atomicfile (atomicfile_posix.cpp, atomicfile_win.cpp) share.

#include "atomicfile.h"

#include <QString>

namespace kirimo::atomicfile {

// The suffix of a name that a file moved aside gets: ".<kind>-<date>-<time>".
QString AsideSuffix(const char* kind);

// FileStamp::settled for a file just read: its last change lies more than two seconds back.
bool Settled(const FileStamp& stamp);

// A file reached through a link (`followed`) whose size is no whole number of `unit`.
bool NotAList(bool followed, qint64 size, qint64 unit);

// How many first bytes of the file found at the last look are compared with
// ReplaceOptions::expectedHead: those the new content would write over (up to where the
// carried bytes start), else one more than expectedHead, so that a longer file differs.
qint64 ComparedLength(const ReplaceOptions& options);

// How a call ends in failure: `result` (a HeadRead, a ReplaceResult) takes the step, the
// problem and the system's code, and is returned as it then is.
template <typename Result>
class Failing {
 public:
  explicit Failing(Result& result) : result_(result) {}
  Result operator()(const FileResult& why) const {
    static_cast<FileResult&>(result_) = why;
    return result_;
  }
  Result operator()(FileStep step, FileProblem problem, int code = 0) const {
    return (*this)(FileResult::Failure(step, problem, code));
  }
  // A failure the system reported with `code` (errno, or on Windows GetLastError()).
  Result System(FileStep step, int code) const { return (*this)(FileResult::SystemError(step, code)); }

 private:
  Result& result_;
};

}  // namespace kirimo::atomicfile
