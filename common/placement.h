#pragma once
// Window positions as the settings keep them: the outer frame's left and top edges in
// twips of the screen.

#include <QtGlobal>

class QWidget;

namespace kirimo {

// Moves the window's outer frame to left, top (twips).
void PlaceWindow(QWidget* window, qint16 left, qint16 top);

// The window's outer frame edges in twips, rounded to whole twips.
void CaptureWindow(const QWidget* window, qint16* left, qint16* top);

}  // namespace kirimo
