#pragma once
// The main window "KIRIMO": the list of entry titles followed by the new-entry row.
// Load runs the start-up before the window is first shown; closing the window runs
// the shutdown, which writes the entry file. The close is never refused.

#include "settings.h"
#include "todo.h"
#include "todofile.h"

#include <QWidget>

class QListWidget;

namespace kirimo {

class Form1 : public QWidget {
  Q_OBJECT

 public:
  // The window works on `table`, read from and written to `todoPath`, and on the
  // settings `ini`, read from and written to `iniPath`.
  explicit Form1(TodoTable& table, QString todoPath = kTodoFileName, IniData& ini = TheIniData(),
                 QString iniPath = kIniFileName, QWidget* parent = nullptr);

  // Start-up, before the window is first shown: reads the entry file and fills the
  // list, reads the settings and places the window, applies always-on-top, then shows
  // the reminders of the entries that have fallen due.
  void Load();
  // Shutdown: takes the window position, writes the entry file, then the settings.
  // Runs once, however the window closes.
  void Unload();

  QListWidget* List() const { return lstTodo_; }
  IniData& Ini() const { return ini_; }

  // Inserts a row at pos (pos equal to the row count appends); false, and no row,
  // for a position outside 0 … row count.
  bool InsertRow(int pos, const QString& text);

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Double-click on lstTodo, and Enter on its selected row, open the entry dialog.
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

  // Shows the entry dialog modally on the selected row of lstTodo (rows 0 … 100);
  // nothing without a selection.
  void OpenEntry();
  // Keeps the window above all others (on) or releases it; the toggle flips OnTop.
  void ApplyOnTop(bool on);
  void ToggleOnTop();

  TodoTable& table_;
  TodoFileState fileState_;
  QString todoPath_;
  IniData& ini_;
  QString iniPath_;
  QListWidget* lstTodo_ = nullptr;
  bool unloaded_ = false;
};

}  // namespace kirimo
