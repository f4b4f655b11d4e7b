#include "singleinstance_win.h"
#include "windowsuser.h"

#include <qt_windows.h>
#include <QDeadlineTimer>
#include <QThread>
#include <QWidget>

namespace kirimo {

namespace {

constexpr wchar_t kClassName[] = L"KirimoFolderWindow";

UINT ShowMessageId() {
  static const UINT id = RegisterWindowMessageW(L"Kirimo.ShowYourWindow");
  return id;
}

const wchar_t* Wide(const QString& s) { return reinterpret_cast<const wchar_t*>(s.utf16()); }

}  // namespace

struct WindowsShowListenerAccess {
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == ShowMessageId() && ShowMessageId() != 0) {
      auto* self = reinterpret_cast<WindowsShowListener*>(GetWindowLongPtrW(window, GWLP_USERDATA));
      if (self && self->show_) self->show_();
      return 1;
    }
    return DefWindowProcW(window, message, w, l);
  }
};

WindowsShowListener::WindowsShowListener(const QString& name, std::function<void()> show, QObject* parent)
    : QObject(parent), show_(std::move(show)) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = &WindowsShowListenerAccess::Proc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kClassName;
  RegisterClassExW(&windowClass);  // fails harmlessly when already registered
  // Made on the GUI thread, whose event loop dispatches its messages.
  HWND window = CreateWindowExW(0, kClassName, Wide(name), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  if (!window) return;  // no knocking then; the lock still guards the folder
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  window_ = window;
}

WindowsShowListener::~WindowsShowListener() {
  if (window_) DestroyWindow(static_cast<HWND>(window_));
}

void RestoreWindowsWindow(QWidget* window) {
  // Qt may not have heard of a minimising done by the shell or the window manager.
  auto* hwnd = reinterpret_cast<HWND>(window->winId());
  if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
  SetForegroundWindow(hwnd);
}

bool AskWindowsProgramToShow(const QString& name, int timeoutMs, bool* stranger) {
  const QDeadlineTimer deadline(timeoutMs);
  *stranger = false;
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
      *stranger = true;
    }
    if (window) {
      *stranger = false;
      // Only the program in the foreground may give it away: this start, just launched.
      AllowSetForegroundWindow(process);
      DWORD_PTR answer = 0;
      const UINT wait = UINT(qBound(qint64(1), deadline.remainingTime(), qint64(60000)));
      return SendMessageTimeoutW(window, ShowMessageId(), 0, 0, SMTO_ABORTIFHUNG, wait, &answer) != 0 && answer == 1;
    }
    if (*stranger) return false;
    QThread::msleep(50);  // the other program may be just making its window
  } while (!deadline.hasExpired());
  return false;
}

}  // namespace kirimo
