#pragma once
// The program speaks Japanese: its own windows always do, and so do Qt's texts inside
// them (the text boxes' context menus, the date field's Step up/down, the system's names
// for file errors), whatever the user's locale. The whole of what the user reads is one
// language.

#include <QString>

namespace kirimo {

// Installs Qt's own Japanese translations (qtbase_ja.qm): from Qt's translations folder,
// or from the translations/ folder beside the program (where the Windows build keeps
// it). One file read, mapped once. False when neither has it; Qt's texts then stay in
// English.
bool InstallQtTranslations();

// A file error for a message, in our own words for the common cases (no permission, not
// found, a folder in its place, disk full, read-only, an I/O error), followed by the
// system's own text in brackets for a bug report: "権限がありません（Permission denied）".
// The store's words for a failed step of a save come first, the reason after them:
// "ディスクに書き込めませんでした：ディスクの空きがありません（No space left on device）".
// A text it does not know comes back as it is.
QString FileErrorText(const QString& systemText);

}  // namespace kirimo
