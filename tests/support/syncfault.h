#pragma once
// A test program linked with syncfault.cpp has its own write, fdatasync, fsync and close in
// front of the system's: one of them can be made to fail (with EIO unless told otherwise)
// on descriptors whose path contains a given text, the way a failing or full disk or a
// network file system reports a write it could not complete. Everything else goes
// through to the system.

#include <cerrno>

namespace syncfault {

enum class Call { None, Write, Fdatasync, Fsync, Close };

// From now on `call` fails with errno `error` on every descriptor whose /proc/self/fd
// path contains `path` (the descriptor is still closed by a failing close). Call::None
// stops the failures.
void Fail(Call call, const char* path, int error = EIO);

// How many calls have failed since the last Fail().
int Failures();

// The next time `call` is made on a descriptor whose path contains `path`, `act` runs
// first (once), then the call goes through: another program acting while a save waits
// for the disk. A null `act` stops it.
void During(Call call, const char* path, void (*act)());

}  // namespace syncfault
