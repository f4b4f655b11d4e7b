#pragma once
// The copies of todo.dat beside it that sync engines make when two computers changed it at
// once, and the program's own leftovers, by name:
//   Syncthing            todo.sync-conflict-<yyyyMMdd>-<HHmmss>-<device>.dat
//   Nextcloud, ownCloud  todo (conflicted copy <yyyy-MM-dd> <HHmmss>).dat
//   Dropbox              todo (<name>'s conflicted copy <yyyy-MM-dd>).dat, " (n)" before ")"
//   OneDrive             todo-<computer name>.dat (the name in capitals, as Windows keeps it)
//   this program         todo.dat.other-<yyyyMMdd>-<HHmmss> (older versions kept these)
//   this program         todo.dat.tmp-<letters> (a save ended by a crash)
// Anything else is left alone: todo.dat.bak, todo-old.dat, todo (1).dat.

#include <QString>

namespace kirimo {

enum class CopyKind {
  None,
  EngineConflict,  // made by a sync engine, or kept aside by an older version of the program
  LeftoverSave,    // the temporary file of a save that never finished
};

CopyKind ConflictCopyKind(const QString& fileName);

}  // namespace kirimo
