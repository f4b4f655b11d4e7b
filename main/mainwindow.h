#pragma once
// The main window "KIRIMO": the list of entry titles followed by the new-entry row.
// Load runs the start-up before the window is first shown; closing the window runs
// the shutdown, which writes the entry file. The close is never refused.
//
// The window is the one place that changes the table: the entry dialog returns what the
// user did, and the window applies it through the list model.

#include "clock.h"
#include "settings.h"
#include "todo.h"
#include "todofile.h"

#include <QWidget>

class QListView;

namespace kirimo {

class TodoListModel;

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  // The window works on `table` and `ini`, kept in "todo.dat" and "ini.dat" of `folder`;
  // `clock` tells it today's date.
  MainWindow(TodoTable& table, IniData& ini, const QString& folder, Clock clock);
  ~MainWindow() override;

  // Start-up, before the window is first shown: reads the entry file and fills the
  // list, reads the settings and places the window, applies always-on-top, then shows
  // the reminders of the entries that have fallen due.
  void Load();
  // Shutdown: takes the window position, writes the entry file, then the settings.
  // Runs once, however the window closes.
  void Unload();

  QListView* List() const { return lstTodo_; }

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
  void SaveTodo();
  void SaveIni();

  // Shows the entry dialog modally on `row` of lstTodo and applies what it returns;
  // nothing for a row that has no entry to open (no row, or the new-entry row of a full
  // table).
  void OpenEntry(int row);
  // Keeps the window above all others (on) or releases it; the toggle flips OnTop.
  void ApplyOnTop(bool on);
  void ToggleOnTop();
  // A file of the folder as messages name it: relative to the folder.
  QString FileName(const QString& path) const;

  TodoTable& table_;
  TodoFileState fileState_;
  QString folder_;
  QString todoPath_;
  IniData& ini_;
  QString iniPath_;
  Clock clock_;
  TodoListModel* entries_ = nullptr;
  QListView* lstTodo_ = nullptr;
  bool unloaded_ = false;
};

}  // namespace kirimo
