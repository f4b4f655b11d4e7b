#pragma once
// The arithmetic of window positions, without windows (Qt Core only).

#include <QList>
#include <QPoint>
#include <QRect>
#include <QtGlobal>

namespace kirimo {

// Rounds to the nearest whole number, halves to the even neighbour (1234.5 → 1234,
// 1235.5 → 1236, −0.5 → 0).
double RoundHalfEven(double value);

// Twips as a settings field holds them: RoundHalfEven, clamped to −32768 … 32767; NaN gives 0.
qint16 ToTwipField(double twips);

// Where a window whose outer frame would be `frame` goes among the screens' available
// areas: its own top-left when at least half of it is on them (overlaps counted once) or no
// screen is known; else moved as little as possible to lie wholly on the nearest screen
// (its top-left corner on it when it is larger).
QPoint VisiblePlace(const QRect& frame, const QList<QRect>& screens);

}  // namespace kirimo
