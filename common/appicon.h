#pragma once
#include <QIcon>

namespace kirimo {
// The program icon: a 16 × 16 and a 32 × 32 picture in 16 colours.
QIcon AppIcon();
}  // namespace kirimo
