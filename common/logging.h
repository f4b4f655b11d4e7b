#pragma once
// The program's one logging category, "kirimo" (Qt Core only). What it says goes to
// standard error as "kirimo: text" under Qt's default message pattern.

#include <QLoggingCategory>

namespace kirimo {

Q_DECLARE_LOGGING_CATEGORY(lcKirimo)

}  // namespace kirimo
