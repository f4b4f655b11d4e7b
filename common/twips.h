#pragma once
// Window and control geometry is kept in twips, 1/1440 inch: 15 twips to a pixel at
// 96 dots per inch. Qt scales logical pixels for denser screens, so one logical pixel
// is always 15 twips here.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <cmath>

namespace kirimo {

constexpr int kTwipsPerPixel = 15;

constexpr int Tw(int twips) { return (2 * twips + kTwipsPerPixel) / (2 * kTwipsPerPixel); }
constexpr QRect TwRect(int left, int top, int width, int height) {
  return QRect(Tw(left), Tw(top), Tw(width), Tw(height));
}
constexpr QSize TwSize(int width, int height) { return QSize(Tw(width), Tw(height)); }

// Pixels back to twips, for positions the windows report.
constexpr double ToTwips(int pixels) { return double(pixels) * kTwipsPerPixel; }

}  // namespace kirimo
