#pragma once
// The entry dialog "登録・確認画面": shows the entry of the main list's selected row (or
// the new-entry defaults on the last row), and registers, erases or leaves it. It works
// directly on the table and the main window's list; nothing reaches the disk until the
// main window closes. One dialog per opening.

#include "settings.h"
#include "todo.h"

#include <QDate>
#include <QDialog>
#include <QTime>
#include <optional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QListWidget;
class QPushButton;

namespace kirimo {

class BodyEdit;
class TitleEdit;

// The selected row of list, −1 when no row is selected.
int SelectedRow(const QListWidget* list);

// Inserts a row at pos, the rows from pos on moving down (pos equal to the row count
// appends); false, and no row, for a position outside 0 … row count. QListWidget itself
// would append for any position past the end.
bool InsertRow(QListWidget* list, int pos, const QString& text);

// Priority text as a 16-bit number: a decimal number, a fraction rounded to the nearest
// whole number (halves to the even one); nothing for text that is not a number or lies
// outside −32,768 … 32,767.
std::optional<qint16> PriorityFromText(const QString& text);

class Form2 : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kTitleLimit = 16;      // characters in txtTitle
  static constexpr int kContainsLimit = 128;  // characters in txtContains, a line break counting two

  // `list` is the main window's list; its selected row is the entry worked on. `ini`
  // keeps where the dialog was last left. `parent` is the main window.
  Form2(TodoTable& table, QListWidget* list, IniData& ini, QWidget* parent = nullptr);

  // Each opening, before the dialog is shown: moves it to where it was last left, then
  // fills the fields.
  void Load();

  // Closing, by any means, takes the dialog's position into the settings first.
  void done(int result) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void FillFields();
  void Register();
  void Erase();
  bool IsNewEntryRow(int k) const { return k == table_.CountInUse(); }
  bool CanWorkOn(int k) const { return k >= 0 && k <= table_.CountInUse() && k < kSlotCount; }

  TodoTable& table_;
  QListWidget* list_;
  IniData& ini_;

  QLabel* Label1_ = nullptr;
  QLabel* Label2_ = nullptr;
  QLabel* Label3_ = nullptr;
  QLabel* Label4_ = nullptr;
  TitleEdit* txtTitle_ = nullptr;
  BodyEdit* txtContains_ = nullptr;
  QDateEdit* DTP_ = nullptr;
  QComboBox* cmbPriority_ = nullptr;
  QCheckBox* chkCheck_ = nullptr;
  QPushButton* cmdReserved_ = nullptr;
  QPushButton* cmdCancel_ = nullptr;
  QPushButton* cmdReset_ = nullptr;
  QPushButton* cmdErase_ = nullptr;

  // What FillFields put in: the values behind the fields and the fields' texts. A
  // field still showing its text gives back its value untouched at Register, so an
  // entry registered unchanged keeps its record byte for byte.
  struct Shown {
    TodoItem item;
    QString title;
    QString contains;
    QDate date;
    QTime time;  // the time of day of the due date, kept when only the day changes
    QString priority;
    Qt::CheckState check = Qt::Unchecked;
  } shown_;
};

}  // namespace kirimo
