#pragma once
// What the two halves of atomicfile (atomicfile_posix.cpp, atomicfile_win.cpp) share.

#include "atomicfile.h"

#include <QString>

namespace kirimo::atomicfile {

// The suffix of a name that a file moved aside gets: ".<kind>-<date>-<time>".
QString AsideSuffix(const char* kind);

// FileStamp::settled for a file just read: its last change lies more than two seconds back.
bool Settled(const FileStamp& stamp);

}  // namespace kirimo::atomicfile
