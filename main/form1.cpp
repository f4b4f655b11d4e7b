#include "form1.h"

#include "appicon.h"
#include "form2.h"
#include "form3.h"
#include "messages.h"
#include "ontop.h"
#include "placement.h"
#include "scandue.h"
#include "twips.h"

#include <QCloseEvent>
#include <QDir>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>

namespace kirimo {

Form1::Form1(TodoTable& table, QString todoPath, IniData& ini, QString iniPath, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      table_(table),
      todoPath_(std::move(todoPath)),
      ini_(ini),
      iniPath_(std::move(iniPath)) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("KIRIMO"));
  setWindowIcon(AppIcon());
  setFixedSize(TwSize(3270, 3675));

  lstTodo_ = new QListWidget(this);
  lstTodo_->setObjectName(QStringLiteral("lstTodo"));
  lstTodo_->setAccessibleName(QStringLiteral("予定の一覧"));
  lstTodo_->setGeometry(TwRect(120, 120, 3015, 3300));
  lstTodo_->setSelectionMode(QAbstractItemView::SingleSelection);
  lstTodo_->setSortingEnabled(false);
  // Rows carry 32-character titles, trailing spaces included: clip them, as a list box
  // does, with no horizontal scroll bar and no ellipsis.
  lstTodo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  lstTodo_->setTextElideMode(Qt::ElideNone);
  // Rows are measured in batches, so a full list does not hold up the first frame.
  lstTodo_->setLayoutMode(QListView::Batched);
  lstTodo_->setBatchSize(20);
  lstTodo_->addItem(kNewEntryRowText);
  lstTodo_->installEventFilter(this);
  lstTodo_->viewport()->installEventFilter(this);
}

bool Form1::InsertRow(int pos, const QString& text) { return kirimo::InsertRow(lstTodo_, pos, text); }

void Form1::Load() {
  LoadTodo();
  LoadIni();
  ApplyOnTop();
  ScanDue();
}

void Form1::Unload() {
  if (unloaded_) return;
  unloaded_ = true;
  CapturePosition();
  SaveTodo();
  SaveIni();
}

void Form1::closeEvent(QCloseEvent* event) {
  Unload();
  event->accept();
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lstTodo_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
    OpenEntry();
    return true;
  }
  if (watched == lstTodo_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & ~Qt::KeypadModifier)) {
      // The row with the keyboard focus counts as chosen, so a keyboard user needs no
      // extra key to select it first (at start the list has a current row but no selection).
      if (SelectedRow(lstTodo_) < 0 && lstTodo_->currentRow() >= 0) lstTodo_->setCurrentRow(lstTodo_->currentRow());
      OpenEntry();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void Form1::OpenEntry() {
  const int k = SelectedRow(lstTodo_);
  if (k < 0 || k >= kSlotCount) return;  // no row, or the new-entry row of a full table
  Form2 dialog(table_, lstTodo_, ini_, this);
  dialog.Load();
  dialog.exec();
}

void Form1::LoadTodo() {
  QString error;
  if (!kirimo::LoadTodo(todoPath_, table_, fileState_, &error)) {
    ShowMessage(this,
                QStringLiteral("「%1」を読み込めませんでした（%2）。\n"
                               "ファイルはそのまま残してあります。空の一覧で始めます。")
                    .arg(QDir::toNativeSeparators(todoPath_), error),
                QMessageBox::Warning);
  }
  const int n = table_.CountInUse();
  for (int k = 0; k < n; ++k) InsertRow(k, Slot(table_, k).Title);
}

void Form1::SaveTodo() {
  TodoSaveResult result = kirimo::SaveTodo(todoPath_, table_, fileState_);
  if (result.saved && result.keptAs.isEmpty()) return;
  QString text;
  if (!result.keptAs.isEmpty())
    text = QStringLiteral("読み込めなかった「%1」は「%2」として残してあります。\n")
               .arg(QDir::toNativeSeparators(todoPath_), QDir::toNativeSeparators(result.keptAs));
  if (!result.saved)
    text += QStringLiteral("「%1」に保存できませんでした（%2）。\n"
                           "前のファイルはそのまま残っています。この回の変更は保存されていません。")
                .arg(QDir::toNativeSeparators(todoPath_), result.error);
  else
    text += QStringLiteral("一覧は新しい「%1」に保存しました。").arg(QDir::toNativeSeparators(todoPath_));
  ShowMessage(isVisible() ? this : nullptr, text, result.saved ? QMessageBox::Information : QMessageBox::Warning);
}

// ---- settings and placement --------------------------------------------------------

// Failures here are silent: the window stays where the system put it, and a settings
// file that cannot be written keeps its old bytes.
void Form1::LoadIni() {
  if (kirimo::LoadIni(iniPath_, ini_)) PlaceWindow(this, ini_.MainLeft, ini_.MainTop);
}

void Form1::ApplyOnTop() { ApplyOnTop(ini_.OnTop != 0); }

void Form1::ApplyOnTop(bool on) { KeepOnTop(this, on); }

// The 16-bit complement: 0 ↔ −1, 1 ↔ −2 (both on), so two toggles give back the value read.
// Where the platform cannot keep windows on top, OnTop stays as read.
void Form1::ToggleOnTop() {
  if (!PlatformPlacesWindows()) return;
  ini_.OnTop = qint16(~ini_.OnTop);
  ApplyOnTop(ini_.OnTop != 0);
}

void Form1::mouseDoubleClickEvent(QMouseEvent* event) {
  // Only the window's own surface: a double-click that the list passes on does not count.
  if (event->button() == Qt::LeftButton && !lstTodo_->geometry().contains(event->position().toPoint()))
    ToggleOnTop();
  event->accept();
}

void Form1::CapturePosition() { CaptureWindow(this, &ini_.MainLeft, &ini_.MainTop); }

void Form1::SaveIni() { kirimo::SaveIni(iniPath_, ini_); }

// ---- reminders ---------------------------------------------------------------------

void Form1::ScanDue() {
  // Each due entry in its own dialog, one after the other, while this window is still
  // hidden; the dialog is owned by this window, so it stays out of the taskbar.
  ScanDueEntries(table_, QDate::currentDate(), [this](int, const TodoItem& item) {
    Form3 dialog(this);
    dialog.Fill(item);
    dialog.exec();
  });
}

}  // namespace kirimo
