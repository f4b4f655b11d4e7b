#pragma once
// The reminder dialog "予定確認": one entry that has fallen due, its heading, body, due
// date and priority, and an OK button. It is created for each reminder, centred on the
// screen when it is made, and destroyed when it closes.

#include "todo.h"

#include <QDialog>
#include <QSize>
#include <functional>

class QLabel;

namespace kirimo {

class ReminderDialog : public QDialog {
  Q_OBJECT

 public:
  explicit ReminderDialog(QWidget* parent = nullptr);

  // Fills the labels from the entry: body, due date, priority, then heading; the texts
  // keep their trailing spaces.
  void Fill(const TodoItem& item);

  // Shows the dialog modally and returns when it is closed; with a reminder hook
  // installed the hook runs instead.
  int exec() override;

 protected:
  void moveEvent(QMoveEvent* event) override;

 private:
  // Puts the outer frame's top, then its left edge, at half the screen's size minus
  // half the frame's size.
  void Centre();
  // Gives the due date's box the width its text needs, so a time of day is not cut: the
  // box grows to the right, pushing the priority's caption, then its box, then the
  // dialog's right edge as far as needed; a date alone keeps the designed places.
  void FitDueDate();

  QLabel* titleValue_ = nullptr;
  QLabel* containsValue_ = nullptr;
  QLabel* dueDateValue_ = nullptr;
  QLabel* priorityValue_ = nullptr;
  QLabel* priorityCaption_ = nullptr;
  // The designed places of the due date's row and the designed size, for FitDueDate.
  QRect dueDatePlace_, priorityCaptionPlace_, priorityPlace_;
  QSize designedSize_;
  QSize centredFor_;  // the outer size the last centring used
};

// The due date as the dialog shows it: yyyy/MM/dd, then " H:mm:ss" when the time of day
// (to the second) is not 00:00:00; a value outside the dates that can be shown is given
// as its number.
QString DueDateText(double value);

// Replaces the modal wait of every reminder dialog by hook, which gets the filled
// dialog (an empty hook restores the wait). Returns the old hook. For tests.
using ReminderHook = std::function<void(ReminderDialog& dialog)>;
ReminderHook SetReminderHook(ReminderHook hook);

}  // namespace kirimo
