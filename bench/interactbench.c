/*
 * interactbench: start one program on an X display without a window manager, drive it
 * through a script of interactions with XTEST, and time each one from the input event
 * to the first frame that shows its result.
 *
 *   interactbench [options] --script "STEP STEP ..." -- PROGRAM [ARGS...]
 *
 * The program starts in --cwd; once its main window (caption --main-caption, or the
 * first top-level window) has mapped, painted and stayed unchanged for --quiet-ms, the
 * steps run in order:
 *
 *   open-first     double-click on the list's first row (--list gives the list's place in
 *                  the main window); measured: the first paint of the window that maps
 *                  (the first read-back of its area that is not one flat colour, as in
 *                  startbench)
 *   open-last      the same on the last row the list shows (found in a read-back: the
 *                  lowest line of the list that is not the list's background)
 *   end, home      the End or Home key on the main window (not measured)
 *   type:C         the key of the letter C in the window that has the focus (not measured)
 *   cancel         Esc in the dialog, then a wait until it has unmapped (not measured)
 *   register       Alt+A in the dialog; measured: the dialog unmapped and the main window
 *   erase          Alt+D in the dialog  showing its result: the first read-back of the main
 *                  window equal to the one it settles on (--quiet-ms without change); also
 *                  when todo.dat was next renamed into the folder (inotify IN_MOVED_TO)
 *   outside:NAME   NAME in the folder renamed onto todo.dat by this tool; measured like
 *                  register; when the main window does not change within
 *                  --outside-timeout-ms the step reports "unsupported"
 *   outside-edit   the same with a copy of todo.dat whose first heading starts with "◎"
 *                  instead (another computer's edit of the version this one holds)
 *   register-move:N  Alt+A, then N keys Up, Down, Up, ... (the list's selection moves a
 *                  row and back, so every key brings a frame), one a frame interval
 *                  (16.667 ms), the first as soon as the dialog has unmapped (a save that
 *                  follows the close runs then); measured: for each key the time to the
 *                  main window's next frame, and the longest gap between frames from the
 *                  first key on
 *
 * Every step waits for the windows to settle before the next one starts. Top-level
 * windows get the input focus as they map, and the main window when another one unmaps,
 * as a window manager would give it. Last the main window is closed with
 * WM_PROTOCOLS/WM_DELETE_WINDOW (any window mapping then, such as a message, is closed the
 * same way) and the program must exit with status 0.
 *
 * One line of JSON goes to stdout: {"ok":..., "steps":[{"step":..., "ms":...}, ...]};
 * diagnostics go to stderr (INTERACTBENCH_DEBUG=1 logs every event; INTERACTBENCH_SNAPSHOTS=DIR
 * keeps every read-back there as a PPM picture). Exit status 0 when
 * everything ran (a step reporting "unsupported" included), 1 otherwise, 2 on bad usage.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#define BENCH_NAME "interactbench"
#include "xbench.h"

#include <xcb/xtest.h>

#define MAX_FRAMES 8192
#define MAX_RENAMES 256
#define MAX_STEPS 32
#define MAX_KEYS 120
#define FRAME_MS (1000.0 / 60.0)

#define KEY_END 0xff57
#define KEY_HOME 0xff50
#define KEY_ESCAPE 0xff1b
#define KEY_ALT_L 0xffe9
#define KEY_UP 0xff52
#define KEY_DOWN 0xff54

/* One read-back of a window's area, made for a DAMAGE notification. */
struct frame {
  xcb_window_t win;
  double t;
  uint64_t hash;
  int flat;
  int damaged; /* read back for a DAMAGE notification, not when the window mapped */
};

static struct frame frames[MAX_FRAMES];
static int n_frames;
static double renames[MAX_RENAMES]; /* times todo.dat was renamed into the folder */
static int n_renames;

static int debug;
static double t_start;
static int inotify_fd = -1;
static struct tracked* mainw;
static const char* main_caption;
static double last_damage; /* the last DAMAGE notification on any window */
static int closing;
static xcb_keysym_t* keysyms;
static int keysyms_per, min_keycode, n_keycodes;

