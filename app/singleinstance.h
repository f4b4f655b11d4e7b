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
//
// Nothing waits without a deadline: every step on the socket (connect, write, read) ends
// within the start-up's time, in the first start and in the second, whoever holds the
// name and however they behave. A name whose holder does not answer in time is treated
// like one held by another user. A flood of callers costs the first program little: it
// takes in a few per turn of its event loop, and holds at most kMaxCallers at once.

#include "activation.h"
#include "folderlock.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;
class QWidget;

namespace kirimo {

inline const QString kLockFileName = QStringLiteral(".kirimo.lock");

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // The start-up's time for the guard: the first start's claim and the second start's
  // request together end within it.
  static constexpr int kStartTimeoutMs = 5000;
  static constexpr int kRestOfTheStart = -1;  // AskOtherToShow: what is left of that time
  static constexpr int kMaxCallers = 16;      // callers heard at once

  // Guards the current folder: the one whose list this program keeps. The start-up's
  // time begins here.
  explicit SingleInstance(QObject* parent = nullptr);
  ~SingleInstance() override;

  // Takes the folder. False when another running program of this user holds it. True also
  // when nothing can guard it at all: then the program runs unguarded (Unguarded()), and
  // says so on standard error.
  bool Claim();

  // True when Claim() found nothing that could guard the folder.
  bool Unguarded() const { return unguarded_; }
  // What the user is told then.
  QString UnguardedText() const;

  // For a second start: asks the program holding the folder to bring its window to the
  // front, handing it what this start was launched with. False when it did not answer
  // within the time, or when the answer came from another user's process (then
  // AlreadyOpenText() says so).
  bool AskOtherToShow(int timeoutMs = kRestOfTheStart, const Activation& activation = {});

  // What the first program does when a second start knocks; activation: what that start
  // handed over.
  void OnShowRequest(std::function<void(const Activation&)> show) { show_ = std::move(show); }
  void OnShowRequest(std::function<void()> show) {
    show_ = [show = std::move(show)](const Activation&) { show(); };
  }

  // The message of a second start whose request went unanswered.
  QString AlreadyOpenText() const;

  // The local socket's name for a folder, given as the system spells its path (bytes on
  // Linux, whatever their encoding): the same for every spelling of one folder, and
  // different for each user.
  static QString ServerName(const QByteArray& folder);

 private:
  struct Caller;
  enum class Listening { Yes, NameInUseByUs, No };
  Listening Listen();
  void Accept();
  void Hear(quint64 id);
  void HangUp(quint64 id);

  QString folder_;  // for messages only: files are reached by relative names
  QDeadlineTimer deadline_;
  FolderLock lock_;
  int listenFd_ = -1;
  std::vector<std::unique_ptr<Caller>> callers_;  // the connections being heard, oldest first
  quint64 nextCaller_ = 0;
  bool strangerAnswered_ = false;
  bool unguarded_ = false;
  QSocketNotifier* notifier_ = nullptr;
  std::function<void(const Activation&)> show_;
};

// Brings the program's window to the front: the dialog open in front of it when there is
// one, else the main window, restored when minimised and fetched to the workspace the user
// is on, with what the second start handed over (see activation.h). A main window not
// shown yet (the start-up is still running) is left for the start-up to show.
void BringToFront(QWidget* mainWindow, const Activation& activation = {});

}  // namespace kirimo
