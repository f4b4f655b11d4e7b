#pragma once
#include <QIcon>

namespace kirimo {
// The icon's sizes in pixels; the larger keep it sharp on dense screens (48 at scale 2 uses 96).
constexpr int kAppIconSizes[] = {16, 32, 48, 64, 96, 128};

// The program icon: a 16-colour picture per size, all from one 32 × 32 description
// (icons/make_icons.py).
QIcon AppIcon();
}  // namespace kirimo
