#pragma once
// Windows' side of one program per folder: the first program keeps a hidden
// message-only window named after the folder; a second start finds it, lets it take the
// foreground and sends it a message, answered once the window is in front.

#include <QObject>
#include <QString>
#include <functional>

class QWidget;

namespace kirimo {

class WindowsShowListener : public QObject {
 public:
  // name: SingleInstance::ServerName; show runs on each knock.
  WindowsShowListener(const QString& name, std::function<void()> show, QObject* parent);
  ~WindowsShowListener() override;

  bool listening() const { return window_ != nullptr; }

 private:
  void* window_ = nullptr;
  std::function<void()> show_;
  friend struct WindowsShowListenerAccess;
};

// Restores a minimised top-level window and puts it in front.
void RestoreWindowsWindow(QWidget* window);

// Asks the program holding the folder of this name to come to the front. False when
// none answered within timeoutMs; stranger: set when the only windows of that name
// belong to processes of other users (whose answer is not believed).
bool AskWindowsProgramToShow(const QString& name, int timeoutMs, bool* stranger);

}  // namespace kirimo