static void DEBUG(const char* fmt, ...) {
  if (!debug) return;
  va_list ap;
  va_start(ap, fmt);
  fprintf(stderr, "interactbench: %9.3f ", now_ms() - t_start);
  vfprintf(stderr, fmt, ap);
  fputc('\n', stderr);
  va_end(ap);
}

/* The window's area as 32-bit pixels (colour bits only), or NULL. Free with free(). */
static uint32_t* read_area(xcb_window_t w, int* width, int* height) {
  uint16_t w16, h16;
  uint8_t depth;
  xcb_get_image_reply_t* img = get_area(w, &w16, &h16, &depth);
  if (!img) return NULL;
  int wd = w16, ht = h16;
  int len = xcb_get_image_data_length(img);
  if (depth < 24 || len < wd * ht * 4) {
    free(img);
    return NULL;
  }
  uint32_t* px = malloc((size_t)wd * ht * 4);
  if (px) {
    memcpy(px, xcb_get_image_data(img), (size_t)wd * ht * 4);
    const uint32_t mask = depth == 32 ? 0xffffffffu : 0x00ffffffu;
    for (int i = 0; i < wd * ht; ++i) px[i] &= mask;
  }
  free(img);
  *width = wd;
  *height = ht;
  return px;
}

static uint64_t hash_pixels(const uint32_t* px, int n, int* flat) {
  uint64_t h = 1469598103934665603ull;
  *flat = 1;
  for (int i = 0; i < n; ++i) {
    if (px[i] != px[0]) *flat = 0;
    h = (h ^ px[i]) * 1099511628211ull;
  }
  return h;
}

/* Reads the window back now and logs the frame; 0 on success. */
static int read_back(struct tracked* t, double when, uint64_t* hash, int damaged) {
  int wd, ht;
  uint32_t* px = read_area(t->win, &wd, &ht);
  if (!px) return -1;
  int flat;
  uint64_t h = hash_pixels(px, wd * ht, &flat);
  const char* dir = getenv("INTERACTBENCH_SNAPSHOTS");
  if (dir && *dir) {
    char path[4096];
    snprintf(path, sizeof path, "%s/%04d-%x-%.1f.ppm", dir, n_frames, t->win, when - t_start);
    write_ppm(path, (const uint8_t*)px, wd, ht);
  }
  free(px);
  if (n_frames < MAX_FRAMES) frames[n_frames++] = (struct frame){t->win, when, h, flat, damaged};
  if (hash) *hash = h;
  DEBUG("frame 0x%x %016llx%s", t->win, (unsigned long long)h, flat ? " flat" : "");
  return 0;
}

static void focus(struct tracked* t) {
  if (t && t->mapped) xcb_set_input_focus(conn, XCB_INPUT_FOCUS_POINTER_ROOT, t->win, XCB_CURRENT_TIME);
}

static void send_delete(struct tracked* t) { send_delete_message(t->win); }

