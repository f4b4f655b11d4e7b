/*
 * Catches text on its way into the two entry boxes, converts it to its storable form, measures it
 * against the space left and passes on what remains. The event overrides leave unaltered input to
 * the Qt base class and step in when something has to be replaced, dropped or cut. Behind them
 * stand a validator that undoes a bad change to the title and a textChanged handler that trims the
 * body. A selection counts as free space, because an insertion replaces it.
 */
#include "textfields.h"

#include "cp932.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTextCursor>
#include <QToolTip>
#include <QValidator>

namespace kirimo {
namespace {

// QTextCursor::selectedText separates paragraphs with U+2029 where toPlainText uses a newline;
// both must count alike, or Room would misjudge a selection that spans lines.
bool IsLineBreak(QChar c) { return c == u'\n' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator; }

// Text as a typed key gives it to a text box, or "" for keys that insert nothing.
QString TypedText(const QKeyEvent* event) {
  if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return {};
  const QString text = event->text();
  // A character outside the basic plane arrives as a surrogate pair, whose first unit alone is not
  // printable. It is let through so that the caller can drop it with a note.
  if (text.isEmpty() || !(text.at(0).isPrint() || text.at(0).isSurrogate())) return {};
  return text;
}

// Hands `pass` the input method event committing `commit` instead: the composition
// itself (the preedit) is left alone, only what it commits is changed.
template <typename Pass>
void PassWithCommit(const QInputMethodEvent& event, const QString& commit, Pass pass) {
  // The replacement range is carried over, so the changed commit still takes the place of the same
  // text.
  QInputMethodEvent changed(event.preeditString(), event.attributes());
  changed.setCommitString(commit, event.replacementStart(), event.replacementLength());
  pass(&changed);
}

}  // namespace

QString LeftOutNote(bool unstorable, bool cut, const QString& limitNote) {
  QStringList lines;
  if (unstorable) lines << QStringLiteral("保存できない文字（絵文字など）は入力できません。");
  if (cut) lines << limitNote;
  return lines.join(u'\n');
}

QString TitleLimitNote(int limit) { return QStringLiteral("見出しは%1文字までです。").arg(limit); }

QString BodyLimitNote(int limit) {
  return QStringLiteral("内容は%1文字までです（改行は2文字に数えます）。").arg(limit);
}

void ShowNote(QWidget* box, const QPoint& at, const QString& note) {
  if (note.isEmpty()) return;
  QApplication::beep();
  QToolTip::showText(box->mapToGlobal(at), note, box);
}

// ---- the title -------------------------------------------------------------------

// The last line of defence for the ways in that bypass the filters (a drop, the X11
// selection pasted with the middle button): a change that brings in a character the
// file cannot hold is undone.
class TitleEdit::Guard : public QValidator {
 public:
  explicit Guard(TitleEdit* edit) : QValidator(edit), edit_(edit) {}
  State validate(QString& input, int&) const override {
    // Counts are compared, not characters: a title holding two unstorable characters stays
    // editable, but a third is refused. Deleting one of them lowers baseline_ to one through
    // textChanged.
    return UnstorableCount(input) > edit_->baseline_ ? Invalid : Acceptable;
  }

 private:
  TitleEdit* edit_;
};

TitleEdit::TitleEdit(int limit, QWidget* parent) : QLineEdit(parent) {
  setMaxLength(limit);  // counts UTF-16 units; every storable character is a single one
  setValidator(new Guard(this));
  // Text the program put in may already hold such characters (bytes the entry file
  // could not decode); they must not block typing elsewhere in the line.
  connect(this, &QLineEdit::textChanged, this, [this](const QString& text) { baseline_ = UnstorableCount(text); });
}

int TitleEdit::InsertFiltered(const QString& text) {
  bool dropped = false;
  QString s = StorableText(text, &dropped);
  // With a limit of 16, 14 characters in the box and 3 of them selected, 16 − 11 leaves room for
  // 5. Cutting here, before QLineEdit does it silently, is what makes the note possible.
  const int room = maxLength() - int(this->text().size() - selectedText().size());
  const bool cut = s.size() > room;
  if (cut) s.truncate(qMax(0, room));
  // Inserting an empty string would still delete the selection, so the call is skipped when
  // nothing is left.
  if (!s.isEmpty()) insert(s);
  ShowNote(this, cursorRect().bottomLeft(), LeftOutNote(dropped, cut, TitleLimitNote(maxLength())));
  return int(s.size());
}

void TitleEdit::PasteFiltered() {
  if (isReadOnly()) return;
  QString text = QApplication::clipboard()->text();
  // One line: what follows the first line break stays behind, as a one-line box does.
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text.at(i) == u'\r' || IsLineBreak(text.at(i))) {
      text.truncate(i);
      break;
    }
  }
  if (!text.isEmpty()) InsertFiltered(text);
}

