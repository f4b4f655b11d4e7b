/*
 * Turns the built-in pictures into icons, looking up each pixel's colour in a shared table; the
 * two public functions differ only in the largest picture size they admit.
 */
#include "appicon.h"

#include "kirimo_icon_pictures.h"

#include <QImage>
#include <QPixmap>

#include <climits>

namespace kirimo {

namespace {

QIcon MakeIcon(int largest) {
  QIcon icon;
  for (const auto& picture : icon_pictures::kPictures) {
    if (picture.size > largest) continue;
    QImage image(picture.size, picture.size, QImage::Format_ARGB32);
    const char* key = picture.keys;
    for (int y = 0; y < picture.size; ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < picture.size; ++x, ++key) line[x] = icon_pictures::kColours[*key & 0x7F];
    }
    icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

}  // namespace

QIcon AppIcon() {
  // Built on the first call, which needs the GUI application to exist already because of QPixmap;
  // later calls share it.
  static const QIcon icon = MakeIcon(INT_MAX);
  return icon;
}

QIcon DialogIcon() {
  static const QIcon icon = MakeIcon(kDialogIconLargest);
  return icon;
}

}  // namespace kirimo
