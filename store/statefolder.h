#pragma once
// What belongs to this computer rather than to the list, out of the list's folder, which a
// sync engine may copy to other computers. One state folder per list folder:
//   Linux    $XDG_STATE_HOME/kirimo/<key>   (~/.local/state/kirimo/<key>)
//   Windows  %LOCALAPPDATA%\Kirimo\<key>
// where <key> is the folder's name and a hash of its full path: namesakes never share one.

#include <QString>

namespace kirimo {

// The state folder of the list folder `folder` (not made).
QString StateFolderFor(const QString& folder);

// Makes the state folder (and its parents) when missing, readable by the user alone.
// False when it cannot be made; the program then works without it.
bool MakeStateFolder(const QString& stateFolder);

}  // namespace kirimo
