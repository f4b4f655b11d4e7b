#pragma once
// Every message goes through ShowMessage, ShowLongMessage or AskRetry (captioned "Kirimo"),
// which tests hook. A box is centred on its window when that is shown, else on the screen.

#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

namespace kirimo {

inline const QString kAppTitle = QStringLiteral("Kirimo");

void ShowMessage(QWidget* parent, const QString& text, QMessageBox::Icon icon = QMessageBox::NoIcon);

// A message with a part that may be long (an earlier run's note): `more` goes in a
// read-only field that scrolls, the box never larger than its screen (a few short lines
// are shown as ShowMessage shows them). A hook gets text and more joined by a line break.
void ShowLongMessage(QWidget* parent, const QString& text, const QString& more,
                     QMessageBox::Icon icon = QMessageBox::NoIcon);

using MessageHook = std::function<void(const QString& text)>;
// Replaces the message box by hook (an empty hook restores the box). Returns the old hook.
MessageHook SetMessageHook(MessageHook hook);

// A warning that offers 「再試行」 (the default; true) and 「保存せずに終了」 (Esc and the
// close button, so a box the shutdown closes counts as this one).
bool AskRetry(QWidget* parent, const QString& text);

// Replaces AskRetry's box by hook, which answers it. Without one, a message hook gets the
// text and the answer is 「保存せずに終了」. Returns the old hook.
using RetryHook = std::function<bool(const QString& text)>;
RetryHook SetRetryHook(RetryHook hook);

}  // namespace kirimo