static void handle_event(xcb_generic_event_t* ev, double t) {
  uint8_t type = ev->response_type & 0x7f;
  if (type == XCB_CREATE_NOTIFY) {
    top_level(ev);
  } else if (type == XCB_MAP_NOTIFY) {
    struct tracked* w = top_level(ev);
    if (!w) return;
    w->mapped = w->ever_mapped = 1;
    w->map_ms = t;
    read_caption(w);
    DEBUG("map 0x%x \"%s\"", w->win, w->caption);
    if (!mainw && (!main_caption || strcmp(w->caption, main_caption) == 0)) mainw = w;
    if (closing && w != mainw) send_delete(w);
    focus(w);
    if (debug) {
      int x, y, wd = 0, ht = 0;
      xcb_translate_coordinates_reply_t* r =
          xcb_translate_coordinates_reply(conn, xcb_translate_coordinates(conn, w->win, root, 0, 0), NULL);
      x = r ? r->dst_x : 0, y = r ? r->dst_y : 0;
      free(r);
      xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(conn, xcb_get_geometry(conn, w->win), NULL);
      if (g) wd = g->width, ht = g->height;
      free(g);
      DEBUG("  at %d,%d size %dx%d", x, y, wd, ht);
    }
    read_back(w, t, NULL, 0);
  } else if (type == XCB_UNMAP_NOTIFY) {
    xcb_unmap_notify_event_t* e = (xcb_unmap_notify_event_t*)ev;
    struct tracked* w = find(e->window);
    if (!w || e->event != root || !w->mapped) return;
    w->mapped = 0;
    w->unmap_ms = t;
    DEBUG("unmap 0x%x", w->win);
    if (w != mainw) focus(mainw);
  } else if (type == damage_event_base + XCB_DAMAGE_NOTIFY) {
    xcb_damage_notify_event_t* e = (xcb_damage_notify_event_t*)ev;
    xcb_damage_subtract(conn, e->damage, XCB_NONE, XCB_NONE);
    struct tracked* w = find(e->drawable);
    last_damage = t;
    if (w && w->mapped) read_back(w, t, NULL, 1);
  }
}

static void handle_inotify(double t) {
  char buf[4096] __attribute__((aligned(__alignof__(struct inotify_event))));
  ssize_t n;
  while ((n = read(inotify_fd, buf, sizeof buf)) > 0) {
    for (char* p = buf; p < buf + n;) {
      struct inotify_event* e = (struct inotify_event*)p;
      if (e->len && strcmp(e->name, "todo.dat") == 0 && (e->mask & IN_MOVED_TO) && n_renames < MAX_RENAMES) {
        renames[n_renames++] = t;
        DEBUG("todo.dat renamed into the folder");
      }
      p += sizeof *e + e->len;
    }
  }
}

/* Handles what has arrived; waits at most wait_ms for more. */
static void pump(double wait_ms) {
  xcb_generic_event_t* ev;
  while ((ev = xcb_poll_for_event(conn)) != NULL) {
    handle_event(ev, now_ms());
    free(ev);
  }
  xcb_flush(conn);
  if (wait_ms <= 0) return;
  struct pollfd pfd[2] = {{.fd = xcb_get_file_descriptor(conn), .events = POLLIN},
                          {.fd = inotify_fd, .events = POLLIN}};
  int ms = (int)(wait_ms + 0.999);
  if (poll(pfd, 2, ms) > 0) {
    double t = now_ms();
    if (pfd[1].revents & POLLIN) handle_inotify(t);
    while ((ev = xcb_poll_for_event(conn)) != NULL) {
      handle_event(ev, now_ms());
      free(ev);
    }
  }
}

static pid_t child;
static int child_exited, child_status;

static int child_gone(void) {
  if (!child_exited && waitpid(child, &child_status, WNOHANG) == child) child_exited = 1;
  return child_exited;
}

/* Pumps until no window has had damage for quiet_ms, at most max_ms. 0 when quiet. */
static int wait_quiet(double quiet_ms, double max_ms) {
  double end = now_ms() + max_ms;
  last_damage = now_ms();
  for (;;) {
    double t = now_ms();
    if (t - last_damage >= quiet_ms) return 0;
    if (t >= end || child_gone()) return -1;
    pump(5);
  }
}

static void fake(uint8_t type, uint8_t detail, int x, int y) {
  xcb_test_fake_input(conn, type, detail, XCB_CURRENT_TIME, root, (int16_t)x, (int16_t)y, XCB_NONE);
}

static xcb_keycode_t keycode(xcb_keysym_t sym) {
  for (int k = 0; k < n_keycodes; ++k)
    for (int j = 0; j < keysyms_per && j < 2; ++j)
      if (keysyms[k * keysyms_per + j] == sym) return (xcb_keycode_t)(min_keycode + k);
  return 0;
}

