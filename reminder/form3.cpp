/*
 * Shows one due entry in a fixed-size dialog with its title, body, due date, priority and an OK
 * button. The constructor builds and places the controls, Fill puts an entry's values into the
 * boxes, and exec waits for the user, so Fill belongs before exec. A hook shared by the whole
 * program, swapped through SetReminderHook, can run in place of that wait. Once the window is
 * visible, moveEvent centres it again if its frame size differs from the one last used.
 */
#include "form3.h"

#include "appicon.h"
#include "oadate.h"
#include "twips.h"

#include <QLabel>
#include <QMoveEvent>
#include <QPushButton>
#include <QScreen>
#include <cmath>

namespace kirimo {
namespace {

ReminderHook& Hook() {
  static ReminderHook hook;
  return hook;
}

// A caption: plain text at its place, at least as large as its text needs.
QLabel* CaptionLabel(QWidget* parent, const char* name, const QString& text, const QRect& rect,
                     Qt::Alignment horizontal = Qt::AlignLeft) {
  auto* label = new QLabel(parent);
  label->setObjectName(QLatin1String(name));
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setAccessibleName(text);
  label->setAlignment(horizontal | Qt::AlignTop);
  label->setGeometry(rect);
  // Needs the text set above for its size hint. The label only grows, to the right and down, as
  // its top left corner stays put.
  label->resize(label->size().expandedTo(label->sizeHint()));
  return label;
}

// A bordered box that shows one field of the entry; named after the caption beside it.
QLabel* ValueLabel(QWidget* parent, const char* name, const QString& caption, const QRect& rect,
                   Qt::Alignment horizontal = Qt::AlignLeft) {
  auto* label = new QLabel(parent);
  label->setObjectName(QLatin1String(name));
  // An entry's text that looks like HTML is shown as typed, not rendered.
  label->setTextFormat(Qt::PlainText);
  label->setAccessibleName(caption);
  label->setAlignment(horizontal | Qt::AlignTop);
  label->setFrameStyle(QFrame::Box | QFrame::Plain);
  label->setLineWidth(1);
  label->setGeometry(rect);
  return label;
}

// Only the spoken copy is trimmed; the box keeps the trailing spaces. Text made up of spaces alone
// gives an empty description.
void SetValue(QLabel* label, const QString& text) {
  label->setText(text);
  // What a screen reader speaks after the caption; the padding says nothing.
  QString spoken = text;
  while (spoken.endsWith(QLatin1Char(' '))) spoken.chop(1);
  label->setAccessibleDescription(spoken);
}

}  // namespace

Form3::Form3(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("Form3"));
  setWindowTitle(QStringLiteral("予定確認"));
  setWindowIcon(AppIcon());
  setFixedSize(TwSize(4680, 3090));

  CaptionLabel(this, "Label1", QStringLiteral("期日になりました。"), TwRect(1680, 120, 1425, 180),
               Qt::AlignHCenter);
  CaptionLabel(this, "Label2", QStringLiteral("見出し："), TwRect(240, 600, 585, 180));
  lblTitle_ = ValueLabel(this, "lblTitle", QStringLiteral("見出し"), TwRect(960, 480, 3375, 375));
  CaptionLabel(this, "Label3", QStringLiteral("内容："), TwRect(240, 960, 450, 180));
  lblContains_ = ValueLabel(this, "lblContains", QStringLiteral("内容"), TwRect(960, 960, 3375, 1095));
  lblContains_->setWordWrap(true);
  CaptionLabel(this, "Label6", QStringLiteral("期日："), TwRect(240, 2160, 450, 180));
  lblDate_ = ValueLabel(this, "lblDate", QStringLiteral("期日"), TwRect(960, 2160, 1335, 255));
  CaptionLabel(this, "Label8", QStringLiteral("優先度："), TwRect(2880, 2160, 630, 180));
  lblPriority_ = ValueLabel(this, "lblPriority", QStringLiteral("優先度"), TwRect(3720, 2160, 615, 255),
                            Qt::AlignRight);

  Command1_ = new QPushButton(QStringLiteral("OK"), this);
  Command1_->setObjectName(QStringLiteral("Command1"));
  Command1_->setAccessibleName(QStringLiteral("OK"));
  Command1_->setGeometry(TwRect(1800, 2640, 1335, 375));
  Command1_->setDefault(true);
  connect(Command1_, &QPushButton::clicked, this, &QDialog::accept);

  Centre();
}

void Form3::Fill(const TodoItem& item) {
  SetValue(lblContains_, item.Contains);
  SetValue(lblDate_, DueDateText(item.DueDate));
  SetValue(lblPriority_, QString::number(item.Priority));
  SetValue(lblTitle_, item.Title);
}

// With a hook the result is whatever the hook left by closing the dialog, or 0 (Rejected) for a
// new dialog it did not close.
int Form3::exec() {
  if (Hook()) {
    Hook()(*this);
    return result();
  }
  return QDialog::exec();
}

void Form3::Centre() {
  const QScreen* s = screen();
  if (!s) return;
  const QRect area = s->geometry();
  const QSize outer = frameGeometry().size();
  // Stored before the moves below: they can call moveEvent, which would centre again and again if
  // the old size were still here.
  centredFor_ = outer;
  auto toPixels = [](double twips) { return int(std::lround(twips / kTwipsPerPixel)); };
  const double top = ToTwips(area.height()) / 2 - ToTwips(outer.height()) / 2;
  move(x(), area.y() + toPixels(top));
  const double left = ToTwips(area.width()) / 2 - ToTwips(outer.width()) / 2;
  // Passes the frame's current y back in, so the top set by the first move is kept.
  move(area.x() + toPixels(left), frameGeometry().y());
}

// Dragging the window leaves its frame size alone, so it is not pulled back to the centre.
void Form3::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  // The frame's size is only known once the window manager has framed the window;
  // centre again for the outer size it turned out to have.
  if (isVisible() && frameGeometry().size() != centredFor_) Centre();
}

QString DueDateText(double value) {
  const OaDateTime when = OaToDateTime(value);
  // 17 significant digits are enough to tell any two doubles apart.
  if (!when.isValid()) return QString::number(value, 'g', 17);
  QDate day = when.date;
  // Rounds to the nearest second: 23:59:59.500 is 86399500 ms, which gives 86400, while
  // 23:59:59.499 gives 86399.
  int seconds = (when.time.msecsSinceStartOfDay() + 500) / 1000;
  if (seconds == 86400) {  // half a second before midnight shows as the next day
    day = day.addDays(1);
    seconds = 0;
    // The step to the next day can pass the last date that can be shown.
    if (!OaIsShowable(OaFromDate(day))) return QString::number(value, 'g', 17);
  }
  QString text = day.toString(QStringLiteral("yyyy/MM/dd"));
  if (seconds != 0) text += QLatin1Char(' ') + QTime(0, 0).addSecs(seconds).toString(QStringLiteral("H:mm:ss"));
  return text;
}

ReminderHook SetReminderHook(ReminderHook hook) {
  // The old hook is moved out before the new one takes its place, so a caller can pass it back
  // later to restore it.
  ReminderHook old = std::move(Hook());
  Hook() = std::move(hook);
  return old;
}

}  // namespace kirimo
