#include "notice.h"

#ifdef KIRIMO_DBUS
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QStandardPaths>
#include <QVariantMap>
#endif

namespace kirimo {

#ifdef KIRIMO_DBUS
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// True when a session bus can be reached without starting one: an address in the
// environment, or the bus socket of the user's runtime folder. (With neither, libdbus
// would launch a bus of its own through X11, which takes time and outlives the program.)
bool SessionBusKnown() {
  if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  return !runtime.isEmpty() && QFileInfo(runtime + QStringLiteral("/bus")).exists();
}

// Heading and body are plain text; a server that reads markup in the body gets it escaped.
QString Escaped(const QString& text) { return text.toHtmlEscaped(); }

}  // namespace

ReminderNotice::ReminderNotice(const QString& heading, const QString& body, QObject* parent)
    : QObject(parent), heading_(heading), body_(body) {
  if (!SessionBusKnown()) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this, SLOT(OnActionInvoked(uint, QString)));
  bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this, SLOT(OnClosed(uint, uint)));
  // Whether the server reads markup in the body decides how the body is sent.
  const QDBusMessage ask =
      QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask, 5000), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    call->deleteLater();
    const QDBusPendingReply<QStringList> caps = *call;
    if (caps.isError()) return;  // no server: no notice
    Send(caps.value().contains(QStringLiteral("body-markup")));
  });
}

ReminderNotice::~ReminderNotice() {
  if (id_ == 0 || closed_) return;
  QDBusMessage close = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
  close << id_;
  QDBusConnection::sessionBus().call(close, QDBus::NoBlock);
}

void ReminderNotice::Send(bool markup) {
  QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("org.kirimo.kirimo"));
  hints.insert(QStringLiteral("category"), QStringLiteral("x-kirimo.reminder"));
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
  notify << QStringLiteral("Kirimo") << uint(0) << QStringLiteral("kirimo") << heading_
         << (markup ? Escaped(body_) : body_) << QStringList{QStringLiteral("default"), QStringLiteral("表示")} << hints
         << int(-1);
  auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(notify, 10000), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    call->deleteLater();
    const QDBusPendingReply<uint> reply = *call;
    if (!reply.isError()) id_ = reply.value();
  });
}

void ReminderNotice::OnActionInvoked(uint id, const QString& key) {
  if (id != 0 && id == id_ && key == QLatin1String("default")) emit Chosen();
}

void ReminderNotice::OnClosed(uint id, uint) {
  if (id != 0 && id == id_) closed_ = true;
}

#else

ReminderNotice::ReminderNotice(const QString& heading, const QString& body, QObject* parent)
    : QObject(parent), heading_(heading), body_(body) {}
ReminderNotice::~ReminderNotice() = default;
void ReminderNotice::Send(bool) {}
void ReminderNotice::OnActionInvoked(uint, const QString&) {}
void ReminderNotice::OnClosed(uint, uint) {}

#endif

}  // namespace kirimo