static void load_keymap(void) {
  const xcb_setup_t* s = xcb_get_setup(conn);
  min_keycode = s->min_keycode;
  n_keycodes = s->max_keycode - s->min_keycode + 1;
  xcb_get_keyboard_mapping_reply_t* r =
      xcb_get_keyboard_mapping_reply(conn, xcb_get_keyboard_mapping(conn, s->min_keycode, (uint8_t)n_keycodes), NULL);
  if (!r) return;
  keysyms_per = r->keysyms_per_keycode;
  int n = xcb_get_keyboard_mapping_keysyms_length(r);
  keysyms = malloc(sizeof *keysyms * (size_t)n);
  memcpy(keysyms, xcb_get_keyboard_mapping_keysyms(r), sizeof *keysyms * (size_t)n);
  free(r);
}

/* The window's top-left corner on the root window. */
static void origin(xcb_window_t w, int* x, int* y) {
  xcb_translate_coordinates_reply_t* r =
      xcb_translate_coordinates_reply(conn, xcb_translate_coordinates(conn, w, root, 0, 0), NULL);
  *x = r ? r->dst_x : 0;
  *y = r ? r->dst_y : 0;
  free(r);
}

struct options {
  const char *cwd, *script;
  int list[4]; /* x, y, width, height of the list in the main window */
  int timeout_ms, quiet_ms, outside_timeout_ms;
  char** program;
};

struct result {
  char step[64];
  const char* error;
  int unsupported;
  double ms, map_ms, renamed_ms, unmap_ms;
  int n_keys;
  double key_lat[MAX_KEYS];
  double max_gap_ms;
  int frames_in_scroll;
};

static struct result results[MAX_STEPS];
static int n_results;

static struct tracked* newest_other(void) {
  struct tracked* best = NULL;
  for (int i = 0; i < n_windows; ++i)
    if (&windows[i] != mainw && windows[i].mapped && (!best || windows[i].map_ms > best->map_ms)) best = &windows[i];
  return best;
}

static void key(xcb_keysym_t sym, int with_alt) {
  xcb_keycode_t alt = keycode(KEY_ALT_L), k = keycode(sym);
  if (with_alt) fake(XCB_KEY_PRESS, alt, 0, 0);
  fake(XCB_KEY_PRESS, k, 0, 0);
  fake(XCB_KEY_RELEASE, k, 0, 0);
  if (with_alt) fake(XCB_KEY_RELEASE, alt, 0, 0);
}

/* The y (in the main window) of the last row the list shows, or -1. */
static int last_row_y(const struct options* o) {
  int wd, ht;
  uint32_t* px = read_area(mainw->win, &wd, &ht);
  if (!px) return -1;
  /* The list's background: the commonest colour of a column near its left edge. */
  int x = o->list[0] + 6, y0 = o->list[1] + 3, y1 = o->list[1] + o->list[3] - 4;
  if (x >= wd || y1 >= ht) {
    free(px);
    return -1;
  }
  uint32_t bg = px[y0 * wd + x];
  int best = 0;
  for (int y = y0; y <= y1; ++y) {
    int n = 0;
    for (int yy = y0; yy <= y1; ++yy) n += px[yy * wd + x] == px[y * wd + x];
    if (n > best) best = n, bg = px[y * wd + x];
  }
  /* The lowest line (left of a scroll bar) holding anything else. */
  int found = -1;
  for (int y = y1; y >= y0 && found < 0; --y)
    for (int xx = o->list[0] + 3; xx < o->list[0] + o->list[2] - 24 && xx < wd; ++xx)
      if (px[y * wd + xx] != bg) {
        found = y;
        break;
      }
  free(px);
  return found < 0 ? -1 : found - 3;
}

static uint64_t main_hash(void) {
  uint64_t h = 0;
  read_back(mainw, now_ms(), &h, 0);
  return h;
}

/* After an input at t_in: waits for the dialog to go (when one is open) and the main
 * window to settle, then finds the first frame of the main window equal to the settled
 * one. 0 on success. */
