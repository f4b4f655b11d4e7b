#pragma once
// What a start was given by the desktop that launched it, so that the program it hands
// over to may come forward: desktops refuse to activate a window that merely asks, when
// the user has worked in another window since (focus-stealing prevention), but accept it
// with the launcher's proof that the user asked just now.
// On X11 the proof is the startup notification's ID (DESKTOP_STARTUP_ID, whose "_TIME"
// part is the moment of the user's click); on Wayland it is the xdg-activation token
// (XDG_ACTIVATION_TOKEN). Qt takes both out of the environment when the application
// object is made, so OfThisStart() is called before that.

#include <QByteArray>
#include <QtGlobal>

class QWidget;

namespace kirimo {

struct Activation {
  QByteArray startupId;  // X11: the launcher's startup notification ID
  QByteArray token;      // Wayland: the launcher's xdg-activation token

  // The ones in this process's environment.
  static Activation OfThisStart();

  // As fields of the second start's request (" startup=... token=...", each value
  // percent-encoded; empty when there is nothing to hand over), and back. Decode ignores
  // fields it does not know.
  QByteArray Encode() const;
  static Activation Decode(const QByteArray& fields);

  // The X server time of the user's act, from the startup ID; 0 when it has none.
  quint32 UserTime() const;
};

// The X server's time now (asked on a connection of its own to $DISPLAY); 0 when there is
// no X server, or it did not answer within a second.
quint32 X11ServerTime();

// Moves a shown window to the workspace the user is on (X11; nothing elsewhere). Done
// before a minimised window is restored: kwin takes the user to the workspace of a
// minimised window that is mapped again.
void FetchToCurrentWorkspace(QWidget* window);

// Puts a shown window in front on the workspace the user is on and gives it the focus,
// with the proof a second start handed over (X11), or with its token (Wayland). False
// when this is neither, or the window system could not be reached: then the caller
// activates the window the ordinary way.
bool PresentWithActivation(QWidget* window, const Activation& activation);

}  // namespace kirimo
