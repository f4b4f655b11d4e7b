#include "placement.h"

#include "twips.h"

#include <QGuiApplication>
#include <QRegion>
#include <QScreen>
#include <QWidget>
#include <cmath>
#include <limits>

namespace kirimo {

double RoundHalfEven(double value) {
  if (!std::isfinite(value)) return value;
  const double below = std::floor(value);
  const double rest = value - below;
  if (rest < 0.5) return below;
  if (rest > 0.5) return below + 1;
  return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

qint16 ToTwipField(double twips) {
  if (std::isnan(twips)) return 0;
  const double r = RoundHalfEven(twips);
  if (r <= std::numeric_limits<qint16>::min()) return std::numeric_limits<qint16>::min();
  if (r >= std::numeric_limits<qint16>::max()) return std::numeric_limits<qint16>::max();
  return qint16(r);
}

namespace {

qint64 Area(const QRect& r) { return r.isEmpty() ? 0 : qint64(r.width()) * r.height(); }

qint64 Area(const QRegion& region) {
  qint64 area = 0;
  for (const QRect& r : region) area += Area(r);
  return area;
}

// Squared distance between two rectangles; 0 when they meet.
qint64 Distance2(const QRect& a, const QRect& b) {
  const qint64 dx = qMax<qint64>(0, qMax(qint64(b.left()) - a.right(), qint64(a.left()) - b.right()));
  const qint64 dy = qMax<qint64>(0, qMax(qint64(b.top()) - a.bottom(), qint64(a.top()) - b.bottom()));
  return dx * dx + dy * dy;
}

// Borders and caption of a usual window frame, in logical pixels.
constexpr QMargins kGuessedFrame(8, 32, 8, 8);

// The coordinate that keeps [pos, pos + size) inside [lo, lo + room) with the least move;
// lo when it does not fit.
int Fit(int pos, int size, int lo, int room) {
  if (size >= room) return lo;
  return qBound(lo, pos, lo + room - size);
}

}  // namespace

QPoint VisiblePlace(const QRect& frame, const QList<QRect>& screens) {
  QRegion onScreens;
  for (const QRect& s : screens) onScreens += s;
  if (onScreens.isEmpty() || frame.isEmpty()) return frame.topLeft();
  if (2 * Area(onScreens.intersected(frame)) >= Area(frame)) return frame.topLeft();

  // The nearest screen; of those the frame meets equally, the one holding most of it.
  const QRect* nearest = nullptr;
  qint64 bestDistance = 0, bestShared = 0;
  for (const QRect& s : screens) {
    if (s.isEmpty()) continue;
    const qint64 distance = Distance2(frame, s), shared = Area(frame.intersected(s));
    if (!nearest || distance < bestDistance || (distance == bestDistance && shared > bestShared)) {
      nearest = &s;
      bestDistance = distance;
      bestShared = shared;
    }
  }
  return QPoint(Fit(frame.left(), frame.width(), nearest->left(), nearest->width()),
                Fit(frame.top(), frame.height(), nearest->top(), nearest->height()));
}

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
  // For a top-level window move() places the outer frame: before the window exists the
  // window system is asked to put the frame's corner there (north-west gravity on X11),
  // afterwards Qt subtracts the frame it knows.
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
