#pragma once
// The desktop's notice of a reminder: a freedesktop notification over the session bus
// (org.freedesktop.Notifications), from "Kirimo" with the program's icon, the heading as
// its summary and the body as its text. Nothing here waits: the bus is reached only when
// the first notice is sent, every call is asynchronous, and with no session bus, no
// notification server or a slow one the reminder comes all the same. Where the program is
// built without D-Bus (Windows) there is no notice.

#include <QObject>
#include <QString>

namespace kirimo {

class ReminderNotice : public QObject {
  Q_OBJECT

 public:
  // Sends the notice; `parent` is the reminder it stands for. When the user takes the
  // notice's default action, Chosen is emitted. The notice is withdrawn when this object
  // is destroyed (the reminder closed).
  ReminderNotice(const QString& heading, const QString& body, QObject* parent);
  ~ReminderNotice() override;

 signals:
  void Chosen();

 private slots:
  // The server's signals, for every notice on the bus: only this one's count.
  void OnActionInvoked(uint id, const QString& key);
  void OnClosed(uint id, uint reason);

 private:
  void Send(bool markup);

  QString heading_;
  QString body_;
  uint id_ = 0;  // the server's number for the notice, once it has answered
  bool closed_ = false;
};

}  // namespace kirimo
