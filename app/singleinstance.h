#pragma once
// One program per folder. The first start locks ".kirimo.lock" (folderlock.h) and listens
// for later ones: on Linux on a local socket named after the folder and the user (the
// system's own sockets, so no network library is loaded), on Windows by a message-only
// window. A second start asks it to bring its window to the front and ends, or, with no
// answer, tells the user the list is already open.
// Nothing in the folder locks the user out: when ".kirimo.lock" cannot serve (a folder, a
// link, a FIFO, another user's file in its place), ".kirimo-<user>.lock" is locked
// instead; when neither can, on Linux the socket's name alone guards the folder. Only a
// program of the same user is believed (on Linux the first start hears only its own user
// too); a name another user's process holds is reported. Every step on the socket ends
// within the start-up's time however the holder behaves (one that does not answer counts
// as a stranger), and a flood of callers is taken in a few per turn of the event loop.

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

  // The guard of the current folder; the start-up's time begins here.
  explicit SingleInstance(QObject* parent = nullptr);
  ~SingleInstance() override;

  // Takes the folder; false when another running program of this user holds it. True also
  // when nothing can guard it: the program then runs Unguarded(), which is logged.
  bool Claim();

  bool Unguarded() const { return unguarded_; }
  QString UnguardedText() const;  // what the user is told then

  // For a second start: asks the folder's program to bring its window to the front, with
  // what this start was launched with. False without an answer in time, or when another
  // user's process answered (AlreadyOpenText() then says so).
  bool AskOtherToShow(int timeoutMs = kRestOfTheStart, const Activation& activation = {});

  // What the first program does when a second start knocks, given what that start handed over.
  void OnShowRequest(std::function<void(const Activation&)> show) { show_ = std::move(show); }
  void OnShowRequest(std::function<void()> show) {
    show_ = [show = std::move(show)](const Activation&) { show(); };
  }

  // The message of a second start whose request went unanswered.
  QString AlreadyOpenText() const;

  // The listening name for a folder given as the system spells its path (bytes on Linux):
  // the same for every spelling of one folder, and on Linux different for each user.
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

// Brings the main window to the front, restored and fetched to the user's workspace, and
// the dialog open in front of it after it, with what the second start handed over
// (activation.h). A main window not shown yet is left for the start-up to show.
void BringToFront(QWidget* mainWindow, const Activation& activation = {});

}  // namespace kirimo
