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
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <xcb/damage.h>
#include <xcb/xcb.h>

#define MAX_WINDOWS 256

struct tracked {
  xcb_window_t win;
  xcb_damage_damage_t damage;
  int mapped;
  int painted;
  int closed;
  int is_main;
  double map_ms;
  double paint_ms;
  char caption[256];
};

static struct tracked windows[MAX_WINDOWS];
static int n_windows;

static xcb_connection_t* conn;
static xcb_window_t root;
static int damage_event_base = -1;
static int debug; /* STARTBENCH_DEBUG=1: log events to stderr */
static double debug_t0;
static xcb_atom_t atom_wm_protocols, atom_wm_delete, atom_net_wm_name, atom_utf8;

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static void diag(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  fputs("startbench: ", stderr);
  vfprintf(stderr, fmt, ap);
  fputc('\n', stderr);
  va_end(ap);
}

static xcb_atom_t intern(const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, (uint16_t)strlen(name), name), NULL);
  xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
  free(r);
  return a;
}

static struct tracked* find(xcb_window_t w) {
  for (int i = 0; i < n_windows; ++i)
    if (windows[i].win == w) return &windows[i];
  return NULL;
}

static struct tracked* track(xcb_window_t w) {
  struct tracked* t = find(w);
  if (t || n_windows == MAX_WINDOWS) return t;
  t = &windows[n_windows++];
  memset(t, 0, sizeof *t);
  t->win = w;
  if (damage_event_base >= 0) {
    t->damage = xcb_generate_id(conn);
    xcb_damage_create(conn, t->damage, w, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
  }
  return t;
}

static void read_caption(struct tracked* t) {
  xcb_atom_t props[2] = {atom_net_wm_name, XCB_ATOM_WM_NAME};
  for (int i = 0; i < 2; ++i) {
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        conn, xcb_get_property(conn, 0, t->win, props[i], XCB_GET_PROPERTY_TYPE_ANY, 0, 256), NULL);
    if (r && r->format == 8 && xcb_get_property_value_length(r) > 0) {
      int len = xcb_get_property_value_length(r);
      if (len > (int)sizeof t->caption - 1) len = sizeof t->caption - 1;
      memcpy(t->caption, xcb_get_property_value(r), (size_t)len);
      t->caption[len] = '\0';
      free(r);
      return;
    }
    free(r);
  }
}

/* 1 when the window's area holds more than one colour, 0 when flat, -1 on error. */
static int area_has_content(xcb_window_t w) {
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(conn, xcb_get_geometry(conn, w), NULL);
  if (!g) return -1;
  uint16_t width = g->width, height = g->height;
  uint8_t depth = g->depth;
  free(g);
  xcb_generic_error_t* err = NULL;
  xcb_get_image_reply_t* img =
      xcb_get_image_reply(conn, xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, width, height, ~0u), &err);
  if (!img) {
    free(err);
    return -1;
  }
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
  xcb_client_message_event_t ev;
  memset(&ev, 0, sizeof ev);
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = t->win;
  ev.type = atom_wm_protocols;
  ev.data.data32[0] = atom_wm_delete;
  ev.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(conn, 0, t->win, XCB_EVENT_MASK_NO_EVENT, (const char*)&ev);
  xcb_flush(conn);
  return 1;
}

/* STARTBENCH_SNAPSHOT=FILE.ppm: keep a picture of the measured window. */
static void snapshot(xcb_window_t w, const char* path) {
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(conn, xcb_get_geometry(conn, w), NULL);
  if (!g) return;
  uint16_t width = g->width, height = g->height;
  free(g);
  xcb_get_image_reply_t* img =
      xcb_get_image_reply(conn, xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, width, height, ~0u), NULL);
  if (!img) return;
  const uint8_t* d = xcb_get_image_data(img);
  if (xcb_get_image_data_length(img) >= width * height * 4) {
    FILE* f = fopen(path, "wb");
    if (f) {
      fprintf(f, "P6\n%u %u\n255\n", width, height);
      for (int i = 0; i < width * height; ++i) {
        uint8_t rgb[3] = {d[i * 4 + 2], d[i * 4 + 1], d[i * 4]};
        fwrite(rgb, 1, 3, f);
      }
      fclose(f);
    }
  }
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

