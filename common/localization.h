#pragma once
// The program speaks Japanese whatever the user's locale: its own windows, Qt's texts
// inside them (the text boxes' context menus, the date field's Step up/down) and the
// reasons a file could not be read or saved. The whole of what the user reads is one
// language.

#include "atomicfile.h"

#include <QString>

namespace kirimo {

// Installs Qt's own Japanese translations (qtbase_ja.qm): from Qt's translations folder,
// or from the translations/ folder beside the program (where the Windows build keeps
// it). One file read, mapped once. False when neither has it; Qt's texts then stay in
// English.
bool InstallQtTranslations();

// Why a load or save failed, in the program's own words: one short phrase without a final
// stop, such as "ディスクの空きがありません". The system's own text only for a code of
// no kind the store knows (FileProblem::Other). Empty for a result that did not fail.
QString FileErrorText(const FileResult& result);

// A path for a message: as it is when it has at most `limit` characters, else shortened
// in the middle with "…", keeping its start and as many whole parts of its end as fit
// (at most `limit` characters in all).
QString ShortenPath(const QString& path, int limit);

}  // namespace kirimo
