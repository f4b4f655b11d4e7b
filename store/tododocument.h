#pragma once
// The open list of one folder: its table of entries and its settings, what was last read
// from or written to their files, when to write them, what is worth telling the user, and
// how a change that another program or computer makes in the folder comes in.
//
// Files are written only when their bytes would change (or the file is missing or
// short): a close with nothing changed leaves both files as they were, time stamps too.
// A change made elsewhere (a sync engine bringing another computer's list, another
// program writing todo.dat) is merged entry by entry with this list (merge.h) against
// the version both last shared, taken from a short history of versions read and written
// here, kept in this computer's state folder (statefolder.h) so that it outlives the run.
// Conflict copies that sync engines leave beside todo.dat (conflictcopies.h) are merged
// in the same way and then moved into the state folder, so no other computer takes them
// in again.
//
// The main window shows the document and forwards the user's acts to it; the document
// knows no widget and says what happened as data (DocumentNotice), in no language.

#include "atomicfile.h"
#include "settings.h"
#include "todo.h"
#include "todofile.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QThreadPool>
#include <memory>

class QFileSystemWatcher;
class QTimer;

namespace kirimo {

class TodoListModel;

// How long the folder watch waits before it looks at todo.dat, told that the folder or
// the file changed, given the file last read or written (`known`) and what stands at the
// name `now`: no time when a whole file other than that one stands there (a file renamed
// into place came whole; a rename over the file tells of the folder and of the file, in
// an order of its own, and both say the same), else until the folder has been quiet
// briefly (a write in place, a file still being written, a replace in several steps).
int WatchDelayMs(const FileStamp& known, const FileStamp& now);

// Something the user should hear of.
struct DocumentNotice {
  enum class Kind {
    LoadFailed,         // todo.dat could not be read (result says why): the list starts empty, the file stays
    FolderNotWritable,  // at the start: no file can be made in the folder (result), so nothing will be saved
    LoadLocked,         // another program holds todo.dat (Windows): read as soon as it is free, not saved over
    KeptUnreadable,     // the unreadable todo.dat was moved aside to `path` before the first save
    SaveFailed,         // todo.dat could not be written (result); `closing` at the close of the run
    SaveNotSynced,      // the new todo.dat is in place, but its folder could not be synced (result)
    NoConverter,        // changed texts cannot be saved: this system has no code page 932 converter
    KeptBoth,           // `count` entries were changed differently here and elsewhere: both kept
    Restored,           // `count` entries erased elsewhere but changed here (or the other way) were kept
    SetAside,           // `count` entries past the 101st were written to `path`
    Absorbed,           // the conflict copies `names` were merged (`count` entries new to the
                        // list, never 0) and moved into the folder `path`
  };
  Kind kind;
  FileResult result;
  QString path;
  QStringList names;
  int count = 0;
  bool closing = false;
  // SaveFailed: what stands at todo.dat's name, left as it was.
  enum class AtName { Nothing, File, Folder, Other };
  AtName atName = AtName::Nothing;
};

class TodoDocument : public QObject {
  Q_OBJECT

 public:
  // The list of `folder`, kept in `table` and `ini` (which outlive the document).
  TodoDocument(TodoTable& table, IniData& ini, const QString& folder, QObject* parent = nullptr);
  ~TodoDocument() override;

  TodoListModel* Entries() const { return entries_; }
  const TodoTable& Table() const { return table_; }
  QString TodoPath() const { return todoPath_; }
  QString IniPath() const { return iniPath_; }
  // This computer's own folder for this list (see statefolder.h), and the note kept there.
  QString StateFolder() const { return stateFolder_; }
  QString NotePath() const;

  // ---- the entries ----------------------------------------------------------------

  // Reads todo.dat into the table (an absent file is made empty), then merges the
  // conflict copies beside it and the leftovers of a save a crash cut short.
  void Open();
  bool IsOpen() const { return open_; }

  // Writes todo.dat when the table differs from the file on disk, or the file is missing
  // or short. Before the new file takes its place, a version another program put there
  // is merged in first (and the merge saved). Every change to the table made through the
  // model is followed by a call; `closing` for the last one of the run.
  void Save(bool closing = false);

  // Saves made while the program runs write the file on a thread of their own, so that a
  // slow disk never holds the window: one at a time, in order, each after the previous one
  // has ended; the close's save waits for the one under way and is made at once. Off
  // unless asked for: every save is then made before Save returns.
  void SaveInBackground(bool on);
  bool Saving() const { return saving_; }

  // From now on, changes that others make in the folder come in by themselves: the
  // folder is watched, and a change is looked at once the folder has been quiet briefly.
  void Watch();
  // While a dialog shows an entry (or the reminders walk the rows), a change from outside
  // waits (see Release), and so does a save that finds one on disk: the rows stay as
  // they are until then.
  void Hold();
  // The dialog has closed: a change that waited comes in now.
  void Release();
  bool Held() const { return held_; }
  // Looks at the folder now: todo.dat changed by another program, new conflict copies.
  // The watch calls it; so may anyone who knows the folder changed.
  void CheckFolder();

