#pragma once
// The program speaks Japanese whatever the locale: its windows, Qt's texts in them (context
// menus, the date field's Step up/down) and why a file could not be read or saved.

#include "atomicfile.h"

#include <QString>

namespace kirimo {

// Installs Qt's qtbase_ja.qm from Qt's translations folder or the translations/ folder
// beside the program (the Windows build's). False when neither has it: Qt's texts stay English.
bool InstallQtTranslations();

// Why a load or save failed, as one short phrase without a final stop ("ディスクの空きが
// ありません"); the system's text only for FileProblem::Other. Empty for a success.
QString FileErrorText(const FileResult& result);

// A path for a message, shortened past `limit` characters to `limit` in the middle with
// "…", keeping its start and as many whole parts of its end as fit.
QString ShortenPath(const QString& path, int limit);

}  // namespace kirimo
