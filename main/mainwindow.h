#pragma once
// The main window "KIRIMO": the entries' titles, then the new-entry row. Load runs the
// start-up; closing the window (never refused) runs the shutdown. Every change is saved as
// it is made, and nothing is written that the files already hold. The list, its files and
// other programs' changes belong to the document (tododocument.h); the window shows it and
// applies what the user does through the list model.

#include "clock.h"
#include "settings.h"
#include "todo.h"
#include "tododocument.h"

#include <QWidget>

class QListView;

namespace kirimo {

class DateWatcher;
class TodoListModel;

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  // Paths in messages are shortened in the middle past this many characters.
  static constexpr int kPathLimit = 40;
  // Works on `table` and `ini` ("todo.dat" and "ini.dat" of `folder`); `clock` tells the date.
  MainWindow(TodoTable& table, IniData& ini, const QString& folder, Clock clock);
  ~MainWindow() override;

  // Start-up, before the window is first shown: shows what the last run left to tell, reads
  // the entry file and the settings (placing the window), applies always-on-top, shows the
  // reminders due, then watches the files. The scan runs again whenever the date changes
  // (midnight, a wake from sleep, the clock or the time zone set).
  void Load();
  // How the shutdown tells what it has to tell (a file kept aside, a failed save).
  enum class Telling {
    Boxes,    // in message boxes, once both files are written
    Deferred  // logged (logging.h) and left in the note the next start shows: nothing waits
  };
  // Shutdown, once however the program ends: takes the window's place, writes the entry
  // file, then the settings, then tells. With Boxes a failed save of the entry file asks
  // 「再試行」 or 「保存せずに終了」 until it succeeds or the user ends without saving.
  void Unload(Telling telling = Telling::Boxes);

  // The one path for a change to the entries, after it went through the list model (a
  // reminder's mark, say): saves when the table differs from the one last read or written.
  void EntriesChanged();

  QListView* List() const { return lstTodo_; }
  TodoDocument* Document() const { return document_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Double-click on lstTodo, and Enter on its current row, open the entry dialog.
  bool eventFilter(QObject* watched, QEvent* event) override;
  // A double-click on the strip around the list toggles always-on-top.
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void LoadTodo();
  void LoadIni();
  void ApplyOnTop();
  void ScanDue();
  void CapturePosition();
  // Writes the settings at once when they differ from the ones last read or written.
  void SettingsChanged();
  // Shows what the previous run left to tell, then forgets it.
  void ShowStartNote();
  struct Told {
    QString text;
    bool aboutFiles = true;  // about the list's files: the message names the folder
    bool retry = false;      // the save at the close failed: it may be tried again
  };
  // What the document tells, in words: shown at once, or during the shutdown kept for its end.
  void Hear(const DocumentNotice& notice);
  void Tell(const Told& told);
  // The texts as one message, the folder named once on the last line if one is about the files.
  QString Compose(const QList<Told>& tell) const;
  QString FolderLine() const;
  // The list now holds a change made elsewhere: the current row stays in view.
  void Reloaded();

  // The entry dialog, modal, on `row` of lstTodo, and what it returns applied. Nothing for
  // no row (−1); on a full table's new-entry row, a message that the list is full.
  void OpenEntry(int row);
  void ApplyOnTop(bool on);
  void ToggleOnTop();
  // The scan for due entries, for each day the clock tells until it tells the day last
  // scanned; each mark is written once its reminder has been seen.
  void RemindDue();
  // Scans again if the date changed, once the entry dialog and the reminder shown have closed.
  void RemindIfDateChanged();
  // One reminder: at start a modal dialog of this window's; once the window is shown, one
  // that comes unasked (ReminderDialog::ExecUnasked).
  void ShowReminder(const TodoItem& item);
  // A file of the folder as messages name it: relative to the folder.
  QString FileName(const QString& path) const;
  QString folder_;

  TodoDocument* document_ = nullptr;
  IniData& ini_;
  Clock clock_;
  TodoListModel* entries_ = nullptr;
  QListView* lstTodo_ = nullptr;
  bool unloaded_ = false;
  QList<Told>* telling_ = nullptr;  // during the shutdown: what it has to tell
  Telling tellingMode_ = Telling::Boxes;
  bool movedOnScreen_ = false;    // the place read was off every screen
  bool firstFrameShown_ = false;  // the list has been painted once: laid out at once from then on
  QPoint placedAt_;               // where the window was put then
  DateWatcher* dateWatch_ = nullptr;
  QDate scannedDay_;  // the day the last scan ran for
  bool reminding_ = false;
  bool entryOpen_ = false;
};

}  // namespace kirimo