static int settle_main(const struct options* o, struct result* r, double t_in, struct tracked* dialog, uint64_t before,
                       double change_timeout_ms) {
  double end = now_ms() + o->timeout_ms;
  if (dialog) {
    while (dialog->mapped) {
      if (now_ms() >= end || child_gone()) return r->error = "the dialog did not close", -1;
      pump(5);
    }
    r->unmap_ms = dialog->unmap_ms - t_in;
  }
  /* A change of the main window at all. */
  double change_end = now_ms() + change_timeout_ms;
  for (;;) {
    int changed = 0;
    for (int i = n_frames - 1; i >= 0 && frames[i].t >= t_in; --i)
      if (frames[i].win == mainw->win && frames[i].hash != before) changed = 1;
    if (changed) break;
    if (now_ms() >= change_end) return -2;
    if (child_gone()) return r->error = "the program ended", -1;
    pump(5);
  }
  if (wait_quiet(o->quiet_ms, o->timeout_ms) != 0) return r->error = "the main window did not settle", -1;
  uint64_t final = main_hash();
  if (final == before) return r->error = "the main window came back to how it was", -1;
  double t_frame = -1;
  for (int i = 0; i < n_frames; ++i)
    if (frames[i].t >= t_in && frames[i].win == mainw->win && frames[i].hash == final) {
      t_frame = frames[i].t;
      break;
    }
  if (t_frame < 0) return r->error = "no frame showed the settled window", -1;
  r->ms = t_frame - t_in;
  if (dialog && dialog->unmap_ms > t_frame) r->ms = dialog->unmap_ms - t_in;
  return 0;
}

static void wait_rename(const struct options* o, struct result* r, double t_in) {
  double end = now_ms() + o->timeout_ms;
  for (;;) {
    for (int i = 0; i < n_renames; ++i)
      if (renames[i] >= t_in) {
        r->renamed_ms = renames[i] - t_in;
        return;
      }
    if (now_ms() >= end || child_gone()) {
      r->error = "todo.dat was not renamed into the folder";
      return;
    }
    pump(5);
  }
}

/* Another computer's version of the file at `path`, written to `out`: the first heading in
 * use (of a record whose due date is not zero) starts with "◎" (code page 932 0x81 0x9D)
 * instead of its first two bytes. 0 on success. */
static int edit_headings(const char* path, const char* out) {
  enum { RECORD = 300, SLOTS = 101, DUE = 288 };
  static unsigned char bytes[RECORD * SLOTS];
  FILE* f = fopen(path, "rb");
  if (!f) return -1;
  size_t n = fread(bytes, 1, sizeof bytes, f);
  fclose(f);
  memset(bytes + n, 0, sizeof bytes - n);
  for (int i = 0; i < SLOTS; ++i) {
    unsigned char* rec = bytes + i * RECORD;
    int used = 0;
    for (int b = 0; b < 8; ++b) used |= rec[DUE + b];
    if (used) {
      rec[0] = 0x81, rec[1] = 0x9d;
      break;
    }
  }
  f = fopen(out, "wb");
  if (!f) return -1;
  int ok = fwrite(bytes, 1, sizeof bytes, f) == sizeof bytes;
  ok = fflush(f) == 0 && ok;
  ok = fclose(f) == 0 && ok;
  return ok ? 0 : -1;
}

