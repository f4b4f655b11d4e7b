/*
 * startbench: start one program on an X display without a window manager and
 * time its start-up.
 *
 *   startbench [options] -- PROGRAM [ARGS...]
 *
 * Measured, from just before exec() in the child:
 *   map_ms    first MapNotify of a top-level window (child of the root,
 *             not override-redirect);
 *   paint_ms  first moment that window's area is no longer one flat colour:
 *             every DAMAGE notification on it triggers a read-back of the
 *             whole area with GetImage, and the first read-back holding more
 *             than one colour counts (without DAMAGE it polls GetImage);
 *   rss_kb / pss_kb  VmRSS from /proc/PID/status and Pss from
 *             /proc/PID/smaps_rollup, --settle-ms after that first paint.
 *
 * Then every top-level window is closed the way a window manager would: a
 * WM_PROTOCOLS/WM_DELETE_WINDOW client message. Windows whose caption differs
 * from --main-caption (if given) are closed as soon as they map (the first
 * one after it has been measured); the main window is closed once it has
 * painted. The program must then exit with status 0 within --exit-timeout-ms.
 *
 * One line of JSON goes to stdout; diagnostics go to stderr. Exit status 0
 * when everything above happened, 1 otherwise, 2 on bad usage.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#define BENCH_NAME "startbench"
#include "xbench.h"

static int debug; /* STARTBENCH_DEBUG=1: log events to stderr */
static double debug_t0;

/* 1 when the window's area holds more than one colour, 0 when flat, -1 on error. */
static int area_has_content(xcb_window_t w) {
  uint16_t width, height;
  uint8_t depth;
  xcb_get_image_reply_t* img = get_area(w, &width, &height, &depth);
  if (!img) return -1;
  const uint8_t* data = xcb_get_image_data(img);
  int len = xcb_get_image_data_length(img);
  int result = 0;
  if (depth >= 24 && len >= 4) {
    /* 32 bits per pixel; compare the colour bits only. */
    const uint32_t mask = depth == 32 ? 0xffffffffu : 0x00ffffffu;
    uint32_t first;
    memcpy(&first, data, 4);
    first &= mask;
    for (int i = 4; i + 4 <= len; i += 4) {
      uint32_t px;
      memcpy(&px, data + i, 4);
      if ((px & mask) != first) {
        result = 1;
        break;
      }
    }
  } else {
    for (int i = 1; i < len; ++i)
      if (data[i] != data[0]) {
        result = 1;
        break;
      }
  }
  free(img);
  if (debug)
    diag("%.3f readback 0x%x %ux%u depth %u: %s", now_ms() - debug_t0, w, width, height, depth,
         result ? "content" : "flat");
  return result;
}

static int supports_delete(xcb_window_t w) {
  int ok = 0;
  xcb_get_property_reply_t* r =
      xcb_get_property_reply(conn, xcb_get_property(conn, 0, w, atom_wm_protocols, XCB_ATOM_ATOM, 0, 64), NULL);
  if (r && r->format == 32) {
    const xcb_atom_t* a = xcb_get_property_value(r);
    int n = xcb_get_property_value_length(r) / 4;
    for (int i = 0; i < n; ++i)
      if (a[i] == atom_wm_delete) ok = 1;
  }
  free(r);
  return ok;
}

static int send_delete(struct tracked* t) {
  if (t->closed) return 1;
  t->closed = 1;
  if (!supports_delete(t->win)) {
    diag("window 0x%x (\"%s\") does not take WM_DELETE_WINDOW", t->win, t->caption);
    return 0;
  }
  send_delete_message(t->win);
  return 1;
}

/* STARTBENCH_SNAPSHOT=FILE.ppm: keep a picture of the measured window. */
static void snapshot(xcb_window_t w, const char* path) {
  uint16_t width, height;
  uint8_t depth;
  xcb_get_image_reply_t* img = get_area(w, &width, &height, &depth);
  if (!img) return;
  if (xcb_get_image_data_length(img) >= width * height * 4) write_ppm(path, xcb_get_image_data(img), width, height);
  free(img);
}

