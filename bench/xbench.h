/*
 * What startbench.c and interactbench.c share: the X connection and its atoms, the
 * table of top-level windows with a DAMAGE object each, captions, read-backs of a
 * window's area, closing a window as a window manager would, and small helpers.
 *
 * Each tool is one source file that includes this header once, after defining
 * _GNU_SOURCE and BENCH_NAME (the prefix of its diagnostics); the state below is that
 * program's own.
 */
#ifndef KIRIMO_BENCH_XBENCH_H
#define KIRIMO_BENCH_XBENCH_H

#ifndef BENCH_NAME
#error "define BENCH_NAME before including xbench.h"
#endif

#include <errno.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <xcb/damage.h>
#include <xcb/xcb.h>

#define MAX_WINDOWS 256

/* A top-level window (a child of the root window that is not override-redirect). Each
 * tool uses the fields it needs. */
struct tracked {
  xcb_window_t win;
  xcb_damage_damage_t damage;
  int mapped, ever_mapped;
  int painted, closed, is_main;
  double map_ms, unmap_ms, paint_ms;
  char caption[256];
};

static struct tracked windows[MAX_WINDOWS];
static int n_windows;

static xcb_connection_t* conn;
static xcb_window_t root;
static int damage_event_base = -1; /* -1 without the DAMAGE extension */
static xcb_atom_t atom_wm_protocols, atom_wm_delete, atom_net_wm_name;

/* The next of the command line's options, each "--name value", from argv[*argi] on: 1 with
 * *name and *value set; 0 at the end or after "--" (argv + *argi is then what follows).
 * An option without its value calls usage(), which does not return. */
static inline int next_option(int argc, char** argv, int* argi, const char** name, const char** value,
                              void (*usage)(void)) {
  if (*argi >= argc) return 0;
  if (strcmp(argv[*argi], "--") == 0) {
    ++*argi;
    return 0;
  }
  if (*argi + 1 >= argc) usage();
  *name = argv[(*argi)++];
  *value = argv[(*argi)++];
  return 1;
}

/* Takes an option both tools know (--cwd, --main-caption, --timeout-ms) into its place;
 * 1 when `name` was one of them. */
static inline int common_option(const char* name, const char* value, const char** cwd, const char** main_caption,
                                int* timeout_ms) {
  if (strcmp(name, "--cwd") == 0)
    *cwd = value;
  else if (strcmp(name, "--main-caption") == 0)
    *main_caption = value;
  else if (strcmp(name, "--timeout-ms") == 0)
    *timeout_ms = atoi(value);
  else
    return 0;
  return 1;
}

static inline double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static inline void diag(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  fputs(BENCH_NAME ": ", stderr);
  vfprintf(stderr, fmt, ap);
  fputc('\n', stderr);
  va_end(ap);
}

static inline xcb_atom_t intern(const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, (uint16_t)strlen(name), name), NULL);
  xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
  free(r);
  return a;
}

/* Opens the display, finds the root window and DAMAGE (damage_event_base) and the atoms.
 * 0 on success. */
static inline int connect_display_common(void) {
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
  atom_wm_protocols = intern("WM_PROTOCOLS");
  atom_wm_delete = intern("WM_DELETE_WINDOW");
  atom_net_wm_name = intern("_NET_WM_NAME");
  return 0;
}

/* Watches the root's children: create, map, unmap and destroy. Without a window manager
 * nobody else holds SubstructureRedirect; the tools only watch. */
static inline void watch_root(void) {
  uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(conn, root, XCB_CW_EVENT_MASK, &mask);
  free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), NULL));
}

static inline struct tracked* find(xcb_window_t w) {
  for (int i = 0; i < n_windows; ++i)
    if (windows[i].win == w) return &windows[i];
  return NULL;
}

/* The window's entry, made (with a DAMAGE object when the server has DAMAGE) the first
 * time; NULL when the table is full. */