static int run_step(const struct options* o, const char* step, struct result* r) {
  memset(r, 0, sizeof *r);
  snprintf(r->step, sizeof r->step, "%s", step);
  r->ms = r->map_ms = r->renamed_ms = r->unmap_ms = -1;
  int mx, my;
  origin(mainw->win, &mx, &my);
  DEBUG("step %s", step);

  if (strcmp(step, "open-first") == 0 || strcmp(step, "open-last") == 0) {
    int y = o->list[1] + 8;
    if (step[5] == 'l' && (y = last_row_y(o)) < 0) return r->error = "no row found", -1;
    double t_in;
    fake(XCB_MOTION_NOTIFY, 0, mx + o->list[0] + 40, my + y);
    xcb_flush(conn);
    pump(20);
    fake(XCB_BUTTON_PRESS, 1, mx + o->list[0] + 40, my + y);
    fake(XCB_BUTTON_RELEASE, 1, mx + o->list[0] + 40, my + y);
    xcb_flush(conn);
    t_in = now_ms();
    fake(XCB_BUTTON_PRESS, 1, mx + o->list[0] + 40, my + y);
    fake(XCB_BUTTON_RELEASE, 1, mx + o->list[0] + 40, my + y);
    xcb_flush(conn);
    double end = t_in + o->timeout_ms;
    for (;;) {
      struct tracked* d = newest_other();
      if (d && d->map_ms >= t_in) {
        for (int i = 0; i < n_frames; ++i)
          if (frames[i].win == d->win && frames[i].t >= t_in && frames[i].damaged && !frames[i].flat) {
            r->ms = frames[i].t - t_in;
            r->map_ms = d->map_ms - t_in;
            break;
          }
        if (r->ms >= 0) break;
      }
      if (now_ms() >= end || child_gone()) return r->error = "no dialog painted", -1;
      pump(5);
    }
    wait_quiet(o->quiet_ms, 2000); /* a blinking caret may never let it be quiet for long */
    return 0;
  }
  if (strcmp(step, "end") == 0 || strcmp(step, "home") == 0) {
    focus(mainw);
    key(step[0] == 'e' ? KEY_END : KEY_HOME, 0);
    wait_quiet(o->quiet_ms, o->timeout_ms);
    return 0;
  }
  if (strcmp(step, "cancel") == 0) {
    struct tracked* dialog = newest_other();
    if (!dialog) return r->error = "no dialog open", -1;
    double t_in = now_ms(), end = t_in + o->timeout_ms;
    key(KEY_ESCAPE, 0);
    xcb_flush(conn);
    while (dialog->mapped) {
      if (now_ms() >= end || child_gone()) return r->error = "the dialog did not close", -1;
      pump(1);
    }
    r->unmap_ms = dialog->unmap_ms - t_in;
    wait_quiet(o->quiet_ms, o->timeout_ms);
    return 0;
  }
  if (strncmp(step, "type:", 5) == 0 && step[5]) {
    key((xcb_keysym_t)(unsigned char)step[5], 0);
    wait_quiet(o->quiet_ms, 2000);
    return 0;
  }
  if (strcmp(step, "register") == 0 || strcmp(step, "erase") == 0 || strncmp(step, "register-move:", 14) == 0) {
    struct tracked* dialog = newest_other();
    if (!dialog) return r->error = "no dialog open", -1;
    uint64_t before = main_hash();
    int scroll = strncmp(step, "register-move:", 14) == 0 ? atoi(step + 14) : 0;
    if (scroll > MAX_KEYS) scroll = MAX_KEYS;
    int first_frame = n_frames;
    double t_in = now_ms();
    key(step[0] == 'e' ? 'd' : 'a', 1);
    xcb_flush(conn);
    if (scroll) {
      /* From the moment the dialog has gone, one key a frame interval. */
      double end = t_in + o->timeout_ms;
      while (dialog->mapped) {
        if (now_ms() >= end || child_gone()) return r->error = "the dialog did not close", -1;
        pump(1);
      }
      double t0 = dialog->unmap_ms;
      first_frame = n_frames;
      double due[MAX_KEYS];
      for (int i = 0; i < scroll; ++i) {
        due[i] = t0 + FRAME_MS * i;
        while (now_ms() < due[i]) pump(due[i] - now_ms());
        key(i % 2 ? KEY_DOWN : KEY_UP, 0);
        xcb_flush(conn);
        due[i] = now_ms();
      }
      wait_quiet(o->quiet_ms, o->timeout_ms);
      r->n_keys = scroll;
      double prev = due[0];
      for (int i = first_frame; i < n_frames; ++i) {
        if (frames[i].win != mainw->win || frames[i].t > due[scroll - 1] + 500) continue;
        if (frames[i].t - prev > r->max_gap_ms) r->max_gap_ms = frames[i].t - prev;
        prev = frames[i].t;
        ++r->frames_in_scroll;
      }
      for (int s = 0; s < scroll; ++s) {
        r->key_lat[s] = -1;
        for (int i = first_frame; i < n_frames; ++i)
          if (frames[i].win == mainw->win && frames[i].t > due[s]) {
            r->key_lat[s] = frames[i].t - due[s];
            break;
          }
      }
      r->unmap_ms = dialog->unmap_ms - t_in;
      wait_rename(o, r, t_in);
      return r->error ? -1 : 0;
    }
    int rc = settle_main(o, r, t_in, dialog, before, o->timeout_ms);
    if (rc == -2) r->error = "the main window did not change";
    if (rc != 0) return -1;
    wait_rename(o, r, t_in);
    return r->error ? -1 : 0;
  }
  if (strncmp(step, "outside:", 8) == 0 || strcmp(step, "outside-edit") == 0) {
    char from[4096], to[4096];
    const char* dir = o->cwd ? o->cwd : ".";
    snprintf(to, sizeof to, "%s/todo.dat", dir);
    if (step[7] == ':') {
      snprintf(from, sizeof from, "%s/%s", dir, step + 8);
    } else {
      snprintf(from, sizeof from, "%s/.todo.dat.outside", dir);
      if (edit_headings(to, from) != 0) return r->error = "could not write the edited copy of todo.dat", -1;
    }
    uint64_t before = main_hash();
    double t_in = now_ms();
    if (rename(from, to) != 0) return r->error = "could not rename the outside file", -1;
    int rc = settle_main(o, r, t_in, NULL, before, o->outside_timeout_ms);
    if (rc == -2) {
      r->unsupported = 1;
      return 0;
    }
    return rc;
  }
  r->error = "unknown step";
  return -1;
}

