#pragma once
// The entry dialog's two text boxes. Both hold a fixed number of characters and only
// characters the entry file can store, whether typed, pasted, dropped or composed
// through an input method, so what they show is what the next start shows.
//
// Look-alikes that input methods produce but code page 932 has no form for (the wave
// dash, the minus sign, …) are replaced at once by the character the file holds;
// other characters the file cannot hold (emoji, for instance) are left out and a
// short note says so (StorableText, cp932.h). Text past the limit is left out in the same way, with a note that
// names the limit. Text that the program puts in is cut to the limit by its caller.

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>

namespace kirimo {

// One line of at most maxLength() characters.
class TitleEdit : public QLineEdit {
 public:
  explicit TitleEdit(int limit, QWidget* parent = nullptr);

  void PasteFiltered();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  class Guard;
  int InsertFiltered(const QString& text);  // returns the number of characters kept
  int baseline_ = 0;                        // unstorable characters the text already holds
};

// Several lines; Enter starts a new line and Tab moves the focus. A line break counts
// as two characters, CR LF, as the entry file stores it.
class BodyEdit : public QPlainTextEdit {
 public:
  explicit BodyEdit(int limit, QWidget* parent = nullptr);

  // Characters of text as stored, a line break counting two.
  static int StoredLength(const QString& text);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;

 private:
  int Room(int replaced = 0) const;  // characters that can still go in
  QString Fit(const QString& text, int room) const;
  void CutToLimit();  // last resort for any way in the filters above do not see

  int limit_;
  bool cutting_ = false;
};

// The note for characters left out: `unstorable` ones the file cannot hold, or text past
// the limit (`limitNote`, when `cut`); empty when nothing was left out.
QString LeftOutNote(bool unstorable, bool cut, const QString& limitNote);
// The two boxes' limit notes.
QString TitleLimitNote(int limit);
QString BodyLimitNote(int limit);

// Shows `note` next to a text box (nothing for an empty note).
void ShowNote(QWidget* box, const QPoint& at, const QString& note);

}  // namespace kirimo
