#pragma once
// Window positions as the settings keep them: the outer frame's left and top edges in
// twips (15 to a logical pixel), each a signed 16-bit number.

#include <QPoint>
#include <QtGlobal>

class QWidget;

namespace kirimo {

// Moves the window's outer frame to left, top (twips), also before it is shown. A place
// mostly off every screen (a monitor since removed) is moved onto the nearest one
// (VisiblePlace); nothing happens where programs cannot place windows. True when the place
// was moved; *placedAt (if given) gets where the frame's corner was put, in pixels.
bool PlaceWindow(QWidget* window, qint16 left, qint16 top, QPoint* placedAt = nullptr);

// Whether the window stands where PlaceWindow put it, within a few pixels: not moved since.
bool StillWherePlaced(const QWidget* window, const QPoint& placedAt);

// The window's outer frame edges in twips (ToTwipField). Where programs cannot place
// windows, the position means nothing and *left, *top keep what they hold.
void CaptureWindow(const QWidget* window, qint16* left, qint16* top);

// False where programs can neither place their windows nor keep them on top: on Qt's
// Wayland platform (a session without XWayland, or chosen so).
bool PlatformPlacesWindows();

}  // namespace kirimo
