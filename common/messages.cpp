#include "messages.h"

#include "appicon.h"

#include <QMessageBox>

namespace kirimo {
namespace {
MessageHook& Hook() {
  static MessageHook hook;
  return hook;
}
}  // namespace

void ShowMessage(QWidget* parent, const QString& text, QMessageBox::Icon icon) {
  if (Hook()) {
    Hook()(text);
    return;
  }
  QMessageBox box(icon, kAppTitle, text, QMessageBox::Ok, parent);
  box.setWindowIcon(AppIcon());
  box.exec();
}

MessageHook SetMessageHook(MessageHook hook) {
  MessageHook old = std::move(Hook());
  Hook() = std::move(hook);
  return old;
}

}  // namespace kirimo
