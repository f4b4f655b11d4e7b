#pragma once
// What a run could not tell before it ended (it was ended by a signal, or lost its
// display): kept as UTF-8 text in a small file of the list's state folder (the document's
// NotePath()), and told at the next start.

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

// The note at path: at most its first kNoteLimit bytes, followed by kNoteCutMark on a line
// of its own when there was more. An empty text when there is none, or when it is not a
// plain file of the user's own (on Linux: owned by the user running the program, with no
// other name, not reached through a link), whoever else may have put it there.
QString ReadNote(const QString& path);

// Removes the note at path, once it has been told.
void RemoveNote(const QString& path);

}  // namespace kirimo
