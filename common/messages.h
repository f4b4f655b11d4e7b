#pragma once
// Every message the program shows goes through ShowMessage (a message box with the
// caption "Kirimo" and an OK button) or AskRetry. Tests install a hook that records the text
// instead of waiting for a person. A message whose window is shown is centred on it;
// one at start-up, before the main window shows, is centred on the screen.

#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

namespace kirimo {

inline const QString kAppTitle = QStringLiteral("Kirimo");

void ShowMessage(QWidget* parent, const QString& text, QMessageBox::Icon icon = QMessageBox::NoIcon);

// A message with a part that may be long (a note left by an earlier run): text as the
// box's words, and `more` in a read-only field beneath them that scrolls, the box never
// larger than the screen it shows on (a few short lines of `more` are shown as
// ShowMessage shows them). A message hook gets text and more joined by a line
// break.
void ShowLongMessage(QWidget* parent, const QString& text, const QString& more,
                     QMessageBox::Icon icon = QMessageBox::NoIcon);

using MessageHook = std::function<void(const QString& text)>;
// Replaces the message box by hook (an empty hook restores the box). Returns the old hook.
MessageHook SetMessageHook(MessageHook hook);

// A warning that offers to try again: the buttons 「再試行」 (the default, Enter) and
// 「保存せずに終了」 (Esc, and the box's close button: a box closed by the shutdown
// counts as this one). True for 「再試行」.
bool AskRetry(QWidget* parent, const QString& text);

// Replaces AskRetry's box by hook, which answers it. Without one, a message hook gets the
// text and the answer is 「保存せずに終了」. Returns the old hook.
using RetryHook = std::function<bool(const QString& text)>;
RetryHook SetRetryHook(RetryHook hook);

}  // namespace kirimo
