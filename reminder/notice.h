#pragma once
// A reminder's desktop notice: a freedesktop notification over the session bus, from
// "Kirimo" with its icon, the heading as summary and the body as text. Nothing waits: the
// bus is reached only for the first notice and every call is asynchronous, so without a
// bus or a server (or with a slow one) the reminder comes all the same. Built without
// D-Bus (Windows), there is no notice.

#include <QObject>
#include <QString>

namespace kirimo {

class ReminderNotice : public QObject {
  Q_OBJECT

 public:
  // Sends the notice for the reminder `parent`; Chosen when the user takes its default
  // action. Withdrawn when this object is destroyed (the reminder closed).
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