static long read_kb(const char* path, const char* key) {
  FILE* f = fopen(path, "r");
  if (!f) return -1;
  char line[512];
  size_t klen = strlen(key);
  long v = -1;
  while (fgets(line, sizeof line, f))
    if (strncmp(line, key, klen) == 0) {
      v = strtol(line + klen, NULL, 10);
      break;
    }
  fclose(f);
  return v;
}

static void usage(void) {
  fprintf(stderr,
          "usage: startbench [--cwd DIR] [--main-caption TEXT] [--settle-ms N]\n"
          "                  [--timeout-ms N] [--exit-timeout-ms N] -- PROGRAM [ARGS...]\n");
  exit(2);
}

/* What the command line asks for. */
struct options {
  const char *cwd, *main_caption;
  int settle_ms, timeout_ms, exit_timeout_ms;
  char** program; /* the program and its arguments, NULL-terminated */
};

/* One start of the program: what has happened so far, and when (now_ms()). */
struct run {
  pid_t pid;
  volatile double* shared; /* [0] the child's time just before exec(), [1] its errno on failure */
  const char* error;
  double t_first_map, t_first_paint, t_main_map, t_main_paint;
  double t_close, t_exit, t_measure_due, deadline;
  long rss_kb, pss_kb, uss_kb;
  int exit_code, exited, n_mapped, measured;
  struct tracked *first, *mainw;
};

static void parse_args(int argc, char** argv, struct options* o) {
  o->cwd = NULL;
  o->main_caption = NULL;
  o->settle_ms = 300;
  o->timeout_ms = 20000;
  o->exit_timeout_ms = 5000;
  int argi = 1;
  const char *a, *v;
  while (next_option(argc, argv, &argi, &a, &v, usage)) {
    if (common_option(a, v, &o->cwd, &o->main_caption, &o->timeout_ms)) continue;
    if (strcmp(a, "--settle-ms") == 0)
      o->settle_ms = atoi(v);
    else if (strcmp(a, "--exit-timeout-ms") == 0)
      o->exit_timeout_ms = atoi(v);
    else
      usage();
  }
  if (argi >= argc) usage();
  o->program = argv + argi;
}

/* Opens the display, finds DAMAGE and the atoms, and watches the root's children.
 * 0 on success. */
static int connect_display(void) {
  if (connect_display_common() != 0) return -1;
  if (damage_event_base < 0) diag("no DAMAGE extension; polling the window area instead");
  watch_root();
  return 0;
}

/* Starts the program in --cwd; the child notes the time just before exec().
 * 0 on success. */
