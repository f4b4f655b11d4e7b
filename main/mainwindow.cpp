#include "mainwindow.h"

#include "appicon.h"
#include "datewatcher.h"
#include "entrydialog.h"
#include "localization.h"
#include "logging.h"
#include "messages.h"
#include "ontop.h"
#include "placement.h"
#include "reminderdialog.h"
#include "scandue.h"
#include "startnote.h"
#include "statefolder.h"
#include "todolistmodel.h"
#include "twips.h"

#include <QCloseEvent>
#include <QDir>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <algorithm>

namespace kirimo {
namespace {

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
      folder_(folder),
      document_(new TodoDocument(table, ini, folder, this)),
      ini_(ini),
      clock_(std::move(clock)) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("KIRIMO"));
  setWindowIcon(AppIcon());
  // Sized for the desktop font: the design's pixels at 9 points, in proportion above.
  const double scale = LayoutScale(font());
  setFixedSize(TwipsSize(3270, 3675, scale));

  entries_ = document_->Entries();
  connect(document_, &TodoDocument::Told, this, &MainWindow::Hear);
  connect(document_, &TodoDocument::Reloaded, this, &MainWindow::Reloaded);
  lstTodo_ = new QListView(this);
  lstTodo_->setObjectName(QStringLiteral("lstTodo"));
  lstTodo_->setAccessibleName(QStringLiteral("予定の一覧"));
  lstTodo_->setGeometry(TwipsRect(120, 120, 3015, 3300, scale));
  lstTodo_->setSelectionMode(QAbstractItemView::SingleSelection);
  lstTodo_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // 32-character titles, trailing spaces included, are clipped as a list box clips them.
  lstTodo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  lstTodo_->setTextElideMode(Qt::ElideNone);
  // Rows of one font, measured once. The first layout in batches, so a full list does not
  // hold up the first frame; later ones at once (a batched relayout after each change
  // pulled the scroll position back to the first batch).
  lstTodo_->setUniformItemSizes(true);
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
  if (!unloaded_) document_->Watch();
}

void MainWindow::Unload(Telling telling) {
  if (unloaded_) return;
  unloaded_ = true;
  CapturePosition();
  QList<Told> tell;
  telling_ = &tell;
  tellingMode_ = telling;
  document_->Save(true);
  document_->SaveSettings();
  telling_ = nullptr;
  if (telling == Telling::Boxes) {
    QWidget* parent = isVisible() ? this : nullptr;
    // The list's save is tried again as often as the user asks; the settings are written.
    const auto failed = [](const Told& told) { return told.retry; };
    while (std::any_of(tell.cbegin(), tell.cend(), failed)) {
      if (!AskRetry(parent, Compose(tell))) return;
      tell.erase(std::remove_if(tell.begin(), tell.end(), failed), tell.end());
      telling_ = &tell;
      document_->Save(true);
      telling_ = nullptr;
    }
    if (!tell.isEmpty()) ShowMessage(parent, Compose(tell), QMessageBox::Warning);
    return;
  }
  if (tell.isEmpty()) return;
  for (const Told& told : std::as_const(tell)) qCWarning(lcKirimo, "%s", qUtf8Printable(told.text));
  if (MakeStateFolder(document_->StateFolder())) LeaveNote(document_->NotePath(), Compose(tell));
}

void MainWindow::EntriesChanged() {
  if (unloaded_) return;
  document_->Save();
}

void MainWindow::SettingsChanged() {
  if (unloaded_) return;
  document_->SettingsChanged();
}

void MainWindow::ShowStartNote() {
  const QString path = document_->NotePath();
  const QString note = ReadNote(path);
  if (note.isEmpty()) return;
  ShowLongMessage(nullptr, QStringLiteral("前回の終了時のお知らせです。"), note, QMessageBox::Information);
  RemoveNote(path);
}

QString MainWindow::FolderLine() const {
  const QString folder = QDir::toNativeSeparators(QDir::cleanPath(QDir(folder_).absolutePath()));
  return QStringLiteral("フォルダー：") + ShortenPath(folder, kPathLimit);
}

QString MainWindow::Compose(const QList<Told>& tell) const {
  QStringList lines;
  bool aboutFiles = false;
  for (const Told& told : tell) {
    lines << told.text;
    aboutFiles = aboutFiles || told.aboutFiles;
  }
  if (aboutFiles) lines << FolderLine();
  return lines.join(QLatin1Char('\n'));
}

