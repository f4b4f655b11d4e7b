#pragma once
// What a run could not tell before it ended (by a signal, or its display lost): UTF-8 text
// in a small file of the list's state folder (the document's NotePath()), told at the next start.
//
// The build takes one of two halves, which differ in which note is the user's own and so
// read: POSIX (startnote_posix.cpp) reads a plain file owned by the user with no other
// name, opened without following a link and without waiting on a FIFO or a device put in
// its place; Windows (startnote_win.cpp) reads what ReadHead reads, the state folder being
// in the user's own profile.

#include "atomicfile.h"

#include <QString>

namespace kirimo {

// The name an earlier version gave the note beside the list; nothing is kept there now.
inline const QString kNoteFileName = QStringLiteral(".kirimo-note");

// The most of a note that is kept and read: a few paragraphs of the program's own.
inline constexpr qsizetype kNoteLimit = 4 * 1024;

// What ReadNote puts after a note that was longer than kNoteLimit, where it was cut.
inline const QString kNoteCutMark = QStringLiteral("…（以下省略）");

// Adds text (a paragraph) to the note at path, after what an earlier run left there; of a
// note that would grow past kNoteLimit the oldest lines are dropped.
FileResult LeaveNote(const QString& path, const QString& text);

// The note at path: at most its first kNoteLimit bytes, then kNoteCutMark on a line of its
// own when there was more. Empty when there is none or it is not the user's own (above).
QString ReadNote(const QString& path);

void RemoveNote(const QString& path);

}  // namespace kirimo
