#include "mainwindow.h"

#include "appicon.h"
#include "datewatcher.h"
#include "entrydialog.h"
#include "localization.h"
#include "messages.h"
#include "ontop.h"
#include "placement.h"
#include "reminderdialog.h"
#include "scandue.h"
#include "startnote.h"
#include "todolistmodel.h"
#include "twips.h"

#include <QCloseEvent>
#include <QDir>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <cstdio>

namespace kirimo {
namespace {

// The selected row of the list, −1 when no row is selected.
int SelectedRow(const QListView* list) {
  const QModelIndexList rows = list->selectionModel()->selectedIndexes();
  return rows.isEmpty() ? -1 : rows.first().row();
}

void SelectRow(QListView* list, int row) {
  list->selectionModel()->setCurrentIndex(list->model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
}

}  // namespace

MainWindow::MainWindow(TodoTable& table, IniData& ini, const QString& folder, Clock clock)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      table_(table),
      folder_(folder),
      todoPath_(QDir(folder).filePath(kTodoFileName)),
      ini_(ini),
      iniPath_(QDir(folder).filePath(kIniFileName)),
      clock_(std::move(clock)) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("KIRIMO"));
  setWindowIcon(AppIcon());
  // Sized for the desktop font: the design's pixels at 9 points, in proportion above.
  const double scale = LayoutScale(font());
  setFixedSize(TwipsSize(3270, 3675, scale));

  entries_ = new TodoListModel(table_, this);
  lstTodo_ = new QListView(this);
  lstTodo_->setObjectName(QStringLiteral("lstTodo"));
  lstTodo_->setAccessibleName(QStringLiteral("予定の一覧"));
  lstTodo_->setGeometry(TwipsRect(120, 120, 3015, 3300, scale));
  lstTodo_->setSelectionMode(QAbstractItemView::SingleSelection);
  lstTodo_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Rows carry 32-character titles, trailing spaces included: clip them, as a list box
  // does, with no horizontal scroll bar and no ellipsis.
  lstTodo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  lstTodo_->setTextElideMode(Qt::ElideNone);
  // Rows are measured in batches, so a full list does not hold up the first frame.
  lstTodo_->setLayoutMode(QListView::Batched);
  lstTodo_->setBatchSize(20);
  lstTodo_->setModel(entries_);
  lstTodo_->installEventFilter(this);
  lstTodo_->viewport()->installEventFilter(this);

  dateWatch_ = new DateWatcher(clock_, this);
  dateWatch_->setObjectName(QStringLiteral("dateWatch"));
  // Queued: the scan opens dialogs, which a timer's or the system's notice is no place for.
  connect(dateWatch_, &DateWatcher::DateMayHaveChanged, this, &MainWindow::RemindIfDateChanged, Qt::QueuedConnection);
}

MainWindow::~MainWindow() = default;

void MainWindow::Load() {
  // A signal during a start-up message ends the start-up there (the shutdown has run).
  ShowStartNote();
  if (unloaded_) return;
  LoadTodo();
  if (unloaded_) return;
  LoadIni();
  if (unloaded_) return;
  ApplyOnTop();
  ScanDue();
}

void MainWindow::Unload(Telling telling) {
  if (unloaded_) return;
  unloaded_ = true;
  CapturePosition();
  QStringList tell;
  if (todoLoaded_) SaveTodo(true, &tell);
  SaveIni();
  if (tell.isEmpty()) return;
  if (telling == Telling::Boxes) {
    ShowMessage(isVisible() ? this : nullptr, tell.join(QLatin1Char('\n')), QMessageBox::Warning);
    return;
  }
  for (const QString& text : tell) std::fprintf(stderr, "kirimo: %s\n", text.toLocal8Bit().constData());
  LeaveNote(QDir(folder_).filePath(kNoteFileName), tell.join(QLatin1Char('\n')));
}

void MainWindow::EntriesChanged() {
  if (unloaded_ || !todoLoaded_) return;
  if (EncodeTodo(table_) == savedEntries_) return;
  SaveTodo(false, nullptr);
}

void MainWindow::SettingsChanged() {
  if (unloaded_) return;
  settingsKnown_ = true;
  if (ini_ != savedSettings_) SaveIni();
}

