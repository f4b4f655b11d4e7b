#include "conflictcopies.h"

#include <QRegularExpression>

namespace kirimo {

CopyKind ConflictCopyKind(const QString& fileName) {
  static const QRegularExpression kEngines(
      QStringLiteral("^(?:todo\\.sync-conflict-\\d{8}-\\d{6}-[A-Z0-9]{7}\\.dat"
                     "|todo \\(conflicted copy \\d{4}-\\d{2}-\\d{2} \\d{6}\\)\\.dat"
                     "|todo \\([^()/\\\\]+'s conflicted copy \\d{4}-\\d{2}-\\d{2}(?: \\(\\d+\\))?\\)\\.dat"
                     "|todo-(?=[A-Z0-9-]*[A-Z])[A-Z0-9][A-Z0-9-]{0,14}\\.dat"
                     "|todo\\.dat\\.other-\\d{8}-\\d{6}(?:-\\d+)?)$"));
  static const QRegularExpression kLeftover(QStringLiteral("^todo\\.dat\\.tmp-[0-9a-z]{1,13}$"));
  if (kEngines.match(fileName).hasMatch()) return CopyKind::EngineConflict;
  if (kLeftover.match(fileName).hasMatch()) return CopyKind::LeftoverSave;
  return CopyKind::None;
}

}  // namespace kirimo