static inline struct tracked* track(xcb_window_t w) {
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

/* For a CreateNotify or MapNotify of a top-level window (a child of the root that is not
 * override-redirect, as the root's SubstructureNotify reports them): its entry, made the
 * first time. NULL for another window or another event. */
static inline struct tracked* top_level(const xcb_generic_event_t* ev) {
  uint8_t type = ev->response_type & 0x7f;
  if (type == XCB_CREATE_NOTIFY) {
    const xcb_create_notify_event_t* e = (const xcb_create_notify_event_t*)ev;
    return e->parent == root && !e->override_redirect ? track(e->window) : NULL;
  }
  if (type == XCB_MAP_NOTIFY) {
    const xcb_map_notify_event_t* e = (const xcb_map_notify_event_t*)ev;
    return e->event == root && !e->override_redirect ? track(e->window) : NULL;
  }
  return NULL;
}

/* The caption (_NET_WM_NAME, else WM_NAME) into t->caption. */
static inline void read_caption(struct tracked* t) {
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

/* The whole area of the window read back now (Z pixmap), with its size and depth, or NULL.
 * Free with free(). */
static inline xcb_get_image_reply_t* get_area(xcb_window_t w, uint16_t* width, uint16_t* height, uint8_t* depth) {
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(conn, xcb_get_geometry(conn, w), NULL);
  if (!g) return NULL;
  *width = g->width;
  *height = g->height;
  *depth = g->depth;
  free(g);
  xcb_generic_error_t* err = NULL;
  xcb_get_image_reply_t* img =
      xcb_get_image_reply(conn, xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, *width, *height, ~0u), &err);
  free(err);
  return img;
}

/* Writes 32-bit pixels (blue, green, red, unused: the X server's byte order here) as a
 * PPM picture; nothing when the file cannot be made. */
static inline void write_ppm(const char* path, const uint8_t* px, int width, int height) {
  FILE* f = fopen(path, "wb");
  if (!f) return;
  fprintf(f, "P6\n%d %d\n255\n", width, height);
  for (int i = 0; i < width * height; ++i) {
    uint8_t rgb[3] = {px[i * 4 + 2], px[i * 4 + 1], px[i * 4]};
    fwrite(rgb, 1, 3, f);
  }
  fclose(f);
}

/* Asks the window to close as a window manager would: WM_PROTOCOLS/WM_DELETE_WINDOW. */
static inline void send_delete_message(xcb_window_t w) {
  xcb_client_message_event_t ev;
  memset(&ev, 0, sizeof ev);
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = w;
  ev.type = atom_wm_protocols;
  ev.data.data32[0] = atom_wm_delete;
  ev.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(conn, 0, w, XCB_EVENT_MASK_NO_EVENT, (const char*)&ev);
  xcb_flush(conn);
}

/* Starts the program (program[0] and its arguments, NULL-terminated) in cwd, or here when
 * cwd is NULL. A program path with a slash is made absolute first: it is relative to where
 * the tool was started, not to cwd. With `times` (shared with the child), the child writes
 * there the time just before exec() ([0]) or, when chdir or exec fails, its errno ([1]).
 * The process id, or -1. */
static inline pid_t start_program(const char* cwd, char** program, volatile double* times) {
  if (strchr(program[0], '/')) {
    char* abs = realpath(program[0], NULL);
    if (abs) program[0] = abs;
  }
  pid_t pid = fork();
  if (pid < 0) {
    diag("fork: %s", strerror(errno));
    return -1;
  }
  if (pid == 0) {
    close(xcb_get_file_descriptor(conn));
    if (cwd && chdir(cwd) != 0) {
      if (times) times[1] = errno;
      _exit(127);
    }
    if (times) times[0] = now_ms();
    execvp(program[0], program);
    if (times) times[1] = errno;
    _exit(127);
  }
  return pid;
}

/* Ends a program that is still running: SIGTERM, SIGKILL after a second; its status
 * (when status is not NULL) once it has gone. */
static inline void stop_program(pid_t pid, int* status) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, status, WNOHANG) != 0) return;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, status, 0);
}

static inline void json_string(FILE* out, const char* s) {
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

#endif
