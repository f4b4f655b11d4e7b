/*
 * Carries the desktop's proof of a user's click from one process to another and spends it to bring
 * a window forward. OfThisStart reads the proof from the environment, Encode and Decode turn it
 * into request text and back, and PresentWithActivation picks the route by Qt's platform name. On
 * X11 the window is moved to the current workspace, given a user time, then activated by a message
 * to the root window. The X11 code works over Qt's own connection, except for X11ServerTime, which
 * opens and closes one itself.
 */
#include "activation.h"

#include <QGuiApplication>
#include <QList>
#include <QWidget>
#include <QWindow>

#ifdef KIRIMO_HAVE_XCB
#include <poll.h>
#include <xcb/xcb.h>
#include <QDeadlineTimer>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#endif

namespace kirimo {

namespace {

constexpr int kMaxValue = 512;  // longer values are not the desktop's: dropped

// The leading space separates the fields, and percent-encoding keeps a space or '=' inside a value
// from splitting one: "a b" as token gives " token=a%20b".
QByteArray Field(const char* name, const QByteArray& value) {
  if (value.isEmpty() || value.size() > kMaxValue) return {};
  return QByteArray(" ") + name + '=' + value.toPercentEncoding();
}

}  // namespace

Activation Activation::OfThisStart() {
  Activation a;
  a.startupId = qgetenv("DESKTOP_STARTUP_ID").left(kMaxValue);
  a.token = qgetenv("XDG_ACTIVATION_TOKEN").left(kMaxValue);
  return a;
}

QByteArray Activation::Encode() const { return Field("startup", startupId) + Field("token", token); }

Activation Activation::Decode(const QByteArray& fields) {
  Activation a;
  for (const QByteArray& field : fields.split(' ')) {
    const qsizetype equals = field.indexOf('=');
    // Skips the empty piece before the leading space (-1) and a field without a name (0).
    if (equals <= 0) continue;
    const QByteArray name = field.left(equals);
    // Cut after decoding, since one byte may take three when encoded.
    const QByteArray value = QByteArray::fromPercentEncoding(field.mid(equals + 1)).left(kMaxValue);
    if (name == "startup") a.startupId = value;
    if (name == "token") a.token = value;
  }
  return a;
}

quint32 Activation::UserTime() const {
  // The last "_TIME" counts, as the text before it is free: "host_TIME12345" gives 12345. Trailing
  // text or a number beyond 32 bits fails the conversion and gives 0.
  const qsizetype at = startupId.lastIndexOf("_TIME");
  if (at < 0) return 0;
  bool ok = false;
  const quint32 time = startupId.mid(at + 5).toUInt(&ok);
  return ok ? time : 0;
}

#ifdef KIRIMO_HAVE_XCB
namespace {

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, quint16(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

// A 32-bit property of a window; fallback when it has none.
quint32 Cardinal(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type, quint32 fallback) {
  xcb_get_property_reply_t* reply =
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1), nullptr);
  quint32 value = fallback;
  // A property that is missing or of another type comes back with no value bytes, so the fallback
  // stands.
  if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
    std::memcpy(&value, xcb_get_property_value(reply), 4);
  std::free(reply);
  return value;
}

void SendToRoot(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                const QList<quint32>& data) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = type;
  // Values not given stay 0 from the initialisation; the message has room for five.
  for (int i = 0; i < data.size() && i < 5; ++i) event.data.data32[i] = data[i];
  xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
}

}  // namespace

// On a connection of its own (the events of Qt's are Qt's): a property change on a
// window of no size, whose notice carries the time.
quint32 X11ServerTime() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  quint32 time = 0;
  if (!xcb_connection_has_error(c)) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const quint32 mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, 0, window, screen->root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_EVENT_MASK, &mask);
    // Appending nothing leaves the property as it was, yet the server still sends the notice with
    // its time.
    xcb_change_property(c, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, "");
    xcb_flush(c);
    const QDeadlineTimer deadline(1000);
    while (time == 0 && !deadline.hasExpired() && !xcb_connection_has_error(c)) {
      // Events already read into xcb's queue no longer wake poll(), so the queue is emptied before
      // each wait.
      if (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY)
          time = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
        std::free(event);
        continue;
      }
      pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
      // At least 1 ms, so the last moments do not spin; an interrupted wait goes round again with
      // the time that remains.
      if (::poll(&p, 1, int(qMax<qint64>(1, deadline.remainingTime()))) < 0 && errno != EINTR) break;
    }
  }
  xcb_disconnect(c);
  return time;
}

