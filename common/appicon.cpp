/*
 * Builds the icon once, on the first call, from pictures holding one palette character per pixel;
 * later calls copy it.
 */
#include "appicon.h"

#include "kirimo_icon_pictures.h"

#include <QImage>
#include <QPixmap>

namespace kirimo {

QIcon AppIcon() {
  static const QIcon icon = [] {
    QIcon i;
    for (const auto& picture : icon_pictures::kPictures) {
      QImage image(picture.size, picture.size, QImage::Format_ARGB32);
      const char* key = picture.keys;
      for (int y = 0; y < picture.size; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // The mask keeps the index within 0 to 127, never negative where char is signed.
        for (int x = 0; x < picture.size; ++x, ++key) line[x] = icon_pictures::kColours[*key & 0x7F];
      }
      i.addPixmap(QPixmap::fromImage(image));
    }
    return i;
  }();
  return icon;
}

}  // namespace kirimo
