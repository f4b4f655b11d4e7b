#include "windowmanagerview.h"

#include <poll.h>
#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <QDeadlineTimer>
#include <QList>
#include <QThread>
#include <QtDebug>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace x11 {

namespace {

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, quint16(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

// libxcb-res is not among the packages the build needs, so X-Resource's QueryClientIds is
// written out here: the process ids of all the server's local clients, or nothing when the
// server does not answer.
std::optional<QList<quint32>> ClientPids(xcb_connection_t* c) {
  static xcb_extension_t resource = {"X-Resource", 0};
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &resource);
  if (!extension || !extension->present) return std::nullopt;
  constexpr quint8 kQueryClientIds = 4;
  constexpr quint32 kPidMask = 2;  // XRES_CLIENT_ID_PID_MASK
  struct {
    quint8 major, minor;
    quint16 length;
    quint32 specs, client, mask;
  } request = {0, kQueryClientIds, 0, 1, 0 /* every client */, kPidMask};
  iovec parts[3];  // libxcb writes its own header into the two before the request
  parts[2].iov_base = &request;
  parts[2].iov_len = sizeof request;
  xcb_protocol_request_t kind = {1, &resource, kQueryClientIds, 0};
  const unsigned int sequence = xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &kind);
  xcb_generic_error_t* error = nullptr;
  auto* reply = static_cast<const quint8*>(xcb_wait_for_reply(c, sequence, &error));
  std::free(error);
  if (!reply) return std::nullopt;
  quint32 words = 0, count = 0;
  std::memcpy(&words, reply + 4, 4);
  std::memcpy(&count, reply + 8, 4);
  const quint8* at = reply + 32;
  const quint8* end = at + 4 * size_t(words);
  QList<quint32> pids;
  for (quint32 i = 0; i < count && end - at >= 12; ++i) {
    quint32 mask = 0, length = 0, pid = 0;
    std::memcpy(&mask, at + 4, 4);
    std::memcpy(&length, at + 8, 4);
    if (size_t(end - at - 12) < length) break;
    if (mask == kPidMask && length >= 4) {
      std::memcpy(&pid, at + 12, 4);
      pids << pid;
    }
    at += 12 + length;
  }
  std::free(const_cast<quint8*>(reply));
  return pids;
}

}  // namespace

struct WindowManagerView::Connection {
  xcb_connection_t* c = nullptr;
  xcb_window_t root = XCB_NONE;
  xcb_window_t probe = XCB_NONE;  // asks the window manager for its frame extents
  xcb_atom_t clientList = XCB_ATOM_NONE;
  xcb_atom_t requestExtents = XCB_ATOM_NONE;
  xcb_atom_t extents = XCB_ATOM_NONE;

  // The windows of the client list; nothing when it cannot be read.
  std::optional<QList<xcb_window_t>> Listed() {
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, clientList, XCB_ATOM_WINDOW, 0, 1 << 16), nullptr);
    if (!reply) return std::nullopt;
    QList<xcb_window_t> windows;
    if (reply->format == 32) {
      const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
      for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i) windows << ids[i];
    }
    std::free(reply);
    return windows;
  }

  // Of these windows, the ones the X server no longer has.
  QList<xcb_window_t> Gone(const QList<xcb_window_t>& windows) {
    QList<xcb_get_window_attributes_cookie_t> cookies;
    for (xcb_window_t window : windows) cookies << xcb_get_window_attributes(c, window);
    QList<xcb_window_t> gone;
    for (int i = 0; i < windows.size(); ++i) {
      xcb_generic_error_t* error = nullptr;
      xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(c, cookies[i], &error);
      if (!reply && error && error->error_code == XCB_WINDOW) gone << windows[i];
      std::free(reply);
      std::free(error);
    }
    return gone;
  }

  // A message to the window manager, as every client sends its requests: to the root window.
  void SendToRoot(const void* event, size_t size) {
    char bytes[32] = {};  // xcb_send_event sends 32 bytes whatever the event's struct holds
    std::memcpy(bytes, event, qMin(size, sizeof bytes));
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, bytes);
  }

  // The window manager handles the messages it gets in turn: once it has answered this one,
  // it has handled everything that reached it before.
  bool RoundTrip(const QDeadlineTimer& deadline) {
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = probe;
    request.type = requestExtents;
    SendToRoot(&request, sizeof request);
    xcb_flush(c);
    while (!xcb_connection_has_error(c)) {
      if (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        const bool answered = (event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY &&
                              reinterpret_cast<xcb_property_notify_event_t*>(event)->window == probe &&
                              reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == extents;
        std::free(event);
        if (answered) return true;
        continue;
      }
      if (deadline.hasExpired()) return false;
      pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
      if (::poll(&p, 1, int(qMax<qint64>(1, deadline.remainingTime()))) < 0 && errno != EINTR) return false;
    }
    return false;
  }
};

