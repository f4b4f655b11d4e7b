#include "reminderdialog.h"

#include "appicon.h"
#include "attention.h"
#include "notice.h"
#include "oadate.h"
#include "twips.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMoveEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

namespace kirimo {
namespace {

ReminderHook& Hook() {
  static ReminderHook hook;
  return hook;
}

QLabel* PlainLabel(QWidget* parent, const char* name, const QString& spoken, const QRect& rect,
                   Qt::Alignment horizontal) {
  auto* label = new QLabel(parent);
  label->setObjectName(QLatin1String(name));
  label->setTextFormat(Qt::PlainText);
  label->setAccessibleName(spoken);
  label->setAlignment(horizontal | Qt::AlignTop);
  label->setGeometry(rect);
  return label;
}

// A caption, at least as large as its text needs.
QLabel* CaptionLabel(QWidget* parent, const char* name, const QString& text, const QRect& rect,
                     Qt::Alignment horizontal = Qt::AlignLeft) {
  QLabel* label = PlainLabel(parent, name, text, rect, horizontal);
  label->setText(text);
  label->resize(label->size().expandedTo(label->sizeHint()));
  return label;
}

// A bordered box that shows one field of the entry; spoken as the caption beside it.
QLabel* ValueLabel(QWidget* parent, const char* name, const QString& caption, const QRect& rect,
                   Qt::Alignment horizontal = Qt::AlignLeft) {
  QLabel* label = PlainLabel(parent, name, caption, rect, horizontal);
  label->setFrameStyle(QFrame::Box | QFrame::Plain);
  label->setLineWidth(1);
  return label;
}

// What a screen reader speaks after the caption: the text without the padding.
QString Spoken(const QString& text) {
  QString spoken = text;
  while (spoken.endsWith(QLatin1Char(' '))) spoken.chop(1);
  return spoken;
}

void SetValue(QLabel* label, const QString& text) {
  label->setText(text);
  label->setAccessibleDescription(Spoken(text));  // the padding says nothing
}

// The body: read-only, bordered as the other fields, wrapped at words (or anywhere in a long run).
QPlainTextEdit* BodyBox(QWidget* parent, const char* name, const QString& caption, const QRect& rect) {
  auto* box = new QPlainTextEdit(parent);
  box->setObjectName(QLatin1String(name));
  box->setAccessibleName(caption);
  box->setReadOnly(true);
  box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  box->setFrameStyle(QFrame::Box | QFrame::Plain);
  box->setLineWidth(1);
  box->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  box->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  box->setUndoRedoEnabled(false);
  box->setContextMenuPolicy(Qt::NoContextMenu);
  box->setGeometry(rect);
  // Tab and Shift+Tab move on from it, as from any field.
  box->setTabChangesFocus(true);
  box->document()->setDocumentMargin(1);
  return box;
}

// While a reminder that came unasked waits, the program's other windows take no input:
// the modality of exec() without its activation of the window (Qt activates a modal
// window when it is shown, and again whenever its blocked windows get the focus).
class InputGuard : public QObject {
 public:
  explicit InputGuard(QWidget* reminder) : reminder_(reminder) { qApp->installEventFilter(this); }
  ~InputGuard() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Wheel:
      case QEvent::ContextMenu:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::InputMethod: {
        auto* widget = qobject_cast<QWidget*>(watched);
        return widget && widget->window() != reminder_;
      }
      default: return false;
    }
  }

 private:
  QWidget* reminder_;
};

}  // namespace

ReminderDialog::ReminderDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("Form3"));
  setWindowTitle(QStringLiteral("予定確認"));
  setWindowIcon(DialogIcon());
  // Sized for the desktop font: the design's pixels at 9 points, in proportion above.
  const double scale = LayoutScale(font());
  setFixedSize(TwipsSize(4680, 3090, scale));

  CaptionLabel(this, "Label1", QStringLiteral("期日になりました。"), TwipsRect(1680, 120, 1425, 180, scale),
               Qt::AlignHCenter);
  CaptionLabel(this, "Label2", QStringLiteral("見出し："), TwipsRect(240, 600, 585, 180, scale));
  titleValue_ = ValueLabel(this, "lblTitle", QStringLiteral("見出し"), TwipsRect(960, 480, 3375, 375, scale));
  CaptionLabel(this, "Label3", QStringLiteral("内容："), TwipsRect(240, 960, 450, 180, scale));
  containsValue_ = BodyBox(this, "lblContains", QStringLiteral("内容"), TwipsRect(960, 960, 3375, 1095, scale));
  CaptionLabel(this, "Label6", QStringLiteral("期日："), TwipsRect(240, 2160, 450, 180, scale));
  dueDateValue_ = ValueLabel(this, "lblDate", QStringLiteral("期日"), TwipsRect(960, 2160, 1335, 255, scale));
  priorityCaption_ = CaptionLabel(this, "Label8", QStringLiteral("優先度："), TwipsRect(2880, 2160, 630, 180, scale));
  priorityValue_ =
      ValueLabel(this, "lblPriority", QStringLiteral("優先度"), TwipsRect(3720, 2160, 615, 255, scale), Qt::AlignRight);

  auto* okButton = new QPushButton(QStringLiteral("OK"), this);
  okButton->setObjectName(QStringLiteral("Command1"));
  okButton->setAccessibleName(QStringLiteral("OK"));
  okButton->setGeometry(TwipsRect(1800, 2640, 1335, 375, scale));
  okButton->setDefault(true);
  connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
  // OK has the focus, so Space presses it as Enter does; Tab goes on to the body.
  setTabOrder(okButton, containsValue_);
  okButton->setFocus();

  dueDatePlace_ = dueDateValue_->geometry();
  priorityCaptionPlace_ = priorityCaption_->geometry();
  priorityPlace_ = priorityValue_->geometry();
  designedSize_ = size();

  Centre();
}