void MainWindow::ShowStartNote() {
  const QString path = QDir(folder_).filePath(kNoteFileName);
  const QString note = ReadNote(path);
  if (note.isEmpty()) return;
  ShowMessage(nullptr, QStringLiteral("前回の終了時のお知らせ:\n") + note, QMessageBox::Information);
  RemoveNote(path);
}

void MainWindow::Tell(const QString& text, QStringList* tell) {
  if (tell)
    *tell << text;
  else
    ShowMessage(isVisible() ? this : nullptr, text, QMessageBox::Warning);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  Unload();
  event->accept();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lstTodo_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
    OpenEntry(SelectedRow(lstTodo_));
    return true;
  }
  if (watched == lstTodo_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & ~Qt::KeypadModifier)) {
      // The row with the keyboard focus counts as chosen, so a keyboard user needs no
      // extra key to select it first (at start the list has a current row but no selection).
      const QModelIndex current = lstTodo_->currentIndex();
      if (SelectedRow(lstTodo_) < 0 && current.isValid()) SelectRow(lstTodo_, current.row());
      OpenEntry(SelectedRow(lstTodo_));
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void MainWindow::OpenEntry(int row) {
  if (!entries_->CanOpen(row)) return;
  const bool isNew = entries_->IsNewEntryRow(row);
  const TodoItem entry = isNew ? NewEntryDefaults(clock_().date()) : Slot(entries_->Table(), row);
  EntryDialog dialog(entry, isNew, TwipsPoint{ini_.EntryLeft, ini_.EntryTop}, this);
  dialog.Load();
  entryOpen_ = true;
  dialog.exec();
  entryOpen_ = false;

  const EntryOutcome outcome = dialog.Outcome();
  ini_.EntryLeft = outcome.place.left;
  ini_.EntryTop = outcome.place.top;
  switch (outcome.kind) {
    case EntryOutcome::Kind::Registered:
      // A new entry's row goes in above the new-entry row, which stays selected.
      entries_->Store(row, outcome.item);
      break;
    case EntryOutcome::Kind::Erased:
      if (entries_->Erase(row) && !isNew) SelectRow(lstTodo_, row);
      break;
    case EntryOutcome::Kind::Cancelled: break;
  }
  EntriesChanged();
  SettingsChanged();
  // A date change while the dialog was open brings its reminders now.
  QMetaObject::invokeMethod(this, &MainWindow::RemindIfDateChanged, Qt::QueuedConnection);
}

void MainWindow::LoadTodo() {
  TodoTable loaded;
  if (const FileResult read = kirimo::LoadTodo(todoPath_, loaded, fileState_); !read) {
    // Not owned by this window, which is not placed yet: a dialog it owned would make its
    // native window early, and the placement would then take the frame for the inside.
    ShowMessage(nullptr,
                QStringLiteral("「%1」を読み込めませんでした：%2。\n"
                               "ファイルはそのまま残してあります。空の一覧で始めます。")
                    .arg(FileName(todoPath_), FileErrorText(read.error)),
                QMessageBox::Warning);
  }
  entries_->Replace(loaded);
  savedEntries_ = EncodeTodo(table_);
  todoLoaded_ = true;
}

QString MainWindow::FileName(const QString& path) const {
  return QDir::toNativeSeparators(QDir(folder_).relativeFilePath(path));
}

void MainWindow::SaveTodo(bool closing, QStringList* tell) {
  const bool changed = EncodeTodo(table_) != savedEntries_;
  const TodoSaveResult result = kirimo::SaveTodo(todoPath_, table_, fileState_);
  const QString file = FileName(todoPath_);
  if (!result.keptAs.isEmpty())
    Tell(QStringLiteral("読み込めなかった「%1」は「%2」として残してあります。").arg(file, FileName(result.keptAs)),
         tell);
  if (!result.otherKeptAs.isEmpty())
    Tell(QStringLiteral("「%1」はこのプログラムが読んだ後にほかのプログラムに書き換えられていました。"
                        "その内容は「%2」として残し、この一覧を「%1」に保存しました。")
             .arg(file, FileName(result.otherKeptAs)),
         tell);
  if (result.replaced) {
    savedEntries_ = EncodeTodo(table_);
    saveFailureTold_ = false;
  }
  if (result.ok) return;
  if (result.replaced) {
    // In place, but the folder's sync failed: a power cut now could still bring back the old file.
    Tell(QStringLiteral("「%1」に保存しましたが、ディスクへの書き込みを確かめられませんでした：%2。")
             .arg(file, FileErrorText(result.error)),
         tell);
    return;
  }
  if (!changed) {
    // Nothing to lose: the file holds the list as it is (a read-only list kept that way).
    if (closing)
      std::fprintf(stderr, "kirimo: %s was not rewritten at close (%s); it holds the list unchanged\n",
                   qPrintable(file), qPrintable(result.error));
    return;
  }
  if (closing)
    Tell(QStringLiteral("「%1」に保存できませんでした：%2。\n"
                        "前のファイルはそのまま残っています。この回の変更は保存されていません。")
             .arg(file, FileErrorText(result.error)),
         tell);
  else if (!saveFailureTold_)
    Tell(QStringLiteral("「%1」に保存できませんでした：%2。\n"
                        "前のファイルはそのまま残っています。変更のたびと閉じるときに、もう一度保存します。")
             .arg(file, FileErrorText(result.error)),
         tell);
  saveFailureTold_ = true;
}

// ---- settings and placement --------------------------------------------------------

// Failures here are silent: the window stays where the system put it, and a settings
// file that cannot be written keeps its old bytes.
void MainWindow::LoadIni() {
  if (kirimo::LoadIni(iniPath_, ini_)) {
    settingsKnown_ = true;
    savedSettings_ = ini_;
    PlaceWindow(this, ini_.MainLeft, ini_.MainTop);
  }
}

void MainWindow::ApplyOnTop() { ApplyOnTop(ini_.OnTop != 0); }

void MainWindow::ApplyOnTop(bool on) { KeepOnTop(this, on); }

// The 16-bit complement: 0 ↔ −1, 1 ↔ −2 (both on), so two toggles give back the value read.
// Where the platform cannot keep windows on top, OnTop stays as read.
void MainWindow::ToggleOnTop() {
  if (!PlatformPlacesWindows()) return;
  ini_.OnTop = qint16(~ini_.OnTop);
  ApplyOnTop(ini_.OnTop != 0);
  SettingsChanged();
}

void MainWindow::mouseDoubleClickEvent(QMouseEvent* event) {
  // Only the window's own surface: a double-click that the list passes on does not count.
  if (event->button() == Qt::LeftButton && !lstTodo_->geometry().contains(event->position().toPoint())) ToggleOnTop();
  event->accept();
}

void MainWindow::CapturePosition() { CaptureWindow(this, &ini_.MainLeft, &ini_.MainTop); }

// Only values read from the file or set by the user since the start are written: a
// shutdown before the file was read, or after it could not be, leaves it as it was.
void MainWindow::SaveIni() {
  if (!settingsKnown_) return;
  if (kirimo::SaveIni(iniPath_, ini_)) savedSettings_ = ini_;
}

// ---- reminders ---------------------------------------------------------------------

void MainWindow::ScanDue() {
  // Each due entry in its own dialog, one after the other, while this window is still
  // hidden; the dialog is owned by this window, so it stays out of the taskbar. From
  // then on the date is watched.
  RemindDue();
  if (!unloaded_) dateWatch_->Start();
}

void MainWindow::RemindDue() {
  reminding_ = true;
  // A day that changes while reminders are shown is scanned when they are done.
  for (QDate day = clock_().date(); !unloaded_ && day.isValid() && day != scannedDay_; day = clock_().date()) {
    scannedDay_ = day;
    ScanDueEntries(*entries_, day, [this](int, const TodoItem& item) {
      if (unloaded_) return;  // closed meanwhile: nothing more is shown or written
      ShowReminder(item);
      EntriesChanged();  // the mark, saved once the reminder has been seen
    });
  }
  reminding_ = false;
}

void MainWindow::RemindIfDateChanged() {
  if (unloaded_ || reminding_ || entryOpen_) return;
  RemindDue();
}

void MainWindow::ShowReminder(const TodoItem& item) {
  if (isVisible()) {
    // While the program runs the user may be typing elsewhere: a window of its own that
    // does not take the keyboard, above all others on the user's workspace, asking for
    // attention on itself and on this window.
    ReminderDialog dialog;
    dialog.Fill(item);
    dialog.ExecUnasked(this);
    return;
  }
  // At start, before this window is shown: modal, as its own dialog.
  ReminderDialog dialog(this);
  dialog.Fill(item);
  dialog.exec();
}

}  // namespace kirimo
