#pragma once
#include <QIcon>

namespace kirimo {
// The icon's sizes in pixels; the larger keep it sharp on dense screens (48 at scale 2 uses 96).
constexpr int kAppIconSizes[] = {16, 32, 48, 64, 96, 128};
// A dialog's: its title bar and the task switcher, up to scale 2. Every size a window has
// is sent to the window system each time the window is made (128 × 128 alone is 64 KiB),
// and a dialog is made at every opening.
constexpr int kDialogIconLargest = 64;

// The program icon: a 16-colour picture per size, all from one 32 × 32 description
// (icons/make_icons.py).
QIcon AppIcon();
// The same pictures up to kDialogIconLargest, for the dialogs and messages.
QIcon DialogIcon();
}  // namespace kirimo