static void json_string(FILE* out, const char* s) {
  fputc('"', out);
  for (; *s; ++s) {
    unsigned char ch = (unsigned char)*s;
    if (ch == '"' || ch == '\\')
      fprintf(out, "\\%c", ch);
    else if (ch < 0x20)
      fprintf(out, "\\u%04x", ch);
    else
      fputc(ch, out);
  }
  fputc('"', out);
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
  for (; argi < argc; ++argi) {
    const char* a = argv[argi];
    if (strcmp(a, "--") == 0) {
      ++argi;
      break;
    }
    if (argi + 1 >= argc) usage();
    if (strcmp(a, "--cwd") == 0)
      o->cwd = argv[++argi];
    else if (strcmp(a, "--main-caption") == 0)
      o->main_caption = argv[++argi];
    else if (strcmp(a, "--settle-ms") == 0)
      o->settle_ms = atoi(argv[++argi]);
    else if (strcmp(a, "--timeout-ms") == 0)
      o->timeout_ms = atoi(argv[++argi]);
    else if (strcmp(a, "--exit-timeout-ms") == 0)
      o->exit_timeout_ms = atoi(argv[++argi]);
    else
      usage();
  }
  if (argi >= argc) usage();
  o->program = argv + argi;
}

/* Opens the display, finds DAMAGE and the atoms, and watches the root's children.
 * 0 on success. */
static int connect_display(void) {
  int screen_no = 0;
  conn = xcb_connect(NULL, &screen_no);
  if (xcb_connection_has_error(conn)) {
    diag("cannot open display %s", getenv("DISPLAY") ? getenv("DISPLAY") : "(unset)");
    return -1;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
  for (int i = 0; i < screen_no; ++i) xcb_screen_next(&it);
  root = it.data->root;

  const xcb_query_extension_reply_t* dext = xcb_get_extension_data(conn, &xcb_damage_id);
  if (dext && dext->present) {
    xcb_damage_query_version_reply_t* v =
        xcb_damage_query_version_reply(conn, xcb_damage_query_version(conn, 1, 1), NULL);
    if (v) damage_event_base = dext->first_event;
    free(v);
  }
  if (damage_event_base < 0) diag("no DAMAGE extension; polling the window area instead");

  atom_wm_protocols = intern("WM_PROTOCOLS");
  atom_wm_delete = intern("WM_DELETE_WINDOW");
  atom_net_wm_name = intern("_NET_WM_NAME");
  atom_utf8 = intern("UTF8_STRING");

  /* Without a window manager nobody else holds SubstructureRedirect; we
     * only watch: create/map/destroy of the root's children. */
  uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(conn, root, XCB_CW_EVENT_MASK, &mask);
  free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), NULL));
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

  /* A relative program path means relative to where we were started, not
     * to --cwd. */
  if (strchr(o->program[0], '/')) {
    char* abs = realpath(o->program[0], NULL);
    if (abs) o->program[0] = abs;
  }

  r->pid = fork();
  if (r->pid < 0) {
    diag("fork: %s", strerror(errno));
    return -1;
  }
  if (r->pid == 0) {
    close(xcb_get_file_descriptor(conn));
    if (o->cwd && chdir(o->cwd) != 0) {
      r->shared[1] = errno;
      _exit(127);
    }
    r->shared[0] = now_ms();
    execvp(o->program[0], o->program);
    r->shared[1] = errno;
    _exit(127);
  }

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
    xcb_create_notify_event_t* e = (xcb_create_notify_event_t*)ev;
    if (e->parent == root && !e->override_redirect) track(e->window);
  } else if (type == XCB_MAP_NOTIFY) {
    xcb_map_notify_event_t* e = (xcb_map_notify_event_t*)ev;
    if (e->event != root || e->override_redirect) return;
    struct tracked* w = track(e->window);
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
  if (r->exited) return;
  kill(r->pid, SIGTERM);
  for (int i = 0; i < 100 && waitpid(r->pid, NULL, WNOHANG) == 0; ++i) usleep(10000);
  if (waitpid(r->pid, NULL, WNOHANG) == 0) {
    kill(r->pid, SIGKILL);
    waitpid(r->pid, NULL, 0);
  }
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
