// The Windows half of singleinstance.h: a hidden message-only window named after the
// folder; a second start finds it, lets it take the foreground and sends it a message,
// answered once the window is in front.

#include "singleinstance.h"

#include "singleinstance_shared.h"
#include "windowsuser.h"

#include <qt_windows.h>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QThread>
#include <QWidget>
#include <string>

namespace kirimo {

namespace {

constexpr wchar_t kClassName[] = L"KirimoFolderWindow";

UINT ShowMessageId() {
  static const UINT id = RegisterWindowMessageW(L"Kirimo.ShowYourWindow");
  return id;
}

const wchar_t* Wide(const QString& s) { return reinterpret_cast<const wchar_t*>(s.utf16()); }

}  // namespace

namespace singleinstance {

QByteArray SecondLockName() {
  const std::string sid = WindowsUserSid();
  return ".kirimo-" + QByteArray::fromStdString(sid.empty() ? std::string("user") : sid) + ".lock";
}

QByteArray FolderKey(const QByteArray& folder) {
  const QString path = QFile::decodeName(folder);
  QString canonical = QFileInfo(path).canonicalFilePath();
  if (canonical.isEmpty()) canonical = QFileInfo(path).absoluteFilePath();
  return canonical.toCaseFolded().toUtf8();
}

void RestoreNativeWindow(QWidget* window) {
  if (!window->isVisible() || QGuiApplication::platformName() != QLatin1String("windows")) return;
  // Qt may not have heard of a minimising done by the shell or the window manager.
  auto* hwnd = reinterpret_cast<HWND>(window->winId());
  if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
  SetForegroundWindow(hwnd);
}

}  // namespace singleinstance

struct SingleInstance::Platform {
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == ShowMessageId() && ShowMessageId() != 0) {
      auto* self = reinterpret_cast<Platform*>(GetWindowLongPtrW(window, GWLP_USERDATA));
      if (self && self->owner->show_) self->owner->show_({});
      return 1;
    }
    return DefWindowProcW(window, message, w, l);
  }

  ~Platform() { DestroyWindow(window); }

  SingleInstance* owner;
  HWND window;
};

void SingleInstance::PlatformEnd::operator()(Platform* platform) const { delete platform; }

SingleInstance::Listening SingleInstance::Listen() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = &Platform::Proc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kClassName;
  RegisterClassExW(&windowClass);  // fails harmlessly when already registered
  // Made on the GUI thread, whose event loop dispatches its messages.
  const QString name = ServerName(".");
  HWND window = CreateWindowExW(0, kClassName, Wide(name), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  if (!window) return Listening::No;
  platform_.reset(new Platform{this, window});
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(platform_.get()));
  return Listening::NotAlone;
}

bool SingleInstance::AskBefore(const QDeadlineTimer& deadline, const Activation& /* nothing to hand over here */) {
  const QString name = ServerName(".");
  strangerAnswered_ = false;
  if (ShowMessageId() == 0) return false;
  do {
    // Any process of the session may make a window of this class and name: only one of
    // this user's is asked and believed.
    HWND window = nullptr;
    DWORD process = 0;
    for (HWND found = nullptr; (found = FindWindowExW(HWND_MESSAGE, found, kClassName, Wide(name))) != nullptr;) {
      DWORD owner = 0;
      GetWindowThreadProcessId(found, &owner);
      if (IsProcessOfThisUser(owner)) {
        window = found;
        process = owner;
        break;
      }
      strangerAnswered_ = true;
    }
    if (window) {
      strangerAnswered_ = false;
      // Only the program in the foreground may give it away: this start, just launched.
      AllowSetForegroundWindow(process);
      DWORD_PTR answer = 0;
      const UINT wait = UINT(qBound(qint64(1), deadline.remainingTime(), qint64(60000)));
      return SendMessageTimeoutW(window, ShowMessageId(), 0, 0, SMTO_ABORTIFHUNG, wait, &answer) != 0 && answer == 1;
    }
    if (strangerAnswered_) return false;
    QThread::msleep(50);  // the other program may be just making its window
  } while (!deadline.hasExpired());
  return false;
}

}  // namespace kirimo
