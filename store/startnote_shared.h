#pragma once
// What the shared part of the start note (startnote.cpp) needs of its two halves
// (startnote_posix.cpp, startnote_win.cpp).

#include <QByteArray>
#include <QString>

namespace kirimo::startnote {

// Up to limit + 1 bytes of the note at path (one more: it is longer); false unless it is
// the user's own (startnote.h).
bool ReadOwn(const QString& path, qsizetype limit, QByteArray* bytes);

}  // namespace kirimo::startnote
