#pragma once
// Window positions as the settings keep them: the outer frame's left and top edges in
// twips of the screen, 15 twips to a logical pixel, each a signed 16-bit number. The
// arithmetic without windows is in placemath.h.

#include <QPoint>
#include <QtGlobal>

class QWidget;

namespace kirimo {

// Moves the window's outer frame to left, top (twips). Called before the window is
// shown, the window manager puts the frame there once it knows the frame's size. A place
// that would leave the window wholly or mostly off every screen (a monitor since removed)
// is moved onto the nearest screen; a visible place is used exactly. Does nothing where
// the platform does not let programs place their windows. True when the place was moved
// onto a screen; *placedAt (if given) is then where the frame's corner was put, in pixels.
bool PlaceWindow(QWidget* window, qint16 left, qint16 top, QPoint* placedAt = nullptr);

// Whether the window still stands where PlaceWindow put it (within the few pixels that
// window managers differ by): the user has not moved it since.
bool StillWherePlaced(const QWidget* window, const QPoint& placedAt);

// The window's outer frame edges in twips, rounded and clamped by ToTwipField. Where the
// platform does not let programs place their windows, the window's position means nothing
// and *left, *top keep what they hold.
void CaptureWindow(const QWidget* window, qint16* left, qint16* top);

// False where programs cannot place their windows or keep them on top: a Wayland session
// without XWayland.
bool PlatformPlacesWindows();

}  // namespace kirimo
