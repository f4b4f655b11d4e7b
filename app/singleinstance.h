#pragma once
// One program per folder. The first start in a folder holds the lock file ".kirimo.lock"
// there and, on Linux, listens on a local socket named after the folder (only Qt Core
// and the system's own sockets, so the start-up loads no network library); a second
// start asks it to bring its window to the front and ends, or, when no answer comes
// (or on systems without that socket), tells the user the list is already open and ends. The lock records the holder's process id: a lock left
// behind by a program that crashed is taken over by the next start, and a running
// program's lock never ages into a stale one.

#include <QLockFile>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QSocketNotifier;
class QWidget;

namespace kirimo {

inline const QString kLockFileName = QStringLiteral(".kirimo.lock");

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // folder: the folder whose list this program keeps (the current folder).
  explicit SingleInstance(const QString& folder, QObject* parent = nullptr);
  ~SingleInstance() override;

  // Takes the folder. False when another running program holds it. True also when the
  // lock cannot be made at all (a read-only folder, say): then nothing is guarded.
  bool Claim();

  // For a second start: asks the program holding the folder to bring its window to the
  // front. False when it did not answer within the time.
  bool AskOtherToShow(int timeoutMs = 5000);

  // What the first program does when a second start knocks.
  void OnShowRequest(std::function<void()> show) { show_ = std::move(show); }

  // The message of a second start whose request went unanswered.
  QString AlreadyOpenText() const;

  // The local socket's name for a folder: the same for every spelling of the folder.
  static QString ServerName(const QString& folder);

 private:
  void Listen();
  void Answer();

  QString folder_;
  std::unique_ptr<QLockFile> lock_;
  int listenFd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  std::function<void()> show_;
};

// Brings the program's window to the front: the dialog open in front of it when there is
// one, else the main window, restored when minimised. A main window not shown yet (the
// start-up is still running) is left for the start-up to show.
void BringToFront(QWidget* mainWindow);

}  // namespace kirimo