static void usage(void) {
  fprintf(stderr,
          "usage: interactbench [--cwd DIR] [--main-caption TEXT] [--list X,Y,W,H] [--quiet-ms N]\n"
          "                     [--timeout-ms N] [--outside-timeout-ms N] --script \"STEP ...\"\n"
          "                     -- PROGRAM [ARGS...]\n");
  exit(2);
}

static void parse_args(int argc, char** argv, struct options* o) {
  memset(o, 0, sizeof *o);
  o->list[0] = 8, o->list[1] = 8, o->list[2] = 201, o->list[3] = 220;
  o->timeout_ms = 10000;
  o->quiet_ms = 200;
  o->outside_timeout_ms = 3000;
  int argi = 1;
  const char *a, *v;
  while (next_option(argc, argv, &argi, &a, &v, usage)) {
    if (common_option(a, v, &o->cwd, &main_caption, &o->timeout_ms)) continue;
    if (strcmp(a, "--script") == 0)
      o->script = v;
    else if (strcmp(a, "--list") == 0) {
      if (sscanf(v, "%d,%d,%d,%d", &o->list[0], &o->list[1], &o->list[2], &o->list[3]) != 4) usage();
    } else if (strcmp(a, "--quiet-ms") == 0)
      o->quiet_ms = atoi(v);
    else if (strcmp(a, "--outside-timeout-ms") == 0)
      o->outside_timeout_ms = atoi(v);
    else
      usage();
  }
  if (argi >= argc || !o->script) usage();
  o->program = argv + argi;
}

static int connect_display(void) {
  if (connect_display_common() != 0) return -1;
  const xcb_query_extension_reply_t* text = xcb_get_extension_data(conn, &xcb_test_id);
  if (damage_event_base < 0 || !text || !text->present) {
    diag("the X server lacks DAMAGE or XTEST");
    return -1;
  }
  watch_root();
  load_keymap();
  return 0;
}

static int spawn(const struct options* o) {
  child = start_program(o->cwd, o->program, NULL);
  return child < 0 ? -1 : 0;
}

static void reap(void) {
  if (child_gone()) return;
  stop_program(child, &child_status);
  child_exited = 1;
}