static int spawn(const struct options* o, struct run* r) {
  memset(r, 0, sizeof *r);
  r->t_first_map = r->t_first_paint = r->t_main_map = r->t_main_paint = -1;
  r->t_close = r->t_exit = r->t_measure_due = -1;
  r->rss_kb = r->pss_kb = r->uss_kb = -1;
  r->exit_code = -1;

  r->shared = mmap(NULL, sizeof(double) * 2, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (r->shared == MAP_FAILED) {
    diag("mmap: %s", strerror(errno));
    return -1;
  }
  r->shared[0] = 0;
  r->shared[1] = 0;

  r->pid = start_program(o->cwd, o->program, r->shared);
  if (r->pid < 0) return -1;

  while (debug && r->shared[0] == 0 && r->shared[1] == 0) usleep(100);
  debug_t0 = r->shared[0];
  r->deadline = now_ms() + o->timeout_ms;
  return 0;
}

static void mark_painted(struct tracked* w, double t) {
  w->painted = 1;
  w->paint_ms = t;
}

/* One X event, seen at time t. */
static void handle_event(const struct options* o, struct run* r, xcb_generic_event_t* ev, double t) {
  uint8_t type = ev->response_type & 0x7f;
  if (debug) diag("%.3f event %u", t - debug_t0, type);
  if (type == XCB_CREATE_NOTIFY) {
    top_level(ev);
  } else if (type == XCB_MAP_NOTIFY) {
    struct tracked* w = top_level(ev);
    if (!w || w->mapped) return;
    w->mapped = 1;
    w->map_ms = t;
    ++r->n_mapped;
    read_caption(w);
    if (!r->first) {
      r->first = w;
      r->t_first_map = t;
    }
    if (!r->mainw && (!o->main_caption || strcmp(w->caption, o->main_caption) == 0)) {
      r->mainw = w;
      w->is_main = 1;
      r->t_main_map = t;
    }
    /* A window that is neither measured nor the main one is closed right away. */
    if (w != r->first && !w->is_main) send_delete(w);
    /* Content drawn before the map shows at once. */
    if (area_has_content(w->win) == 1) mark_painted(w, t);
  } else if (damage_event_base >= 0 && type == damage_event_base + XCB_DAMAGE_NOTIFY) {
    xcb_damage_notify_event_t* e = (xcb_damage_notify_event_t*)ev;
    struct tracked* w = find(e->drawable);
    xcb_damage_subtract(conn, e->damage, XCB_NONE, XCB_NONE);
    if (w && w->mapped && !w->painted && area_has_content(w->win) == 1) mark_painted(w, t);
  }
  /* Unmap and destroy need nothing (closing is judged by the process exiting); X errors
     * (type 0) are BadWindow/BadDamage for windows that went away. */
}

/* Memory, --settle-ms after the first paint; then the measured window is closed. */
static void measure(struct run* r) {
  r->measured = 1;
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/status", (int)r->pid);
  r->rss_kb = read_kb(path, "VmRSS:");
  snprintf(path, sizeof path, "/proc/%d/smaps_rollup", (int)r->pid);
  r->pss_kb = read_kb(path, "Pss:");
  long pc = read_kb(path, "Private_Clean:"), pd = read_kb(path, "Private_Dirty:");
  r->uss_kb = pc >= 0 && pd >= 0 ? pc + pd : -1;
  if (getenv("STARTBENCH_SNAPSHOT") && *getenv("STARTBENCH_SNAPSHOT"))
    snapshot(r->first->win, getenv("STARTBENCH_SNAPSHOT"));
  /* The measured window is done with; close it unless the main
     * window is yet to come and this is it. */
  if (r->first != r->mainw || r->mainw == NULL) {
    if (!send_delete(r->first) && !r->error) r->error = "first window does not take WM_DELETE_WINDOW";
  }
}

/* What follows from the events so far, at time t: paints noted, memory measured, windows
 * closed, the program's exit seen. 1 when the run is over (ended or failed). */
static int advance(const struct options* o, struct run* r, double t) {
  if (damage_event_base < 0)
    for (int i = 0; i < n_windows; ++i)
      if (windows[i].mapped && !windows[i].painted && !windows[i].closed && area_has_content(windows[i].win) == 1)
        mark_painted(&windows[i], t);

  if (r->first && r->first->painted && r->t_first_paint < 0) {
    r->t_first_paint = r->first->paint_ms;
    r->t_measure_due = r->t_first_paint + o->settle_ms;
  }
  if (r->mainw && r->mainw->painted && r->t_main_paint < 0) r->t_main_paint = r->mainw->paint_ms;

  if (r->t_measure_due >= 0 && !r->measured && t >= r->t_measure_due && !r->exited) measure(r);
  if (r->mainw && r->measured && r->t_main_paint >= 0 && !r->mainw->closed) {
    if (!send_delete(r->mainw) && !r->error) r->error = "main window does not take WM_DELETE_WINDOW";
    r->t_close = now_ms();
    r->deadline = r->t_close + o->exit_timeout_ms;
  }

  if (!r->exited) {
    int status;
    if (waitpid(r->pid, &status, WNOHANG) == r->pid) {
      r->exited = 1;
      r->t_exit = now_ms();
      r->exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      if (r->t_close < 0 && !r->error)
        r->error = r->shared[1] != 0 ? "could not start the program" : "program exited before it was closed";
      return 1;
    }
  }
  if (r->error) return 1;
  if (t >= r->deadline) {
    r->error =
        r->t_close >= 0 ? "program did not exit after WM_DELETE_WINDOW" : "timed out waiting for the program's windows";
    return 1;
  }
  return 0;
}

/* Sleeps until the next X event, the measuring time or the deadline, at most 5 ms
 * (waitpid() is polled; 2 ms when the window area is polled too). */
static void wait_for_events(const struct run* r, double t) {
  xcb_flush(conn);
  int wait = (int)(r->deadline - t) + 1;
  if (r->t_measure_due >= 0 && !r->measured) {
    int until = (int)(r->t_measure_due - t) + 1;
    if (until < wait) wait = until;
  }
  if (wait > 5) wait = 5;
  if (damage_event_base < 0 && wait > 2) wait = 2;
  struct pollfd pfd = {.fd = xcb_get_file_descriptor(conn), .events = POLLIN};
  poll(&pfd, 1, wait < 0 ? 0 : wait);
}

/* Follows the program from its start until it ends, fails or runs out of time. */
static void follow(const struct options* o, struct run* r) {
  for (;;) {
    xcb_generic_event_t* ev;
    while ((ev = xcb_poll_for_event(conn)) != NULL) {
      handle_event(o, r, ev, now_ms());
      free(ev);
    }
    if (xcb_connection_has_error(conn)) {
      r->error = "lost the X connection";
      return;
    }
    if (advance(o, r, now_ms())) return;
    wait_for_events(r, now_ms());
  }
}

/* A program still running is ended: SIGTERM, SIGKILL after a second. */
static void reap(const struct run* r) {
  if (!r->exited) stop_program(r->pid, NULL);
}

/* The one line of JSON; times are from just before exec(). */
static void print_result(FILE* out, const struct run* r) {
  double t0 = r->shared[0];
  fprintf(out, "{\"ok\":%s", r->error ? "false" : "true");
  if (r->error) {
    fputs(",\"error\":", out);
    json_string(out, r->error);
  }
#define MS(name, v) fprintf(out, ",\"" name "\":%s%.3f", "", (v) >= 0 && t0 > 0 ? (v)-t0 : -1.0)
  MS("map_ms", r->t_first_map);
  MS("paint_ms", r->t_first_paint);
  MS("main_map_ms", r->t_main_map);
  MS("main_paint_ms", r->t_main_paint);
  MS("close_sent_ms", r->t_close);
  MS("exit_ms", r->t_exit);
#undef MS
  fprintf(out, ",\"exit_after_close_ms\":%.3f", r->t_close >= 0 && r->t_exit >= 0 ? r->t_exit - r->t_close : -1.0);
  fprintf(out, ",\"rss_kb\":%ld,\"pss_kb\":%ld,\"uss_kb\":%ld,\"exit_code\":%d,\"windows_mapped\":%d", r->rss_kb,
          r->pss_kb, r->uss_kb, r->exit_code, r->n_mapped);
  fputs(",\"first_caption\":", out);
  json_string(out, r->first ? r->first->caption : "");
  fputs(",\"damage\":", out);
  fputs(damage_event_base >= 0 ? "true" : "false", out);
  fputs("}\n", out);
}

int main(int argc, char** argv) {
  struct options o;
  struct run r;
  parse_args(argc, argv, &o);
  debug = getenv("STARTBENCH_DEBUG") && *getenv("STARTBENCH_DEBUG") == '1';
  if (connect_display() != 0 || spawn(&o, &r) != 0) return 1;
  follow(&o, &r);
  reap(&r);
  if (!r.error && r.exit_code != 0) r.error = "program exited with a non-zero status";
  if (r.error && r.shared[1] != 0) diag("%s: %s", o.program[0], strerror((int)r.shared[1]));
  print_result(stdout, &r);
  if (r.error) diag("%s", r.error);
  xcb_disconnect(conn);
  return r.error ? 1 : 0;
}
