#pragma once
// The reminder dialog "予定確認": an entry fallen due (heading, body, due date, priority)
// and OK; made for each reminder, centred on the screen.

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

  // Fills the fields from the entry, the labels with the texts' trailing spaces, the body
  // whole without its padding in a read-only box that scrolls.
  void Fill(const TodoItem& item);

  // Modal, for the reminders at start, which the user just asked for by starting the
  // program; with a reminder hook installed the hook runs instead.
  int exec() override;

  // For a reminder while the program runs: a window that comes unasked (attention.h), with
  // attention asked on `owner` too and a desktop notice that brings it forward. Returns once
  // closed, the other windows taking no input meanwhile, as under exec(). A reminder hook
  // runs instead of the wait, the window made ready first.
  int ExecUnasked(QWidget* owner);
  bool Unasked() const { return unasked_; }

 protected:
  void moveEvent(QMoveEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The outer frame's top, then its left edge, at half the screen's size minus half its own.
  void Centre();
  // Widens the due date's box for a time of day, pushing the priority's caption, its box,
  // then the dialog's right edge as far as needed; a date alone keeps the designed places.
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

// The due date as shown: yyyy/MM/dd, then " H:mm:ss" unless the time (to the second) is
// 00:00:00; a value outside the dates that can be shown as its number.
QString DueDateText(double value);

// Replaces the modal wait of every reminder dialog by hook, which gets the filled
// dialog (an empty hook restores the wait). Returns the old hook. For tests.
using ReminderHook = std::function<void(ReminderDialog& dialog)>;
ReminderHook SetReminderHook(ReminderHook hook);

}  // namespace kirimo
