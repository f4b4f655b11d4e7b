#include "datewatcher.h"

#include <qt_windows.h>
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <ctime>

namespace kirimo {
namespace {

// WM_TIMECHANGE: the clock or the time zone was set. WM_POWERBROADCAST with
// PBT_APMRESUMEAUTOMATIC or PBT_APMRESUMESUSPEND: a wake from sleep or hibernation.
bool IsDateChangeMessage(const void* message) {
  const MSG* msg = static_cast<const MSG*>(message);
  if (!msg) return false;
  if (msg->message == WM_TIMECHANGE) return true;
  return msg->message == WM_POWERBROADCAST &&
         (msg->wParam == PBT_APMRESUMEAUTOMATIC || msg->wParam == PBT_APMRESUMESUSPEND);
}

}  // namespace

// Queued: a native event is no place to open dialogs from.
struct DateWatcher::Platform : QAbstractNativeEventFilter {
  explicit Platform(DateWatcher* owner) : owner_(owner) {
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  ~Platform() override {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
  }
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
    if (eventType == "windows_generic_MSG" && IsDateChangeMessage(message))
      QMetaObject::invokeMethod(owner_, &DateWatcher::Notice, Qt::QueuedConnection);
    return false;
  }
  DateWatcher* owner_;
};

void DateWatcher::Start() {
  Arm();
  if (!platform_ && QCoreApplication::instance()) platform_.reset(new Platform(this));
}

void DateWatcher::DeletePlatform::operator()(Platform* platform) const { delete platform; }

void DateWatcher::ReadTimeZone() { _tzset(); }

}  // namespace kirimo
