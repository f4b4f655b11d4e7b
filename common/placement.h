#pragma once
// Window positions as the settings keep them: the outer frame's left and top edges in
// twips of the screen, 15 twips to a logical pixel, each a signed 16-bit number.

#include <QList>
#include <QPoint>
#include <QRect>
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

// ---- the arithmetic, without windows -----------------------------------------------

// Rounds to the nearest whole number, halves to the even neighbour (1234.5 → 1234,
// 1235.5 → 1236, −0.5 → 0).
double RoundHalfEven(double value);

// A position in twips as the settings hold it: rounded by RoundHalfEven and clamped to
// −32768 … 32767, never wrapped around. Not-a-number gives 0.
qint16 ToTwipField(double twips);

// Where a window whose outer frame would be `frame` goes, given the available areas of
// the screens: its own top-left when at least half of it lies on the screens (or no
// screen is known); otherwise the top-left that puts it wholly on the nearest screen (its
// top-left corner on it when it is larger), moved as little as possible.
QPoint VisiblePlace(const QRect& frame, const QList<QRect>& screens);

}  // namespace kirimo
