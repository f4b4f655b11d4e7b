#pragma once
// Window and control geometry is kept in twips, 1/1440 inch: 15 twips to a pixel at
// 96 dots per inch. Qt scales logical pixels for denser screens, so one logical pixel
// is always 15 twips here.
//
// One rule each way. Twips become pixels rounded to the nearest pixel, halves away from
// zero (a whole number of twips never lies half-way: 15 is odd; a centred window can).
// Pixels become twips exactly; a settings field then rounds that (placement.h).
//
// The windows were laid out for a 9-point desktop font. Their sizes and their controls'
// places grow with a larger font, in proportion (LayoutScale); at 9 points and below they
// are exactly the twips of the design. Window positions on the screen (ini.dat) never
// scale.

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

// How much a window's twips grow for its font: the font's size against the design's
// 9 points, or, where the font's hinting makes its Japanese text wider than that, the
// width of a Japanese caption against its width at 9 points; never less than 1.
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
