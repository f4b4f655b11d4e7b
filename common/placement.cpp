#include "placement.h"

#include "placemath.h"
#include "twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace kirimo {

namespace {

// Borders and caption of a usual window frame, in logical pixels.
constexpr QMargins kGuessedFrame(8, 32, 8, 8);

}  // namespace

bool PlatformPlacesWindows() { return !QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

bool PlaceWindow(QWidget* window, qint16 left, qint16 top, QPoint* placedAt) {
  if (!PlatformPlacesWindows()) return false;
  QList<QRect> screens;
  for (const QScreen* screen : QGuiApplication::screens()) screens << screen->availableGeometry();
  // Before the window is first shown its frame is not known yet: a usual frame around its
  // inner size stands in, so that a window moved onto a screen has its caption there too.
  QSize size = window->frameGeometry().size();
  if (window->frameGeometry() == window->geometry()) size = size.grownBy(kGuessedFrame);
  const QRect frame(QPoint(TwipsToPixels(left), TwipsToPixels(top)), size);
  // move() places a top-level window's outer frame: before the window exists by asking for
  // the frame's corner there (north-west gravity on X11), afterwards by the frame Qt knows.
  const QPoint place = VisiblePlace(frame, screens);
  window->move(place);
  if (placedAt) *placedAt = place;
  return place != frame.topLeft();
}

bool StillWherePlaced(const QWidget* window, const QPoint& placedAt) {
  return (window->frameGeometry().topLeft() - placedAt).manhattanLength() <= 4;
}

void CaptureWindow(const QWidget* window, qint16* left, qint16* top) {
  if (!PlatformPlacesWindows()) return;
  const QPoint p = window->frameGeometry().topLeft();
  *left = ToTwipField(PixelsToTwips(p.x()));
  *top = ToTwipField(PixelsToTwips(p.y()));
}

}  // namespace kirimo
