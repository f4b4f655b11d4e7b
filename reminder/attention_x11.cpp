#include "attention_x11.h"

#include <xcb/xcb.h>
#include <QGuiApplication>
#include <cstdlib>
#include <cstring>

namespace kirimo::x11 {
namespace {

xcb_connection_t* Connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

xcb_window_t Root(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
  if (!reply) return XCB_ATOM_NONE;
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

QList<quint32> Property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                        uint32_t count) {
  QList<quint32> values;
  xcb_get_property_reply_t* reply =
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, count), nullptr);
  if (!reply) return values;
  if (reply->format == 32 && reply->type == type) {
    const auto* data = static_cast<const quint32*>(xcb_get_property_value(reply));
    const int n = xcb_get_property_value_length(reply) / 4;
    for (int i = 0; i < n; ++i) values << data[i];
  }
  std::free(reply);
  return values;
}

// Managed by the window manager: it keeps WM_STATE (normal or iconic) on the windows it
// manages. The map state would not do: xfwm4 unmaps the windows of the other workspaces.
bool Managed(xcb_connection_t* c, xcb_window_t window) {
  const xcb_atom_t wmState = Atom(c, "WM_STATE");
  const QList<quint32> state = Property(c, window, wmState, wmState, 1);
  return !state.isEmpty() && state.first() != 0;  // 0: WithdrawnState
}

constexpr quint32 kUrgencyHint = 1u << 8;  // ICCCM's XUrgencyHint
constexpr int kWmHintsLength = 9;          // the CARD32s of WM_HINTS

}  // namespace

void PutOnCurrentDesktop(WId id) {
  xcb_connection_t* c = Connection();
  if (!c) return;
  const auto window = xcb_window_t(id);
  const QList<quint32> current = Property(c, Root(c), Atom(c, "_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL, 1);
  if (current.isEmpty()) return;
  const quint32 desktop = current.first();
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, Atom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1, &desktop);
  xcb_flush(c);
}

void SetUrgent(WId id, bool urgent) {
  xcb_connection_t* c = Connection();
  if (!c) return;
  const auto window = xcb_window_t(id);

  // The urgency hint, in the hints Qt keeps there (input, initial state, group).
  QList<quint32> hints = Property(c, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, kWmHintsLength);
  hints.resize(kWmHintsLength, 0);
  const quint32 flags = urgent ? hints[0] | kUrgencyHint : hints[0] & ~kUrgencyHint;
  if (flags != hints[0]) {
    hints[0] = flags;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, kWmHintsLength,
                        hints.constData());
  }

  // _NET_WM_STATE of a managed window changes through the window manager.
  if (Managed(c, window)) {
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = Atom(c, "_NET_WM_STATE");
    event.data.data32[0] = urgent ? 1 : 0;  // _NET_WM_STATE_ADD, _NET_WM_STATE_REMOVE
    event.data.data32[1] = Atom(c, "_NET_WM_STATE_DEMANDS_ATTENTION");
    event.data.data32[3] = 1;  // from an application
    xcb_send_event(c, 0, Root(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
  }
  xcb_flush(c);
}

}  // namespace kirimo::x11
