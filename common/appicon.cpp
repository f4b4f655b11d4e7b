#include "appicon.h"

namespace kirimo {

QIcon AppIcon() {
  static const QIcon icon = [] {
    QIcon i;
    i.addFile(QStringLiteral(":/icons/kirimo-16.xpm"), QSize(16, 16));
    i.addFile(QStringLiteral(":/icons/kirimo-32.xpm"), QSize(32, 32));
    return i;
  }();
  return icon;
}

}  // namespace kirimo