void MainWindow::Tell(const Told& told) {
  if (telling_)
    *telling_ << told;
  else
    ShowMessage(isVisible() ? this : nullptr, Compose({told}), QMessageBox::Warning);
}

void MainWindow::Reloaded() {
  const QModelIndex current = lstTodo_->currentIndex();
  if (current.isValid()) lstTodo_->scrollTo(current, QAbstractItemView::EnsureVisible);
}

void MainWindow::Hear(const DocumentNotice& notice) {
  const QString file = FileName(document_->TodoPath());
  const QString reason = FileErrorText(notice.result);
  using Kind = DocumentNotice::Kind;
  switch (notice.kind) {
    case Kind::LoadFailed: {
      QString kept = QStringLiteral("ファイル");
      if (notice.result.problem == FileProblem::Folder)
        kept = QStringLiteral("フォルダー");
      else if (notice.result.problem == FileProblem::UntrustedLink || notice.result.problem == FileProblem::NotAList)
        kept = QStringLiteral("リンクとリンク先");
      // Not owned by this window, which is not placed yet: a dialog it owned would make its
      // native window early, and the placement would then take the frame for the inside.
      ShowMessage(nullptr,
                  Compose({{QStringLiteral("「%1」を読み込めませんでした。%2。\n"
                                           "%3はそのまま残してあります。空の一覧で始めます。")
                                .arg(file, reason, kept)}}),
                  QMessageBox::Warning);
      return;
    }
    case Kind::FolderNotWritable:
      ShowMessage(nullptr,
                  Compose({{QStringLiteral("このフォルダーには一覧を保存できません。%1。\n"
                                           "一覧は表示しますが、変更は保存されません。"
                                           "自分のフォルダー（ドキュメントなど）から起動し直してください。")
                                .arg(reason)}}),
                  QMessageBox::Warning);
      return;
    case Kind::LoadLocked:
      ShowMessage(nullptr,
                  Compose({{QStringLiteral("「%1」はほかのプログラムが使っています。\n"
                                           "使い終わるのを待って読み込みます。それまでは一覧を保存しません。")
                                .arg(file)}}),
                  QMessageBox::Warning);
      return;
    case Kind::KeptUnreadable:
      Tell({QStringLiteral("読み込めなかった「%1」は「%2」という名前で残してあります。")
                .arg(file, FileName(notice.path))});
      return;
    case Kind::SaveNotSynced:
      // In place, but the folder's sync failed: a power cut now could still bring back the old file.
      Tell({QStringLiteral("「%1」に保存しましたが、ディスクへの書き込みを確かめられませんでした。%2。")
                .arg(file, reason)});
      return;
    case Kind::SaveFailed: {
      QString then;
      switch (notice.atName) {
        case DocumentNotice::AtName::File: then = QStringLiteral("前のファイルはそのまま残っています。"); break;
        case DocumentNotice::AtName::Folder: then = QStringLiteral("フォルダーはそのまま残っています。"); break;
        case DocumentNotice::AtName::Other: then = QStringLiteral("置かれているものはそのまま残っています。"); break;
        case DocumentNotice::AtName::Nothing: break;
      }
      if (!notice.closing)
        then += QStringLiteral("変更のたびと閉じるときに、もう一度保存します。");
      else if (tellingMode_ == Telling::Boxes)
        then += QStringLiteral(
            "この回の変更はまだ保存されていません。\n"
            "問題を解決してから「再試行」を押すと、もう一度保存します。");
      else
        then += QStringLiteral("この回の変更は保存されていません。");
      Tell({QStringLiteral("「%1」に保存できませんでした。%2。\n%3").arg(file, reason, then), true, notice.closing});
      return;
    }
    case Kind::NoConverter:
      Tell({QStringLiteral("「%1」に保存できませんでした。%2。")
                .arg(file, FileErrorText(FileResult::Failure(FileStep::Write, FileProblem::NoConverter)))});
      return;
    case Kind::KeptBoth:
      Tell({QStringLiteral("ほかのコンピューターやプログラムでも変更された予定が %1 件あり、"
                           "同じ項目が両方で違う内容に変わっていたため、両方の版を並べて残しました。")
                .arg(notice.count),
            false});
      return;
    case Kind::Restored:
      Tell({QStringLiteral(
                "ほかのコンピューターやプログラムで削除された予定のうち、こちらで変更していた %1 件を残しました。")
                .arg(notice.count),
            false});
      return;
    case Kind::SetAside:
      if (notice.result)
        Tell({QStringLiteral("予定が 101 件を超えたため、入りきらなかった %1 件を「%2」に残しました。")
                  .arg(notice.count)
                  .arg(FileName(notice.path))});
      else
        Tell({QStringLiteral("予定が 101 件を超えましたが、入りきらなかった %1 件を「%2」に残せませんでした。%3。")
                  .arg(notice.count)
                  .arg(FileName(notice.path), reason)});
      return;
    case Kind::Absorbed:
      Tell({QStringLiteral("同期ソフトが残した「%1」から予定 %2 件を一覧に加えました。\n"
                           "元のファイルは「%3」に移しました。")
                .arg(notice.names.join(QStringLiteral("」「")))
                .arg(notice.count)
                .arg(ShortenPath(QDir::toNativeSeparators(notice.path), kPathLimit))});
      return;
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  Unload();
  event->accept();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lstTodo_->viewport() && event->type() == QEvent::Paint && !firstFrameShown_) {
    firstFrameShown_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          lstTodo_->setLayoutMode(QListView::SinglePass);
          lstTodo_->doItemsLayout();  // now, not delayed: nothing may find the rows half laid out
        },
        Qt::QueuedConnection);
  }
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
  if (entries_->IsNewEntryRow(row) && !entries_->CanOpen(row)) {
    ShowMessage(
        this,
        QStringLiteral("一覧がいっぱいです（%1件まで）。\n追加するには、どれかを削除してください。").arg(kSlotCount));
    return;
  }
  if (!entries_->CanOpen(row)) return;
  const bool isNew = entries_->IsNewEntryRow(row);
  const TodoItem entry = isNew ? NewEntryDefaults(clock_().date()) : Slot(entries_->Table(), row);
  EntryDialog dialog(entry, TwipsPoint{ini_.EntryLeft, ini_.EntryTop}, this, clock_);
  dialog.Load();
  entryOpen_ = true;
  // The row stays the entry's while the dialog is open: a change from outside waits.
  document_->Hold();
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
  // Saved with what changed elsewhere meanwhile merged in; then that change comes in.
  EntriesChanged();
  SettingsChanged();
  document_->Release();
  // A date change while the dialog was open brings its reminders now.
  QMetaObject::invokeMethod(this, &MainWindow::RemindIfDateChanged, Qt::QueuedConnection);
}

