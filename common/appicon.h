#pragma once
#include <QIcon>

namespace kirimo {
// The sizes the program icon is drawn at, in pixels; the larger ones keep it sharp on
// dense screens (at scale 2 a 48-pixel icon uses the 96 picture).
constexpr int kAppIconSizes[] = {16, 32, 48, 64, 96, 128};

// The program icon: one 16-colour picture for each of kAppIconSizes, all drawn from the
// same 32 × 32 description by icons/make_icons.py.
QIcon AppIcon();
}  // namespace kirimo
