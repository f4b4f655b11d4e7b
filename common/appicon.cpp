#include "appicon.h"

namespace kirimo {

QIcon AppIcon() {
  static const QIcon icon = [] {
    QIcon i;
    for (int size : kAppIconSizes)
      i.addFile(QStringLiteral(":/icons/kirimo-%1.png").arg(size), QSize(size, size));
    return i;
  }();
  return icon;
}

}  // namespace kirimo