void ReminderDialog::Fill(const TodoItem& item) {
  // Without the padding, which would only add blank lines to scroll through; the file's
  // CR LF line breaks as lines.
  QString body = Spoken(item.Contains);
  body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  containsValue_->setPlainText(body);
  containsValue_->setAccessibleDescription(body);
  SetValue(dueDateValue_, DueDateText(item.DueDate));
  FitDueDate();
  SetValue(priorityValue_, QString::number(item.Priority));
  SetValue(titleValue_, item.Title);
}

int ReminderDialog::exec() {
  if (Hook()) {
    Hook()(*this);
    return result();
  }
  return QDialog::exec();
}

int ReminderDialog::ExecUnasked(QWidget* owner) {
  unasked_ = true;
  owner_ = owner;
  ComeUnasked(this);
  setModal(false);
  if (Hook()) {
    Hook()(*this);
    return result();
  }
  // Attention is asked once the window is on the screen (its first exposure).
  winId();
  if (QWindow* handle = windowHandle()) handle->installEventFilter(this);

  ReminderNotice notice(titleValue_->accessibleDescription(), containsValue_->toPlainText(), this);
  connect(&notice, &ReminderNotice::Chosen, this, [this] {
    showNormal();
    raise();
    activateWindow();
  });
  InputGuard guard(this);
  QEventLoop wait;
  connect(this, &QDialog::finished, &wait, &QEventLoop::quit);
  show();
  wait.exec(QEventLoop::DialogExec);
  EndAttention(this, owner_);
  return result();
}

bool ReminderDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Expose && watched == windowHandle() && windowHandle()->isExposed() && !attentionAsked_) {
    attentionAsked_ = true;
    if (!isActiveWindow()) AskForAttention(this, owner_);
  }
  return QDialog::eventFilter(watched, event);
}

void ReminderDialog::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // Given the focus, it has been seen: its own flag goes, the main window's at the close.
  if (event->type() == QEvent::ActivationChange && unasked_ && attentionAsked_ && isActiveWindow())
    EndAttention(this, nullptr);
}

void ReminderDialog::Centre() {
  const QScreen* s = screen();
  if (!s) return;
  const QRect area = s->geometry();
  const QSize outer = frameGeometry().size();
  centredFor_ = outer;
  const double top = PixelsToTwips(area.height()) / 2 - PixelsToTwips(outer.height()) / 2;
  move(x(), area.y() + TwipsToPixels(top));
  const double left = PixelsToTwips(area.width()) / 2 - PixelsToTwips(outer.width()) / 2;
  move(area.x() + TwipsToPixels(left), frameGeometry().y());
}

void ReminderDialog::FitDueDate() {
  const int gap = TwipsToPixels(60 * LayoutScale(font()));  // between two controls of the row
  QRect date = dueDatePlace_;
  date.setWidth(qMax(date.width(), dueDateValue_->sizeHint().width()));
  // How far the caption must move right, and how far of that the priority's box must too.
  const int captionShift = qMax(0, date.right() + 1 + gap - priorityCaptionPlace_.left());
  const int captionFree = qMax(0, priorityPlace_.left() - gap - (priorityCaptionPlace_.right() + 1));
  const int boxShift = qMax(0, captionShift - captionFree);
  dueDateValue_->setGeometry(date);
  priorityCaption_->setGeometry(priorityCaptionPlace_.translated(captionShift, 0));
  priorityValue_->setGeometry(priorityPlace_.translated(boxShift, 0));
  const QSize fitted = designedSize_ + QSize(boxShift, 0);
  if (fitted != size()) {
    setFixedSize(fitted);
    Centre();
  }
}

void ReminderDialog::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  // The frame's size is known only once the window manager has framed it: centred again.
  if (isVisible() && frameGeometry().size() != centredFor_) Centre();
}

QString DueDateText(double value) {
  const OaDateTime when = OaToDateTime(value);
  if (!when.isValid()) return QString::number(value, 'g', 17);
  QDate day = when.date;
  int seconds = (when.time.msecsSinceStartOfDay() + 500) / 1000;
  if (seconds == 86400) {  // half a second before midnight shows as the next day
    day = day.addDays(1);
    seconds = 0;
    if (!OaIsShowable(OaFromDate(day))) return QString::number(value, 'g', 17);
  }
  QString text = day.toString(QStringLiteral("yyyy/MM/dd"));
  if (seconds != 0) text += QLatin1Char(' ') + QTime(0, 0).addSecs(seconds).toString(QStringLiteral("H:mm:ss"));
  return text;
}

ReminderHook SetReminderHook(ReminderHook hook) {
  ReminderHook old = std::move(Hook());
  Hook() = std::move(hook);
  return old;
}

}  // namespace kirimo
