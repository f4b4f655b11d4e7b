/*
 * libslowsync.so: a slow disk for the interaction benchmark. Preloaded into a program
 * (LD_PRELOAD), it makes every fdatasync() sleep SLOWSYNC_MS milliseconds (default 50)
 * before the system's own, and every fsync() SLOWSYNC_FSYNC_MS (default 0): what a save
 * costs on a slow device, a network share or a synced folder, with the file's bytes
 * still going where they would.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <time.h>

static void pause_ms(const char* var, long fallback) {
  const char* v = getenv(var);
  long ms = v && *v ? atol(v) : fallback;
  if (ms <= 0) return;
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

int fdatasync(int fd) {
  static int (*next)(int);
  if (!next) next = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
  pause_ms("SLOWSYNC_MS", 50);
  return next(fd);
}

int fsync(int fd) {
  static int (*next)(int);
  if (!next) next = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  pause_ms("SLOWSYNC_FSYNC_MS", 0);
  return next(fd);
}