WindowManagerView::WindowManagerView() : c_(std::make_unique<Connection>()) {
  c_->c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c_->c)) return;
  c_->root = xcb_setup_roots_iterator(xcb_get_setup(c_->c)).data->root;
  c_->clientList = Atom(c_->c, "_NET_CLIENT_LIST");
  c_->requestExtents = Atom(c_->c, "_NET_REQUEST_FRAME_EXTENTS");
  c_->extents = Atom(c_->c, "_NET_FRAME_EXTENTS");
  // Never mapped: the window manager only reads its hints to answer.
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_->c)).data;
  c_->probe = xcb_generate_id(c_->c);
  const quint32 mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(c_->c, XCB_COPY_FROM_PARENT, c_->probe, c_->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(c_->c);
}

WindowManagerView::~WindowManagerView() { xcb_disconnect(c_->c); }

bool WindowManagerView::Ok() const { return !xcb_connection_has_error(c_->c); }

bool WindowManagerView::CaughtUp(int ms) { return c_->RoundTrip(QDeadlineTimer(ms)); }

bool WindowManagerView::WaitLetGo(qint64 pid, int ms, QString* why) {
  const QDeadlineTimer deadline(ms);
  if (!Ok()) {
    *why = QStringLiteral("no X server");
    return false;
  }
  // A killed program's requests still in its connection are carried out before the server
  // sees the connection end; only then are its windows destroyed. X has no notice of a
  // client that went, so it is asked for.
  for (;;) {
    const std::optional<QList<quint32>> pids = ClientPids(c_->c);
    if (!pids) {
      *why = QStringLiteral("the X server does not tell the processes of its clients (X-Resource 1.2)");
      return false;
    }
    if (!pids->contains(quint32(pid))) break;
    if (deadline.hasExpired()) {
      *why = QStringLiteral("the X server kept the connection of process %1").arg(pid);
      return false;
    }
    QThread::msleep(10);
  }
  if (!c_->RoundTrip(deadline)) {
    *why = QStringLiteral("the window manager did not answer _NET_REQUEST_FRAME_EXTENTS");
    return false;
  }
  std::optional<QList<xcb_window_t>> listed = c_->Listed();
  if (!listed) {
    *why = QStringLiteral("the root window's _NET_CLIENT_LIST could not be read");
    return false;
  }
  const QList<xcb_window_t> gone = c_->Gone(*listed);
  if (gone.isEmpty()) return true;
  // openbox keeps these. It selects no SubstructureNotify on the root window, so it learns
  // that a window it takes in is destroyed only from the StructureNotify it selects on the
  // window while it takes it in, and the X server destroys a dead client's windows even
  // while openbox holds its server grab for that: a program killed between openbox's check
  // that the window exists and that selection leaves the window listed for as long as
  // openbox runs. The next program's window, given the same id, is then taken for the old
  // one and never mapped. The notice it missed is sent to it the way the server sends it.
  for (xcb_window_t window : gone) {
    qInfo("the window manager still listed window 0x%x, which is gone: told it was destroyed", window);
    xcb_destroy_notify_event_t destroyed{};
    destroyed.response_type = XCB_DESTROY_NOTIFY;
    destroyed.event = c_->root;
    destroyed.window = window;
    c_->SendToRoot(&destroyed, sizeof destroyed);
  }
  if (!c_->RoundTrip(deadline)) {
    *why = QStringLiteral("the window manager did not answer _NET_REQUEST_FRAME_EXTENTS");
    return false;
  }
  listed = c_->Listed();
  if (!listed) {
    *why = QStringLiteral("the root window's _NET_CLIENT_LIST could not be read");
    return false;
  }
  QStringList kept;
  for (xcb_window_t window : c_->Gone(*listed)) kept << QStringLiteral("0x%1").arg(window, 0, 16);
  if (kept.isEmpty()) return true;
  *why = QStringLiteral("the window manager keeps windows that are gone, told they were destroyed: %1")
             .arg(kept.join(QStringLiteral(", ")));
  return false;
}

}  // namespace x11
