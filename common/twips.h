#pragma once
// Window and control geometry is kept in twips, 1/1440 inch: 15 twips to a pixel at
// 96 dots per inch. Qt scales logical pixels for denser screens, so one logical pixel
// is always 15 twips here.
//
// One rule each way. Twips become pixels rounded to the nearest pixel, halves away from
// zero (a whole number of twips never lies half-way: 15 is odd; a centred window can).
// Pixels become twips exactly; a settings field then rounds that (placement.h).

#include <QRect>
#include <QSize>

namespace kirimo {

constexpr int kTwipsPerPixel = 15;

constexpr int TwipsToPixels(double twips) {
  const double pixels = twips / kTwipsPerPixel;
  return int(pixels < 0 ? pixels - 0.5 : pixels + 0.5);
}
constexpr double PixelsToTwips(int pixels) { return double(pixels) * kTwipsPerPixel; }

constexpr QSize TwipsSize(int width, int height) { return QSize(TwipsToPixels(width), TwipsToPixels(height)); }
constexpr QRect TwipsRect(int left, int top, int width, int height) {
  return QRect(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height));
}

}  // namespace kirimo