void MainWindow::LoadTodo() { document_->Open(); }

QString MainWindow::FileName(const QString& path) const {
  return QDir::toNativeSeparators(QDir(folder_).relativeFilePath(path));
}

// Failures here are silent: the window stays where the system put it, and a settings
// file that cannot be written keeps its old bytes.
void MainWindow::LoadIni() {
  if (document_->OpenSettings()) movedOnScreen_ = PlaceWindow(this, ini_.MainLeft, ini_.MainTop, &placedAt_);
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

// A place moved onto a screen because it lay off every one (another computer's larger
// screen, one since removed) is kept as read unless the user moved the window.
void MainWindow::CapturePosition() {
  if (movedOnScreen_ && StillWherePlaced(this, placedAt_)) return;
  CaptureWindow(this, &ini_.MainLeft, &ini_.MainTop);
}

void MainWindow::ScanDue() {
  // This window still hidden: each reminder a dialog it owns, so out of the taskbar.
  RemindDue();
  if (!unloaded_) dateWatch_->Start();
}

void MainWindow::RemindDue() {
  reminding_ = true;
  // The scan walks the rows: a change from outside waits until its last mark is written.
  const bool held = document_->Held();
  document_->Hold();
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
  if (!held && !unloaded_) document_->Release();
}

void MainWindow::RemindIfDateChanged() {
  if (unloaded_ || reminding_ || entryOpen_) return;
  RemindDue();
}

void MainWindow::ShowReminder(const TodoItem& item) {
  if (isVisible()) {
    // The user may be typing elsewhere: a window that does not take the keyboard.
    ReminderDialog dialog;
    dialog.Fill(item);
    dialog.ExecUnasked(this);
    return;
  }
  ReminderDialog dialog(this);
  dialog.Fill(item);
  dialog.exec();
}

}  // namespace kirimo
