#pragma once
// The program's one logging category, "kirimo" (Qt Core only). Under Qt's default message
// pattern a warning reads "kirimo: text": on standard error, or on Windows, where the
// program has no console, in the debugger's output (OutputDebugString).

#include <QLoggingCategory>

namespace kirimo {

Q_DECLARE_LOGGING_CATEGORY(lcKirimo)

}  // namespace kirimo