  // ---- the settings ---------------------------------------------------------------

  // Reads ini.dat into the settings (an absent file is made empty). False when it could
  // not be read: OnTop is then 0 and the settings are not written back this run.
  bool OpenSettings();
  // The user changed a setting: written at once when different from the file.
  void SettingsChanged();
  // The last save of the settings: written when they differ from the file, or the file
  // is missing or short.
  void SaveSettings();

 signals:
  void Told(const kirimo::DocumentNotice& notice);
  // The table now holds another program's changes (the list's rows were changed one by
  // one, the current row kept where it was).
  void Reloaded();

 private:
  // Merges `theirs` (the head of a version found on disk or in a copy) into the table
  // against the version in the history closest to it.
  struct Merged {
    bool changed = false;  // the table is no longer what it was
    int fromTheirs = 0;
  };
  Merged MergeIn(const QByteArray& theirs);
  // todo.dat holds `head` (`stamp`): merge it in and take it as the version on disk.
  void Adopt(const QByteArray& head, const FileStamp& stamp);
  // What todo.dat holds now against file_: the same (a file only touched, or written
  // again with the same bytes, takes the new stamp), another version, or nothing that can
  // be read; `read` is the read made, if one was.
  struct Look {
    enum class Found { Same, Other, Unreadable };
    Found found = Found::Same;
    HeadRead read;
  };
  Look LookAtTodo();
  // LookAtTodo, another version merged in (only when mayMerge, else it waits for Release).
  enum class OnDisk { Same, Merged, Waiting, Unreadable };
  OnDisk LookAtDisk(bool mayMerge);
  void Remember(const QByteArray& version);
  void WriteVersion(const QString& path, const QByteArray& version);
  void LoadHistory();
  void AbsorbCopies(bool atOpen);
  void Tell(DocumentNotice notice);
  void TryAgainSoon();
  void LookAtFolder();
  void SaveNow(bool closing);
  // A save made on its own thread, and what it found.
  struct SaveJob {
    QByteArray bytes;
    bool changed;  // the bytes differ from the file as known before the save
    TodoSaveResult result;
    TodoFileState state;
  };
  // The background save has ended: its result is taken in, and what waited is saved.
  void SaveDone();
  // Waits for the background save and takes in its result; true when another version
  // came in meanwhile and the list is to be saved again.
  bool FinishSave();
  // Takes in a save's result; true when the list is to be saved again.
  bool Saved(const QByteArray& bytes, bool changed, const TodoSaveResult& result, bool closing);

  // While the document is at work: a notice it tells may open a message whose event
  // loop brings folder events and saves, which wait until the work is done.
  class Busy {
   public:
    explicit Busy(TodoDocument* document);
    ~Busy();
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

   private:
    TodoDocument* document_;
    bool outer_;
  };

  TodoTable& table_;
  IniData& ini_;
  QString folder_;
  QString todoPath_;
  QString iniPath_;
  QString stateFolder_;
  TodoListModel* entries_ = nullptr;

  bool open_ = false;
  TodoFileState file_;            // todo.dat as last read or written
  QList<QByteArray> history_;     // versions read or written, oldest first
  int historySlot_ = 0;           // the next of the state folder's version files
  bool saveFailureTold_ = false;  // a failing save is told once until one succeeds
  QStringList absorbed_;          // copies merged but not moved away: not merged again

  bool settingsKnown_ = false;  // read from the file, or set by the user since the start
  IniData savedSettings_;       // as last read or written
  QByteArray iniHead_;          // ini.dat's first 10 bytes as last read or written

  QFileSystemWatcher* watch_ = nullptr;
  QTimer* settle_ = nullptr;
  int retries_ = 0;
  bool held_ = false;
  bool pending_ = false;  // the folder is to be looked at once the hold, the work or the save ends
  bool busy_ = false;
  bool unsaved_ = false;  // a save waited: made once the folder has been looked at
  bool background_ = false;
  bool saving_ = false;  // a save is under way on its own thread
  // The thread of one save: writes `job.bytes` and fills in the result and the state.
  class SaveThread : public QThread {
   public:
    SaveThread(QString path, SaveJob work) : path_(std::move(path)), job(std::move(work)) {}
    void run() override;

   private:
    const QString path_;

   public:
    SaveJob job;
  };
  std::unique_ptr<SaveThread> saver_;
  // The state folder's version files, once the window is at work: one writer, in order, so
  // that a change from outside is shown without waiting for its copy in the history.
  std::unique_ptr<QThreadPool> versionWriter_;
};

}  // namespace kirimo
