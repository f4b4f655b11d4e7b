#pragma once
// What the shared part of the shutdown signals (shutdownsignals.cpp) and its two halves
// (shutdownsignals_posix.cpp, shutdownsignals_win.cpp) need of each other.

#include <csignal>

namespace kirimo::shutdownsignals {

// Set once a shutdown is asked for, by a signal handler too; ShutdownSignals::Requested().
extern volatile std::sig_atomic_t gRequested;

}  // namespace kirimo::shutdownsignals
