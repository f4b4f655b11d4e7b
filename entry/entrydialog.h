#pragma once
// The entry dialog "登録・確認画面": shows one entry (or the new-entry defaults) and lets
// the user register, erase or leave it. It changes nothing but its own widgets: what the
// user did comes back as an EntryOutcome, and the main window applies it. One dialog per
// opening.

#include "clock.h"
#include "entryedit.h"
#include "todo.h"

#include <QDialog>

class QComboBox;
class QPushButton;

namespace kirimo {

class BodyEdit;
class DateField;
class TitleEdit;
class TriStateCheckBox;

// A window's top-left corner in twips of the screen, as the settings keep it.
struct TwipsPoint {
  qint16 left = 0;
  qint16 top = 0;
};

struct EntryOutcome {
  enum class Kind { Cancelled, Registered, Erased };
  Kind kind = Kind::Cancelled;
  TodoItem item;     // when registered: the entry to store
  TwipsPoint place;  // where the dialog was when it closed
};

class EntryDialog : public QDialog {
  Q_OBJECT

 public:
  // `entry` is what the fields show and Reset brings back (the defaults, for the new-entry
  // row). The dialog opens at `place`. `parent` is the main window.
  // `clock` tells today, for the mark of an entry whose due day is moved (MarkForDueDay).
  EntryDialog(const TodoItem& entry, TwipsPoint place, QWidget* parent, Clock clock = SystemClock());

  // Each opening, before the dialog is shown: moves it to its place, then fills the fields.
  void Load();

  // What the user did; Cancelled until the dialog closes by register or erase.
  const EntryOutcome& Outcome() const { return outcome_; }

  // Closing, by any means, takes the dialog's position into the outcome first.
  void done(int result) override;
  // Opening leaves the caret after the heading, nothing selected.
  void setVisible(bool visible) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void FillFields();
  EntryFields FieldsNow() const;
  // A reminded entry moved to a later day loses its mark, with a note, until the user
  // sets the check box; moved back it is marked again.
  void DueDayChanged(const QDate& day);
  void Register();
  // False, after saying so, when the date field shows a date typed that cannot be.
  bool TypedDateAccepted();
  void Erase();

  const TodoItem entry_;
  TwipsPoint place_;
  bool movedOnScreen_ = false;  // the place read was off every screen
  QPoint placedAt_;             // where the dialog was put then
  EntryOutcome outcome_;
  EntryFields shown_;  // what FillFields put in, read back from the widgets
  Clock clock_;
  bool filling_ = false;      // FillFields is putting the entry in
  bool markTouched_ = false;  // the user has set the check box since it was filled

  TitleEdit* titleEdit_ = nullptr;
  BodyEdit* containsEdit_ = nullptr;
  DateField* dueDateEdit_ = nullptr;
  QComboBox* priorityBox_ = nullptr;
  TriStateCheckBox* checkBox_ = nullptr;
};

}  // namespace kirimo
