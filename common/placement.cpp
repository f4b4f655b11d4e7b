#include "placement.h"

#include "twips.h"

#include <QWidget>
#include <cmath>

namespace kirimo {

void PlaceWindow(QWidget* window, qint16 left, qint16 top) {
  window->move(int(std::lround(left / double(kTwipsPerPixel))), int(std::lround(top / double(kTwipsPerPixel))));
}

void CaptureWindow(const QWidget* window, qint16* left, qint16* top) {
  const QPoint p = window->frameGeometry().topLeft();
  *left = qint16(ToTwips(p.x()));
  *top = qint16(ToTwips(p.y()));
}

}  // namespace kirimo
