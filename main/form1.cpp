#include "form1.h"

#include "appicon.h"
#include "messages.h"
#include "twips.h"

#include <QCloseEvent>
#include <QDir>
#include <QListWidget>

namespace kirimo {

Form1::Form1(TodoTable& table, QString todoPath, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      table_(table),
      todoPath_(std::move(todoPath)) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("KIRIMO"));
  setWindowIcon(AppIcon());
  setFixedSize(TwSize(3270, 3675));

  lstTodo_ = new QListWidget(this);
  lstTodo_->setObjectName(QStringLiteral("lstTodo"));
  lstTodo_->setAccessibleName(QStringLiteral("lstTodo"));
  lstTodo_->setGeometry(TwRect(120, 120, 3015, 3300));
  lstTodo_->setSelectionMode(QAbstractItemView::SingleSelection);
  lstTodo_->setSortingEnabled(false);
  lstTodo_->addItem(kNewEntryRowText);
}

bool Form1::InsertRow(int pos, const QString& text) {
  if (pos < 0 || pos > lstTodo_->count()) return false;
  lstTodo_->insertItem(pos, text);
  return true;
}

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

void Form1::LoadIni() {}

void Form1::ApplyOnTop() {}

void Form1::CapturePosition() {}

void Form1::SaveIni() {}

// ---- reminders ---------------------------------------------------------------------

void Form1::ScanDue() {}

}  // namespace kirimo