int main(int argc, char** argv) {
  struct options o;
  parse_args(argc, argv, &o);
  debug = getenv("INTERACTBENCH_DEBUG") && *getenv("INTERACTBENCH_DEBUG") == '1';
  t_start = now_ms();
  if (connect_display() != 0) return 1;
  inotify_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_fd < 0 || inotify_add_watch(inotify_fd, o.cwd ? o.cwd : ".", IN_MOVED_TO) < 0) {
    diag("inotify: %s", strerror(errno));
    return 1;
  }
  if (spawn(&o) != 0) return 1;

  const char* error = NULL;
  /* The start: the main window mapped, painted and quiet. */
  double end = now_ms() + o.timeout_ms;
  for (;;) {
    int painted = 0;
    for (int i = 0; mainw && i < n_frames; ++i)
      if (frames[i].win == mainw->win && !frames[i].flat) painted = 1;
    if (painted) break;
    if (now_ms() >= end) {
      error = "timed out waiting for the main window";
      break;
    }
    if (child_gone()) {
      error = "the program ended before its window showed";
      break;
    }
    pump(5);
  }
  if (!error && wait_quiet(o.quiet_ms, o.timeout_ms) != 0) error = "the main window did not settle";
  if (!error) focus(mainw);

  char script[4096];
  snprintf(script, sizeof script, "%s", o.script);
  for (char *save = NULL, *step = strtok_r(script, " ", &save); !error && step; step = strtok_r(NULL, " ", &save)) {
    if (n_results == MAX_STEPS) break;
    struct result* r = &results[n_results++];
    if (run_step(&o, step, r) != 0) error = r->error ? r->error : "step failed";
  }

  /* The close. */
  int exit_code = -1;
  if (mainw && !child_gone()) {
    closing = 1;
    for (int i = 0; i < n_windows; ++i)
      if (windows[i].mapped && &windows[i] != mainw) send_delete(&windows[i]);
    send_delete(mainw);
    /* A message open at the close keeps the main window's close from counting: each
     * window that maps meanwhile is closed, and the main window asked again. */
    double deadline = now_ms() + 5000, again = now_ms() + 500;
    while (!child_gone() && now_ms() < deadline) {
      pump(5);
      if (now_ms() >= again && mainw->mapped) {
        send_delete(mainw);
        again = now_ms() + 500;
      }
    }
    if (!child_gone() && !error) error = "the program did not exit after WM_DELETE_WINDOW";
  }
  reap();
  if (child_exited) exit_code = WIFEXITED(child_status) ? WEXITSTATUS(child_status) : 128 + WTERMSIG(child_status);
  if (!error && exit_code != 0) error = "the program exited with a non-zero status";

  printf("{\"ok\":%s", error ? "false" : "true");
  if (error) {
    fputs(",\"error\":", stdout);
    json_string(stdout, error);
  }
  printf(",\"exit_code\":%d,\"steps\":[", exit_code);
  for (int i = 0; i < n_results; ++i) {
    struct result* r = &results[i];
    printf("%s{\"step\":", i ? "," : "");
    json_string(stdout, r->step);
    if (r->error) {
      fputs(",\"error\":", stdout);
      json_string(stdout, r->error);
    }
    printf(",\"unsupported\":%s,\"ms\":%.3f,\"map_ms\":%.3f,\"unmap_ms\":%.3f,\"renamed_ms\":%.3f",
           r->unsupported ? "true" : "false", r->ms, r->map_ms, r->unmap_ms, r->renamed_ms);
    if (r->n_keys) {
      printf(",\"max_gap_ms\":%.3f,\"frames\":%d,\"key_ms\":[", r->max_gap_ms, r->frames_in_scroll);
      for (int s = 0; s < r->n_keys; ++s) printf("%s%.3f", s ? "," : "", r->key_lat[s]);
      putchar(']');
    }
    putchar('}');
  }
  puts("]}");
  if (error) diag("%s", error);
  xcb_disconnect(conn);
  return error ? 1 : 0;
}