void TitleEdit::keyPressEvent(QKeyEvent* event) {
  if (!isReadOnly() && event->matches(QKeySequence::Paste)) {
    PasteFiltered();
    event->accept();
    return;
  }
  const QString typed = TypedText(event);
  const bool full = text().size() - selectedText().size() + typed.size() > maxLength();
  // A look-alike replaced by its storable form also takes this path, but shows no note as long as
  // nothing was dropped or cut.
  if (!isReadOnly() && !typed.isEmpty() && (StorableText(typed) != typed || full)) {
    InsertFiltered(typed);
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void TitleEdit::inputMethodEvent(QInputMethodEvent* event) {
  const QString commit = event->commitString();
  bool dropped = false;
  QString storable = commit.isEmpty() ? commit : StorableText(commit, &dropped);
  // The commit takes the place of the selection, or of the text the event names.
  const qsizetype replaced = hasSelectedText() ? selectedText().size() : qMax(0, event->replacementLength());
  const qsizetype room = qMax<qsizetype>(0, maxLength() - (text().size() - replaced));
  const bool cut = storable.size() > room;
  if (cut) storable.truncate(room);
  // Composition updates that commit nothing also end here, so the original event reaches QLineEdit
  // intact.
  if (storable == commit) {
    QLineEdit::inputMethodEvent(event);
    return;
  }
  PassWithCommit(*event, storable, [this](QInputMethodEvent* changed) { QLineEdit::inputMethodEvent(changed); });
  ShowNote(this, cursorRect().bottomLeft(), LeftOutNote(dropped, cut, TitleLimitNote(maxLength())));
}

void TitleEdit::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = createStandardContextMenu();
  if (auto* paste = menu->findChild<QAction*>(QStringLiteral("edit-paste"))) {
    // The built-in paste would bypass InsertFiltered, so the action is detached from it before
    // being rewired.
    disconnect(paste, &QAction::triggered, nullptr, nullptr);
    connect(paste, &QAction::triggered, this, &TitleEdit::PasteFiltered);
  }
  // popup returns while the menu is still open, so the menu has to delete itself on closing.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

// ---- the body --------------------------------------------------------------------

BodyEdit::BodyEdit(int limit, QWidget* parent) : QPlainTextEdit(parent), limit_(limit) {
  setTabChangesFocus(true);
  connect(this, &QPlainTextEdit::textChanged, this, &BodyEdit::CutToLimit);
}

int BodyEdit::StoredLength(const QString& text) {
  int length = int(text.size());
  for (QChar c : text) length += IsLineBreak(c) ? 1 : 0;
  return length;
}

// With a limit of 128 and 127 already stored, a letter still fits but a line break does not.
int BodyEdit::Room(int replaced) const {
  const int kept = StoredLength(toPlainText()) - StoredLength(textCursor().selectedText()) - replaced;
  return qMax(0, limit_ - kept);
}

// Keeps the longest beginning that fits: for room 3, "a\nb" adds up to 1, 3, 4 and gives "a\n".
// For room 2 it gives "a", and the b behind the line break is not tried.
QString BodyEdit::Fit(const QString& text, int room) const {
  int used = 0;
  qsizetype i = 0;
  for (; i < text.size(); ++i) {
    used += IsLineBreak(text.at(i)) ? 2 : 1;
    if (used > room) break;
  }
  return text.left(i);
}

void BodyEdit::keyPressEvent(QKeyEvent* event) {
  QString typed;
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Enter's own key text is a control character that TypedText rejects, so a newline stands in for
  // it and is measured as two.
  if (enter && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
    typed = QStringLiteral("\n");
  else if (!enter)
    typed = TypedText(event);
  if (!isReadOnly() && !typed.isEmpty()) {
    bool dropped = false;
    const QString storable = StorableText(typed, &dropped);
    const QString s = Fit(storable, Room());
    if (s != typed) {
      if (!s.isEmpty()) {
        QTextCursor cursor = textCursor();
        cursor.insertText(s);
        setTextCursor(cursor);
      }
      ShowNote(this, cursorRect().bottomLeft(), LeftOutNote(dropped, s != storable, BodyLimitNote(limit_)));
      event->accept();
      return;
    }
  }
  QPlainTextEdit::keyPressEvent(event);
}

void BodyEdit::inputMethodEvent(QInputMethodEvent* event) {
  const QString commit = event->commitString();
  bool dropped = false;
  const QString storable = commit.isEmpty() ? commit : StorableText(commit, &dropped);
  const QString s = Fit(storable, Room(event->replacementLength()));
  if (s == commit) {
    QPlainTextEdit::inputMethodEvent(event);
    return;
  }
  PassWithCommit(*event, s, [this](QInputMethodEvent* changed) { QPlainTextEdit::inputMethodEvent(changed); });
  ShowNote(this, cursorRect().bottomLeft(), LeftOutNote(dropped, s != storable, BodyLimitNote(limit_)));
}

void BodyEdit::insertFromMimeData(const QMimeData* source) {
  if (isReadOnly() || !source->hasText()) {
    QPlainTextEdit::insertFromMimeData(source);
    return;
  }
  QString text = source->text();
  // CR LF has to go first; replacing single CRs before it would turn one line break into two.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(u'\r', u'\n');
  bool dropped = false;
  const QString storable = StorableText(text, &dropped);
  QMimeData fitted;
  fitted.setText(Fit(storable, Room()));
  QPlainTextEdit::insertFromMimeData(&fitted);
  ShowNote(this, cursorRect().bottomLeft(), LeftOutNote(dropped, fitted.text() != storable, BodyLimitNote(limit_)));
}

void BodyEdit::CutToLimit() {
  if (cutting_) return;
  const QString text = toPlainText();
  if (StoredLength(text) <= limit_) return;
  // Removing text raises textChanged again, possibly only when the edit block closes, so the flag
  // stays set until after endEditBlock.
  cutting_ = true;
  QTextCursor cursor(document());
  cursor.joinPreviousEditBlock();  // one undo step with the change that overfilled it
  // Fit's result holds a line break as one character, as document positions do, so its size serves
  // as a position: with a limit of 4, "a\nb\nc" is cut at 3. The end of the text goes, even when
  // the excess was inserted further up.
  cursor.setPosition(int(Fit(text, limit_).size()));
  cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
  cursor.endEditBlock();
  cutting_ = false;
  ShowNote(this, cursorRect().bottomLeft(), BodyLimitNote(limit_));
}

}  // namespace kirimo
