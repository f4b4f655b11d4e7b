#pragma once
// The arithmetic of window positions, without windows (Qt Core only): the twips a
// settings field holds, and where a window goes so that it can be seen.

#include <QList>
#include <QPoint>
#include <QRect>
#include <QtGlobal>

namespace kirimo {

// Rounds to the nearest whole number, halves to the even neighbour (1234.5 → 1234,
// 1235.5 → 1236, −0.5 → 0).
double RoundHalfEven(double value);

// A position in twips as the settings hold it: rounded by RoundHalfEven and clamped to
// −32768 … 32767, never wrapped around. Not-a-number gives 0.
qint16 ToTwipField(double twips);

// Where a window whose outer frame would be `frame` goes, given the available areas of
// the screens: its own top-left when at least half of it lies on the screens (an area two
// screens share counted once; or no screen is known); otherwise the top-left that puts it
// wholly on the nearest screen (its top-left corner on it when it is larger), moved as
// little as possible.
QPoint VisiblePlace(const QRect& frame, const QList<QRect>& screens);

}  // namespace kirimo
