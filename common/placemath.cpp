/*
 * Stateless arithmetic for rounding and for choosing a window's place. VisiblePlace first weighs
 * the covered part of the frame with CoveredArea, and only when that is too little picks a screen
 * by Distance2 and shifts each axis with Fit. Areas and far edges are computed in 64 bits, and far
 * edges as left plus width, since QRect::right() is one less.
 */
#include "placemath.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace kirimo {

// Flooring makes rest non-negative for negative input too: -2.5 gives below -3 and rest 0.5, and
// as -3 is odd the result is -2.
double RoundHalfEven(double value) {
  if (!std::isfinite(value)) return value;
  const double below = std::floor(value);
  const double rest = value - below;
  if (rest < 0.5) return below;
  if (rest > 0.5) return below + 1;
  return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

// Clamping precedes the cast because converting an out-of-range double to an integer is undefined.
// NaN is caught first, as it would fail both comparisons and reach the cast.
qint16 ToTwipField(double twips) {
  if (std::isnan(twips)) return 0;
  const double r = RoundHalfEven(twips);
  if (r <= std::numeric_limits<qint16>::min()) return std::numeric_limits<qint16>::min();
  if (r >= std::numeric_limits<qint16>::max()) return std::numeric_limits<qint16>::max();
  return qint16(r);
}

namespace {

qint64 Area(const QRect& r) { return r.isEmpty() ? 0 : qint64(r.width()) * r.height(); }

// The area the rectangles cover together, overlaps once: strip by strip between their edges.
qint64 CoveredArea(const QList<QRect>& rects) {
  std::vector<qint64> xs;
  for (const QRect& r : rects) {
    if (r.isEmpty()) continue;
    xs.push_back(r.left());
    xs.push_back(qint64(r.left()) + r.width());
  }
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  qint64 area = 0;
  std::vector<std::pair<qint64, qint64>> spans;
  // Between neighbouring edges the set of covering rectangles cannot change, so one covered height
  // serves the whole strip. Writing i + 1 avoids unsigned wrap-around when xs is empty.
  for (size_t i = 0; i + 1 < xs.size(); ++i) {
    spans.clear();
    for (const QRect& r : rects)
      if (!r.isEmpty() && r.left() <= xs[i] && qint64(r.left()) + r.width() >= xs[i + 1])
        spans.emplace_back(r.top(), qint64(r.top()) + r.height());
    std::sort(spans.begin(), spans.end());
    qint64 covered = 0, end = std::numeric_limits<qint64>::min();
    // Sorted by top, each span adds only what lies below end: 0–10, 5–20 and 6–8 add 10, 10 and
    // nothing.
    for (const auto& [top, bottom] : spans) {
      if (bottom <= end) continue;
      covered += bottom - qMax(top, end);
      end = bottom;
    }
    area += covered * (xs[i + 1] - xs[i]);
  }
  return area;
}

// Squared gap between the rectangles, 0 on an axis where they overlap; the square orders distances
// just as well without a root.
qint64 Distance2(const QRect& a, const QRect& b) {
  const qint64 dx = qMax<qint64>(0, qMax(qint64(b.left()) - a.right(), qint64(a.left()) - b.right()));
  const qint64 dy = qMax<qint64>(0, qMax(qint64(b.top()) - a.bottom(), qint64(a.top()) - b.bottom()));
  return dx * dx + dy * dy;
}

// The coordinate nearest pos keeping [pos, pos + size) inside [lo, lo + room); lo when too big.
int Fit(int pos, int size, int lo, int room) {
  // Must come first: with size above room, qBound would get a maximum below its minimum.
  if (size >= room) return lo;
  return qBound(lo, pos, lo + room - size);
}

}  // namespace

QPoint VisiblePlace(const QRect& frame, const QList<QRect>& screens) {
  const bool anyScreen = std::any_of(screens.begin(), screens.end(), [](const QRect& s) { return !s.isEmpty(); });
  if (!anyScreen || frame.isEmpty()) return frame.topLeft();
  QList<QRect> onScreens;
  for (const QRect& s : screens) onScreens << s.intersected(frame);
  // Doubling the covered area avoids halving an odd one; exactly half counts as enough.
  if (2 * CoveredArea(onScreens) >= Area(frame)) return frame.topLeft();

  // The nearest screen; of those the frame meets equally, the one holding most of it.
  const QRect* nearest = nullptr;
  qint64 bestDistance = 0, bestShared = 0;
  for (const QRect& s : screens) {
    if (s.isEmpty()) continue;
    const qint64 distance = Distance2(frame, s), shared = Area(frame.intersected(s));
    // Strict comparisons leave a full tie with the earlier screen in the list.
    if (!nearest || distance < bestDistance || (distance == bestDistance && shared > bestShared)) {
      nearest = &s;
      bestDistance = distance;
      bestShared = shared;
    }
  }
  // nearest is set here, since the check at the top guarantees a non-empty screen.
  return QPoint(Fit(frame.left(), frame.width(), nearest->left(), nearest->width()),
                Fit(frame.top(), frame.height(), nearest->top(), nearest->height()));
}

}  // namespace kirimo
