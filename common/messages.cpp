#include "messages.h"

#include "appicon.h"

#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

namespace kirimo {
namespace {

// Qt centres a message box by the size it had before it laid itself out for showing, so
// it lands off the middle; and on a window not yet shown (start-up), on that window's
// place in the screen's top-left corner. This box centres itself once it has the size it
// shows with: on its window when that is shown, else on the screen.
class MessageBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    if (event->spontaneous()) return;
    QRect area;
    if (const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr; owner && owner->isVisible())
      area = owner->frameGeometry();
    else if (const QScreen* s = screen())
      area = s->availableGeometry();
    else
      return;
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
  }
};

MessageHook& Hook() {
  static MessageHook hook;
  return hook;
}

RetryHook& Retry() {
  static RetryHook hook;
  return hook;
}
}  // namespace

void ShowMessage(QWidget* parent, const QString& text, QMessageBox::Icon icon) {
  if (Hook()) {
    Hook()(text);
    return;
  }
  MessageBox box(icon, kAppTitle, text, QMessageBox::Ok, parent);
  box.setWindowIcon(AppIcon());
  box.exec();
}

bool AskRetry(QWidget* parent, const QString& text) {
  if (Retry()) return Retry()(text);
  if (Hook()) {
    Hook()(text);
    return false;
  }
  MessageBox box(QMessageBox::Warning, kAppTitle, text, QMessageBox::NoButton, parent);
  box.setWindowIcon(AppIcon());
  QPushButton* again = box.addButton(QStringLiteral("再試行"), QMessageBox::AcceptRole);
  QPushButton* quit = box.addButton(QStringLiteral("保存せずに終了"), QMessageBox::RejectRole);
  box.setDefaultButton(again);
  box.setEscapeButton(quit);
  box.exec();
  return box.clickedButton() == again;
}

RetryHook SetRetryHook(RetryHook hook) {
  RetryHook old = std::move(Retry());
  Retry() = std::move(hook);
  return old;
}

MessageHook SetMessageHook(MessageHook hook) {
  MessageHook old = std::move(Hook());
  Hook() = std::move(hook);
  return old;
}

}  // namespace kirimo
