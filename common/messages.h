#pragma once
// Every message the program shows goes through ShowMessage: a message box with the
// caption "Kirimo" and an OK button. Tests install a hook that records the text
// instead of waiting for a person. A message whose window is shown is centred on it;
// one at start-up, before the main window shows, is centred on the screen.

#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

namespace kirimo {

inline const QString kAppTitle = QStringLiteral("Kirimo");

void ShowMessage(QWidget* parent, const QString& text, QMessageBox::Icon icon = QMessageBox::NoIcon);

using MessageHook = std::function<void(const QString& text)>;
// Replaces the message box by hook (an empty hook restores the box). Returns the old hook.
MessageHook SetMessageHook(MessageHook hook);

}  // namespace kirimo
