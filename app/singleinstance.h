#pragma once
// One program per folder. The first start in a folder locks the file ".kirimo.lock" there
// (see folderlock.h: the system gives the lock back when the process ends, however it
// ends) and, on Linux, listens on a local socket named after the folder and the user (only
// Qt Core and the system's own sockets, so the start-up loads no network library). A
// second start asks it to bring its window to the front and ends, or, when no answer comes
// (or on systems without that socket), tells the user the list is already open and ends.
//
// Nothing in the folder can lock the user out: when ".kirimo.lock" cannot serve (a folder,
// a symbolic link, a FIFO, a file of another user's in its place), the lock is taken on
// ".kirimo-<user id>.lock" instead, and when neither can, the socket's name alone guards
// the folder. Both ends check that the other belongs to the same user: a name taken first
// by another user's process is reported and never trusted.

#include "folderlock.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class QSocketNotifier;
class QWidget;

namespace kirimo {

inline const QString kLockFileName = QStringLiteral(".kirimo.lock");

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // Guards the current folder: the one whose list this program keeps.
  explicit SingleInstance(QObject* parent = nullptr);
  ~SingleInstance() override;

  // Takes the folder. False when another running program of this user holds it. True also
  // when nothing can guard it at all: then the program runs unguarded, and says so on
  // standard error.
  bool Claim();

  // For a second start: asks the program holding the folder to bring its window to the
  // front. False when it did not answer within the time, or when the answer came from
  // another user's process (then AlreadyOpenText() says so).
  bool AskOtherToShow(int timeoutMs = 5000);

  // What the first program does when a second start knocks.
  void OnShowRequest(std::function<void()> show) { show_ = std::move(show); }

  // The message of a second start whose request went unanswered.
  QString AlreadyOpenText() const;

  // The local socket's name for a folder, given as the system spells its path (bytes on
  // Linux, whatever their encoding): the same for every spelling of one folder, and
  // different for each user.
  static QString ServerName(const QByteArray& folder);

 private:
  enum class Listening { Yes, NameInUseByUs, No };
  Listening Listen();
  void Accept();
  void HangUp(QSocketNotifier* caller);

  QString folder_;  // for messages only: files are reached by relative names
  FolderLock lock_;
  int listenFd_ = -1;
  QList<QSocketNotifier*> callers_;  // the connections being heard, oldest first
  bool strangerAnswered_ = false;
  QSocketNotifier* notifier_ = nullptr;
  std::function<void()> show_;
};

// Brings the program's window to the front: the dialog open in front of it when there is
// one, else the main window, restored when minimised. A main window not shown yet (the
// start-up is still running) is left for the start-up to show.
void BringToFront(QWidget* mainWindow);

}  // namespace kirimo
