#pragma once
// The reminder dialog "予定確認": one entry that has fallen due, its heading, body, due
// date and priority, and an OK button. It is created for each reminder, centred on the
// screen when it is made, and destroyed when it closes.

#include "todo.h"

#include <QDialog>
#include <QSize>
#include <functional>

class QLabel;
class QPlainTextEdit;

namespace kirimo {

class ReminderDialog : public QDialog {
  Q_OBJECT

 public:
  explicit ReminderDialog(QWidget* parent = nullptr);

  // Fills the fields from the entry: body, due date, priority, then heading. The labels
  // keep the texts' trailing spaces; the body is shown whole, without its padding, in a
  // read-only box that scrolls when it holds more lines than fit.
  void Fill(const TodoItem& item);

  // Shows the dialog modally and returns when it is closed; with a reminder hook
  // installed the hook runs instead. For the reminders at start, which the user has just
  // asked for by starting the program.
  int exec() override;

  // For a reminder that comes while the program runs, the user perhaps typing in another
  // program: made a window of its own (no parent), shown without taking the keyboard,
  // above other windows on the workspace the user is on, asking for attention on it and on
  // `owner` (the main window), and told by a desktop notification whose default action
  // brings it to the front. Returns when it is closed, by OK, Enter, Space or Esc once
  // the user has given it the focus, or its close button; until then the program's other
  // windows take no input, as under exec(). With a reminder hook installed the hook runs
  // instead of the wait (the window is made ready as for the wait first).
  int ExecUnasked(QWidget* owner);
  bool Unasked() const { return unasked_; }

 protected:
  void moveEvent(QMoveEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Puts the outer frame's top, then its left edge, at half the screen's size minus
  // half the frame's size.
  void Centre();
  // Gives the due date's box the width its text needs, so a time of day is not cut: the
  // box grows to the right, pushing the priority's caption, then its box, then the
  // dialog's right edge as far as needed; a date alone keeps the designed places.
  void FitDueDate();

  QLabel* titleValue_ = nullptr;
  QPlainTextEdit* containsValue_ = nullptr;
  QLabel* dueDateValue_ = nullptr;
  QLabel* priorityValue_ = nullptr;
  QLabel* priorityCaption_ = nullptr;
  // The designed places of the due date's row and the designed size, for FitDueDate.
  QRect dueDatePlace_, priorityCaptionPlace_, priorityPlace_;
  QSize designedSize_;
  QSize centredFor_;  // the outer size the last centring used
  bool unasked_ = false;
  QWidget* owner_ = nullptr;  // whose attention is asked with this one's (ExecUnasked)
  bool attentionAsked_ = false;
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
