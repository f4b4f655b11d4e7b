#pragma once
// What a run could not tell before it ended (it was ended by a signal, or lost its
// display): kept in a small hidden file beside the list, ".kirimo-note", as UTF-8 text,
// and told at the next start.

#include "atomicfile.h"

#include <QString>

namespace kirimo {

inline const QString kNoteFileName = QStringLiteral(".kirimo-note");

// Adds text (a paragraph) to the note at path, after what an earlier run left there.
FileResult LeaveNote(const QString& path, const QString& text);

// The note at path (at most 64 KB of it), or an empty text when there is none or it is
// no plain file.
QString ReadNote(const QString& path);

// Removes the note at path, once it has been told.
void RemoveNote(const QString& path);

}  // namespace kirimo
