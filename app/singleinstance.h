#pragma once
// One program per folder. The first start locks ".kirimo.lock" (folderlock.h) and listens
// for later ones under a name made from the folder; a second start asks it to bring its
// window to the front and ends, or, with no answer, tells the user the list is already
// open. Nothing in the folder locks the user out: when ".kirimo.lock" cannot serve (a
// folder, a link, a FIFO, another user's file in its place), the user's own second lock
// file is locked instead. Only a program of the same user is believed; every step ends
// within the start-up's time however the holder behaves.
//
// The build takes one of two halves, which differ in how a start is heard, who is
// believed and what guards the folder when neither lock file can serve:
//   Linux (singleinstance_linux.cpp): a socket in the abstract namespace (the system's
//     own sockets, so no network library is loaded), named after the folder's device,
//     inode and path and the user. The second lock file is ".kirimo-<uid>.lock". The
//     socket's peer credentials tell the user: the first start hears only its own user,
//     a second start believes only its own user's answer, a name another user's process
//     holds is reported, and a holder that does not answer counts as a stranger. No
//     second program can take the name while it is held, so with no lock file the name
//     alone guards the folder. A flood of callers is taken in a few per turn of the event
//     loop.
//   Windows (singleinstance_win.cpp): a message-only window named after the folder's
//     path (case folded); a second start lets it take the foreground and sends it a
//     message. The second lock file is ".kirimo-<SID>.lock". Only a window of a process
//     of the same user is asked and believed. Any program of the session can make a
//     window of the same name, so with no lock file nothing guards the folder: the
//     program runs Unguarded(), unless no file can be made in the folder (nothing is
//     saved there, and the start says so).

#include "activation.h"
#include "folderlock.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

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
  static constexpr int kMaxCallers = 16;      // callers heard at once (Linux)

  // The guard of the current folder; the start-up's time begins here.
  explicit SingleInstance(QObject* parent = nullptr);
  ~SingleInstance() override;

  // Takes the folder; false when another running program of this user holds it. True also
  // when nothing can guard it: the program then runs Unguarded() (on Windows, not in a
  // folder where no file can be made), which is logged.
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
  // Each half's listener and what it holds (the socket and its callers, the window).
  struct Platform;
  struct PlatformEnd {
    void operator()(Platform* platform) const;
  };
  enum class Listening {
    Alone,          // no other program can listen on the name while this one does (Linux)
    NotAlone,       // another program can make the same name (Windows)
    NameInUseByUs,  // a program of this user listens on it already
    No,
  };
  // Of each half: listens on ServerName("."); asks the program there before deadline.
  Listening Listen();
  bool AskBefore(const QDeadlineTimer& deadline, const Activation& activation);

  QString folder_;  // for messages only: files are reached by relative names
  QDeadlineTimer deadline_;
  FolderLock lock_;
  std::unique_ptr<Platform, PlatformEnd> platform_;
  bool strangerAnswered_ = false;
  bool unguarded_ = false;
  std::function<void(const Activation&)> show_;
};

// Brings the main window to the front, restored and fetched to the user's workspace, and
// the dialog open in front of it after it, with what the second start handed over
// (activation.h). A main window not shown yet is left for the start-up to show.
void BringToFront(QWidget* mainWindow, const Activation& activation = {});

}  // namespace kirimo
