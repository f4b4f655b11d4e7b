/*
 * Runs messages as modal boxes: exec() blocks the caller until the box is answered. Each entry
 * point looks at the installed hooks first, and when one is set the text goes there and no widget
 * is created. The hooks live in function-local statics reached through Hook() and Retry(), one of
 * each for the whole process and without a lock. Both box classes leave their final position to
 * showEvent, because a box has its real size only once the base class has handled the show.
 */
#include "messages.h"

#include "appicon.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

namespace kirimo {
namespace {

// Half the difference in size is added to the area's own corner, so a second monitor's offset is
// kept: an owner at x 100, 800 wide, puts a 300 wide box at 100 + 250 = 350. A box wider than its
// owner gets a negative half and overhangs both sides equally.
void Centre(QWidget* box) {
  QRect area;
  if (const QWidget* owner = box->parentWidget() ? box->parentWidget()->window() : nullptr; owner && owner->isVisible())
    area = owner->frameGeometry();
  else if (const QScreen* s = box->screen())
    area = s->availableGeometry();
  else
    return;
  box->move(area.x() + (area.width() - box->width()) / 2, area.y() + (area.height() - box->height()) / 2);
}

// Qt centres a message box by its size before its layout (off the middle), and on a window
// not shown yet by that window's corner place; this one centres itself once laid out.
class MessageBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    // Spontaneous show events come from the window system, such as a restore after minimising;
    // skipping them keeps a box where the user dragged it.
    if (!event->spontaneous()) Centre(this);
  }
};

// ShowLongMessage's box: sized to its content within the screen, so OK stays in sight.
class LongMessageBox : public QDialog {
 public:
  LongMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& text, const QString& more) : QDialog(parent) {
    setWindowTitle(kAppTitle);
    setWindowIcon(DialogIcon());
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    if (icon != QMessageBox::NoIcon) {
      auto* picture = new QLabel(this);
      const QStyle::StandardPixmap kind = icon == QMessageBox::Warning    ? QStyle::SP_MessageBoxWarning
                                          : icon == QMessageBox::Critical ? QStyle::SP_MessageBoxCritical
                                          : icon == QMessageBox::Question ? QStyle::SP_MessageBoxQuestion
                                                                          : QStyle::SP_MessageBoxInformation;
      const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
      picture->setPixmap(style()->standardIcon(kind, nullptr, this).pixmap(side, side));
      top->addWidget(picture, 0, Qt::AlignTop);
    }
    auto* words = new QLabel(text, this);
    words->setObjectName(QStringLiteral("lblText"));
    // QLabel would otherwise guess the format, and text holding markup-like characters could be
    // rendered as rich text.
    words->setTextFormat(Qt::PlainText);
    words->setWordWrap(true);
    top->addWidget(words, 1);
    layout->addLayout(top);
    field_ = new QPlainTextEdit(more, this);
    field_->setObjectName(QStringLiteral("txtMore"));
    field_->setReadOnly(true);
    field_->setMinimumHeight(field_->fontMetrics().lineSpacing() * 3);
    layout->addWidget(field_, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    layout->addWidget(buttons);
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    // Wide enough for a message's line, as tall as the text needs, within most of the screen.
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    const QSize room = s ? s->availableGeometry().size() * 0.8 : QSize(640, 480);
    const QFontMetrics metrics = field_->fontMetrics();
    const int width = qMin(room.width(), qMax(sizeHint().width(), metrics.averageCharWidth() * 72));
    // The dialog's hint less the field's hint is what margins take around the field; two more
    // characters are held back, so the wrap is measured slightly narrow and the height errs on the
    // tall side.
    const int textWidth = width - (sizeHint().width() - field_->sizeHint().width()) - 2 * metrics.averageCharWidth();
    // The rectangle's height of 1 << 20 is in effect unlimited, so only the width shapes the
    // wrapping; qMax keeps that width positive.
    const int textHeight =
        metrics.boundingRect(QRect(0, 0, qMax(textWidth, 1), 1 << 20), Qt::TextWordWrap, field_->toPlainText())
            .height();
    // Swaps the field's hinted height for the measured one plus two spare lines: hints of 300 and
    // 192, text of 500 and a line spacing of 15 give 300 - 192 + 500 + 30 = 638, unless room is
    // lower.
    const int height =
        qMin(room.height(), sizeHint().height() - field_->sizeHint().height() + textHeight + 2 * metrics.lineSpacing());
    setMaximumSize(s ? s->availableGeometry().size() : QWIDGETSIZE_MAX * QSize(1, 1));
    // The layout's minimum wins over the 80 percent limit. This has to come before Centre, which
    // reads the box's current size.
    resize(width, qMax(height, minimumSizeHint().height()));
    Centre(this);
  }

 private:
  QPlainTextEdit* field_ = nullptr;
};

// Returned by reference so that SetMessageHook can replace it in place; an empty function means no
// hook.
MessageHook& Hook() {
  static MessageHook hook;
  return hook;
}

RetryHook& Retry() {
  static RetryHook hook;
  return hook;
}
}  // namespace

void ShowMessage(QWidget* parent, const QString& text, QMessageBox::Icon icon) {
  if (Hook()) {
    Hook()(text);
    return;
  }
  MessageBox box(icon, kAppTitle, text, QMessageBox::Ok, parent);
  box.setWindowIcon(DialogIcon());
  box.exec();
}

void ShowLongMessage(QWidget* parent, const QString& text, const QString& more, QMessageBox::Icon icon) {
  if (Hook()) {
    // Tested before the length, so a hook gets the same joined text whichever box would have been
    // shown.
    Hook()(text + QLatin1Char('\n') + more);
    return;
  }
  // A few short lines are words like any other message's.
  if (more.count(QLatin1Char('\n')) < 12 && more.size() <= 600) {
    // Both limits must hold: up to 11 line breaks and up to 600 UTF-16 units. A single line of 601
    // units already takes the scrolling box.
    ShowMessage(parent, text + QLatin1Char('\n') + more, icon);
    return;
  }
  LongMessageBox box(parent, icon, text, more);
  box.exec();
}

bool AskRetry(QWidget* parent, const QString& text) {
  // The retry hook comes first because it can answer; a message hook only receives text, so its
  // branch has to supply the answer itself.
  if (Retry()) return Retry()(text);
  if (Hook()) {
    Hook()(text);
    return false;
  }
  MessageBox box(QMessageBox::Warning, kAppTitle, text, QMessageBox::NoButton, parent);
  box.setWindowIcon(DialogIcon());
  QPushButton* again = box.addButton(QStringLiteral("再試行"), QMessageBox::AcceptRole);
  QPushButton* quit = box.addButton(QStringLiteral("保存せずに終了"), QMessageBox::RejectRole);
  box.setDefaultButton(again);
  box.setEscapeButton(quit);
  box.exec();
  // With custom buttons exec() returns an opaque value, so the clicked pointer is compared
  // instead. The box owns both buttons, and they live until this function returns.
  return box.clickedButton() == again;
}

RetryHook SetRetryHook(RetryHook hook) {
  // A moved-from std::function has an unspecified state, so the slot is assigned again at once.
  // Handing the old hook back lets a caller restore it later.
  RetryHook old = std::move(Retry());
  Retry() = std::move(hook);
  return old;
}

MessageHook SetMessageHook(MessageHook hook) {
  MessageHook old = std::move(Hook());
  Hook() = std::move(hook);
  return old;
}

}  // namespace kirimo
