#pragma once
// Geometry in twips, 1/1440 inch: 15 to a logical pixel (Qt scales those for dense screens).
// Twips become pixels rounded to the nearest, halves away from zero (a whole number of twips
// is never half-way, 15 being odd; a centred window can be); pixels become twips exactly,
// and a settings field rounds that (ToTwipField).
// The windows were laid out for a 9-point desktop font: above it their sizes and controls'
// places grow in proportion (LayoutScale). Window positions on the screen never scale.

#include <QFont>
#include <QFontMetricsF>
#include <QRect>
#include <QSize>

namespace kirimo {

constexpr int kTwipsPerPixel = 15;

constexpr int TwipsToPixels(double twips) {
  const double pixels = twips / kTwipsPerPixel;
  return int(pixels < 0 ? pixels - 0.5 : pixels + 0.5);
}
constexpr double PixelsToTwips(int pixels) { return double(pixels) * kTwipsPerPixel; }

constexpr double kDesignPointSize = 9.0;

// How much a window's twips grow for its font: its size against 9 points, or, where hinting
// makes Japanese text wider still, a caption's width against that at 9 points; at least 1.
inline double LayoutScale(const QFont& font) {
  double points = font.pointSizeF();
  if (points <= 0) points = font.pixelSize() * 72.0 / 96.0;  // a font given in pixels
  if (points <= kDesignPointSize) return 1.0;
  QFont design = font;
  design.setPointSizeF(kDesignPointSize);
  const QString sample = QStringLiteral("キャンセル(C)見出し：");
  const double wider = QFontMetricsF(font).horizontalAdvance(sample) / QFontMetricsF(design).horizontalAdvance(sample);
  return qMax(points / kDesignPointSize, wider);
}

// A size or a control's place in twips of the design, as pixels at `scale`.
constexpr QSize TwipsSize(int width, int height, double scale = 1.0) {
  return QSize(TwipsToPixels(width * scale), TwipsToPixels(height * scale));
}
constexpr QRect TwipsRect(int left, int top, int width, int height, double scale = 1.0) {
  return QRect(TwipsToPixels(left * scale), TwipsToPixels(top * scale), TwipsToPixels(width * scale),
               TwipsToPixels(height * scale));
}

}  // namespace kirimo
