#include "mainwindow.h"

#include "appicon.h"
#include "datewatcher.h"
#include "entrydialog.h"
#include "messages.h"
#include "ontop.h"
#include "placement.h"
#include "reminderdialog.h"
#include "scandue.h"
#include "todolistmodel.h"
#include "twips.h"

#include <QCloseEvent>
#include <QDir>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>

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
  setFixedSize(TwipsSize(3270, 3675));

  entries_ = new TodoListModel(table_, this);
  lstTodo_ = new QListView(this);
  lstTodo_->setObjectName(QStringLiteral("lstTodo"));
  lstTodo_->setAccessibleName(QStringLiteral("予定の一覧"));
  lstTodo_->setGeometry(TwipsRect(120, 120, 3015, 3300));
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
  LoadTodo();
  LoadIni();
  ApplyOnTop();
  ScanDue();
}

void MainWindow::Unload() {
  if (unloaded_) return;
  unloaded_ = true;
  CapturePosition();
  SaveTodo();
  SaveIni();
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
  // A date change while the dialog was open brings its reminders now.
  QMetaObject::invokeMethod(this, &MainWindow::RemindIfDateChanged, Qt::QueuedConnection);
}

void MainWindow::LoadTodo() {
  QString error;
  TodoTable loaded;
  if (!kirimo::LoadTodo(todoPath_, loaded, fileState_, &error)) {
    ShowMessage(this,
                QStringLiteral("「%1」を読み込めませんでした（%2）。\n"
                               "ファイルはそのまま残してあります。空の一覧で始めます。")
                    .arg(FileName(todoPath_), error),
                QMessageBox::Warning);
  }
  entries_->Replace(loaded);
}

QString MainWindow::FileName(const QString& path) const {
  return QDir::toNativeSeparators(QDir(folder_).relativeFilePath(path));
}

void MainWindow::SaveTodo() {
  TodoSaveResult result = kirimo::SaveTodo(todoPath_, table_, fileState_);
  if (result.saved && result.keptAs.isEmpty()) return;
  QString text;
  if (!result.keptAs.isEmpty())
    text = QStringLiteral("読み込めなかった「%1」は「%2」として残してあります。\n")
               .arg(FileName(todoPath_), FileName(result.keptAs));
  if (!result.saved)
    text += QStringLiteral("「%1」に保存できませんでした（%2）。\n"
                           "前のファイルはそのまま残っています。この回の変更は保存されていません。")
                .arg(FileName(todoPath_), result.error);
  else
    text += QStringLiteral("一覧は新しい「%1」に保存しました。").arg(FileName(todoPath_));
  ShowMessage(isVisible() ? this : nullptr, text, result.saved ? QMessageBox::Information : QMessageBox::Warning);
}

// ---- settings and placement --------------------------------------------------------

// Failures here are silent: the window stays where the system put it, and a settings
// file that cannot be written keeps its old bytes.
void MainWindow::LoadIni() {
  if (kirimo::LoadIni(iniPath_, ini_)) PlaceWindow(this, ini_.MainLeft, ini_.MainTop);
}

void MainWindow::ApplyOnTop() { ApplyOnTop(ini_.OnTop != 0); }

void MainWindow::ApplyOnTop(bool on) { KeepOnTop(this, on); }

// The 16-bit complement: 0 ↔ −1, 1 ↔ −2 (both on), so two toggles give back the value read.
// Where the platform cannot keep windows on top, OnTop stays as read.
void MainWindow::ToggleOnTop() {
  if (!PlatformPlacesWindows()) return;
  ini_.OnTop = qint16(~ini_.OnTop);
  ApplyOnTop(ini_.OnTop != 0);
}

void MainWindow::mouseDoubleClickEvent(QMouseEvent* event) {
  // Only the window's own surface: a double-click that the list passes on does not count.
  if (event->button() == Qt::LeftButton && !lstTodo_->geometry().contains(event->position().toPoint()))
    ToggleOnTop();
  event->accept();
}

void MainWindow::CapturePosition() { CaptureWindow(this, &ini_.MainLeft, &ini_.MainTop); }

void MainWindow::SaveIni() { kirimo::SaveIni(iniPath_, ini_); }

// ---- reminders ---------------------------------------------------------------------

void MainWindow::ScanDue() {
  // Each due entry in its own dialog, one after the other, while this window is still
  // hidden. Their marks reach the entry file when the window closes.
  RemindDue(false);
  dateWatch_->Start();
}

void MainWindow::RemindDue(bool saveEachMark) {
  reminding_ = true;
  // A day that changes while reminders are shown is scanned when they are done.
  for (QDate day = clock_().date(); !unloaded_ && day.isValid() && day != scannedDay_; day = clock_().date()) {
    scannedDay_ = day;
    ScanDueEntries(*entries_, day, [this, saveEachMark](int, const TodoItem& item) {
      if (unloaded_) return;  // closed meanwhile: nothing more is shown or written
      if (saveEachMark) EntryChanged();
      ShowReminder(item);
    });
    saveEachMark = true;
  }
  reminding_ = false;
}

void MainWindow::RemindIfDateChanged() {
  if (unloaded_ || reminding_ || entryOpen_) return;
  RemindDue(true);
}

void MainWindow::ShowReminder(const TodoItem& item) {
  // Owned by this window: out of the taskbar, and stacked in front of this window.
  ReminderDialog dialog(this);
  dialog.Fill(item);
  if (ini_.OnTop != 0 && isVisible()) KeepOnTop(&dialog, true);
  dialog.exec();
}

// The one place an entry change is written before the close.
void MainWindow::EntryChanged() { SaveTodo(); }

}  // namespace kirimo
