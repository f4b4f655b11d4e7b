#pragma once
// What the desktop gave a start, so that the program it hands over to may come forward:
// focus-stealing prevention refuses a window that merely asks, but not one with the
// launcher's proof that the user asked just now. On X11 that is DESKTOP_STARTUP_ID (its
// "_TIME" part the moment of the click), on Wayland XDG_ACTIVATION_TOKEN. Qt takes both
// out of the environment when the application object is made: OfThisStart() comes first.

#include <QByteArray>
#include <QtGlobal>

class QWidget;

namespace kirimo {

struct Activation {
  QByteArray startupId;  // X11: the launcher's startup notification ID
  QByteArray token;      // Wayland: the launcher's xdg-activation token

  static Activation OfThisStart();

  // As fields of a second start's request (" startup=... token=...", percent-encoded;
  // empty when there is nothing to hand over), and back; Decode ignores unknown fields.
  QByteArray Encode() const;
  static Activation Decode(const QByteArray& fields);

  // The X server time of the user's act, from the startup ID; 0 when it has none.
  quint32 UserTime() const;
};

// The X server's time now (asked on a connection of its own to $DISPLAY); 0 when there is
// no X server, or it did not answer within a second.
quint32 X11ServerTime();

// Moves a shown window to the user's workspace (X11; nothing elsewhere), before a minimised
// window is restored: kwin takes the user to a remapped window's workspace instead.
void FetchToCurrentWorkspace(QWidget* window);

// Puts a shown window in front on the user's workspace with the focus, by the proof a
// second start handed over (X11) or its token (Wayland). False elsewhere, on Wayland
// without a token, or when X11 cannot be reached: the caller then activates it as usual.
bool PresentWithActivation(QWidget* window, const Activation& activation);

}  // namespace kirimo
