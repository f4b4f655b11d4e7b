#pragma once
// What the shared part of the folder guard (singleinstance.cpp) and its two halves
// (singleinstance_linux.cpp, singleinstance_win.cpp) need of each other.

#include "logging.h"
#include "singleinstance.h"

#include <QByteArray>
#include <QString>

class QWidget;

namespace kirimo::singleinstance {

inline void Warn(const QString& text) { qCWarning(lcKirimo, "%s", qUtf8Printable(text)); }

// Of each half. The user's own lock file, locked when ".kirimo.lock" cannot serve: a name
// no other user can take first.
QByteArray SecondLockName();

// What ServerName is made from: the same for every spelling of the folder's path (bytes,
// as the system spells it), different for two folders.
QByteArray FolderKey(const QByteArray& folder);

// What the system needs before a shown window is brought forward: on Windows a minimising
// Qt may not have heard of is undone and the window put in the foreground; nothing on
// Linux.
void RestoreNativeWindow(QWidget* window);

}  // namespace kirimo::singleinstance
