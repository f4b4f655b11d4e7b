#pragma once
// The main window "KIRIMO": the list of entry titles followed by the new-entry row.
// Load runs the start-up before the window is first shown; closing the window runs
// the shutdown, which writes both files. The close is never refused.
//
// Every change is saved as it is made (an entry registered or erased, a reminder's mark,
// the always-on-top toggle): a crash, a power cut or a lost display loses nothing done
// before it. Between the start and the close nothing is written unless something changed.
//
// The list itself, its files and the changes other programs make to them belong to the
// document (tododocument.h); the window shows it and forwards the user's acts. The entry
// dialog returns what the user did, and the window applies it through the list model.
// While a dialog is open, a change from outside waits for it to close.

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
  // The window works on `table` and `ini`, kept in "todo.dat" and "ini.dat" of `folder`;
  // `clock` tells it today's date.
  MainWindow(TodoTable& table, IniData& ini, const QString& folder, Clock clock);
  ~MainWindow() override;

  // Start-up, before the window is first shown: reads the entry file and fills the
  // list, reads the settings and places the window, applies always-on-top, then shows
  // the reminders of the entries that have fallen due. From then on, whenever the date
  // changes (midnight, a wake from sleep, the clock or the time zone set), the scan runs
  // again with the same rules.
  void Load();
  // How the shutdown tells what it has to tell (a file kept aside, a failed save).
  enum class Telling {
    Boxes,    // in message boxes, once both files are written
    Deferred  // on standard error and in the note the next start shows: nothing waits
  };
  // Shutdown: takes the window position, writes the entry file, then the settings, and
  // only then tells what there is to tell. Runs once, however the program ends. With
  // Boxes, a failed save of the entry file asks 「再試行」 or 「保存せずに終了」, and
  // is tried again until it succeeds or the user ends without saving.
  void Unload(Telling telling = Telling::Boxes);

  // The one path for a change to the entries made while the program runs: call it after
  // changing the table through the list model (a reminder's mark, say). Writes the entry
  // file at once when the table differs from the one last read or written.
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
  // The steps of Load and Unload, in their order.
  void LoadTodo();
  void LoadIni();
  void ApplyOnTop();
  void ScanDue();
  void CapturePosition();
  // Writes the settings at once when they differ from the ones last read or written.
  void SettingsChanged();
  // Shows what the previous run left to tell, then forgets it.
  void ShowStartNote();
  // Something to tell the user, in words.
  struct Told {
    QString text;
    bool aboutFiles = true;  // about the list's files: the message names the folder
    bool retry = false;      // the save at the close failed: it may be tried again
  };
  // What the document has to tell, in words; shown at once, or kept for the end of the
  // shutdown while it runs.
  void Hear(const DocumentNotice& notice);
  void Tell(const Told& told);
  // The texts as one message: the folder named once, on the last line, when one of them
  // is about the list's files.
  QString Compose(const QList<Told>& tell) const;
  // "フォルダー：" and the list's folder, its full path shortened in the middle when long.
  QString FolderLine() const;
  // The list now holds a change made elsewhere: the current row stays in view.
  void Reloaded();

  // Shows the entry dialog modally on `row` of lstTodo and applies what it returns;
  // nothing for a row that has no entry to open (no row, or the new-entry row of a full
  // table).
  void OpenEntry(int row);
  // Keeps the window above all others (on) or releases it; the toggle flips OnTop.
  void ApplyOnTop(bool on);
  void ToggleOnTop();
  // The scan for due entries, for each day the clock tells until it tells the day last
  // scanned; each mark is written once its reminder has been seen.
  void RemindDue();
  // The date may have changed: scans again if it has, once the entry dialog or the
  // reminder being shown has closed (each asks again when it closes).
  void RemindIfDateChanged();
  // One reminder: at start a modal dialog of this window's; while the window is shown a
  // window of its own that takes no keys until the user gives it the focus, above all
  // others, with the desktop's notification (ReminderDialog::ExecUnasked).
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