namespace {

// Ends the launcher's startup notification (its busy pointer, its task-bar entry): the
// start it announced shows no window of its own.
void EndStartupNotification(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, const QByteArray& id) {
  QByteArray quoted;
  for (char ch : id) {
    // Quotes and backslashes are escaped, or they would end the quoted ID early.
    if (ch == '"' || ch == '\\') quoted += '\\';
    quoted += ch;
  }
  const QByteArray message = "remove: ID=\"" + quoted + "\"" + '\0';
  const xcb_atom_t begin = Atom(c, "_NET_STARTUP_INFO_BEGIN"), more = Atom(c, "_NET_STARTUP_INFO");
  // Each message carries 20 bytes, the closing zero included: 45 bytes go out at 0, 20 and 40, the
  // first under the BEGIN atom, the last with 5 bytes and zero padding.
  for (qsizetype at = 0; at < message.size(); at += 20) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 8;
    event.window = window;
    event.type = at == 0 ? begin : more;
    std::memcpy(event.data.data8, message.constData() + at, size_t(qMin<qsizetype>(20, message.size() - at)));
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&event));
  }
}

// The connection handed out is Qt's and must not be closed by the caller. The outputs count only
// when this returns true.
bool X11Window(QWidget* widget, xcb_connection_t** c, xcb_window_t* window, xcb_window_t* root) {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return false;
  *c = x11->connection();
  *window = xcb_window_t(widget->winId());
  xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(*c, xcb_get_geometry(*c, *window), nullptr);
  if (!geometry) return false;
  *root = geometry->root;
  std::free(geometry);
  return true;
}

void ToCurrentWorkspace(xcb_connection_t* c, xcb_window_t root, xcb_window_t window) {
  constexpr quint32 kAllWorkspaces = 0xFFFFFFFF;
  const xcb_atom_t wmDesktop = Atom(c, "_NET_WM_DESKTOP");
  const quint32 current = Cardinal(c, root, Atom(c, "_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL, kAllWorkspaces);
  const quint32 on = Cardinal(c, window, wmDesktop, XCB_ATOM_CARDINAL, kAllWorkspaces);
  // 0xFFFFFFFF stands both for a missing property and for a window on all workspaces, and neither
  // is moved. With the user on 2 and the window on 0, {2, 1} is sent, the 1 marking an ordinary
  // application.
  if (current != kAllWorkspaces && on != kAllWorkspaces && on != current)
    SendToRoot(c, root, window, wmDesktop, {current, 1});
}

bool PresentOnX11(QWidget* widget, const Activation& activation) {
  xcb_connection_t* c = nullptr;
  xcb_window_t window = 0, root = 0;
  if (!X11Window(widget, &c, &window, &root)) return false;
  ToCurrentWorkspace(c, root, window);

  // The moment the user asked: the launcher's click, or else now (the second start was
  // just started, by the user or for them).
  quint32 time = activation.UserTime();
  // This can block for up to about a second, so it is asked only when the startup ID gave no time.
  if (time == 0) time = X11ServerTime();
  if (time != 0) {
    // Qt keeps the user time on a window of its own, which the window names.
    const xcb_window_t timeWindow =
        Cardinal(c, window, Atom(c, "_NET_WM_USER_TIME_WINDOW"), XCB_ATOM_WINDOW, quint32(window));
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, timeWindow, Atom(c, "_NET_WM_USER_TIME"), XCB_ATOM_CARDINAL, 32, 1,
                        &time);
  }
  // Sent after the user time is set, so that the window manager sees the new time before it judges
  // the request. If no time was found, the request still goes out with 0.
  SendToRoot(c, root, window, Atom(c, "_NET_ACTIVE_WINDOW"), {1, time, 0});
  if (!activation.startupId.isEmpty()) EndStartupNotification(c, root, window, activation.startupId);
  xcb_flush(c);
  return true;
}

}  // namespace
#else
quint32 X11ServerTime() { return 0; }
#endif

void FetchToCurrentWorkspace(QWidget* window) {
#ifdef KIRIMO_HAVE_XCB
  xcb_connection_t* c = nullptr;
  xcb_window_t id = 0, root = 0;
  if (QGuiApplication::platformName() != QLatin1String("xcb") || !X11Window(window, &c, &id, &root)) return;
  ToCurrentWorkspace(c, root, id);
  // xcb only buffers requests; without the flush the move could wait until something else is sent.
  xcb_flush(c);
#else
  Q_UNUSED(window);
#endif
}

bool PresentWithActivation(QWidget* window, const Activation& activation) {
  const QString platform = QGuiApplication::platformName();
#ifdef KIRIMO_HAVE_XCB
  if (platform == QLatin1String("xcb")) return PresentOnX11(window, activation);
#endif
  if (platform.startsWith(QLatin1String("wayland")) && !activation.token.isEmpty() && window->windowHandle()) {
    // Qt's Wayland shell takes the token from the environment on the activation request.
    qputenv("XDG_ACTIVATION_TOKEN", activation.token);
    window->windowHandle()->requestActivate();
    // The token belongs to this one request; left set, it would be inherited by child processes.
    qunsetenv("XDG_ACTIVATION_TOKEN");
    return true;
  }
  return false;
}

}  // namespace kirimo
