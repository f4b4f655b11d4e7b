// Every window at the desktop fonts people use, 9 to 12 points (offscreen platform; ctest
// runs it once more at scale factor 2): each caption fits its control, each text field
// has the height of its text, no two controls overlap and all stay inside the window. At
// the design's 9 points every window keeps its size in pixels.

#include "entrydialog.h"
#include "fixtures.h"
#include "mainwindow.h"
#include "reminderdialog.h"
#include "todo.h"
#include "twips.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace kirimo;

namespace {

// A day number, so kDay + 3 in initTestCase is 2025-12-12; both dates lie after the 2025-12-01
// that the fixed clock in Make reports.
constexpr double kDay = 46000.0;  // 2025-12-09

// The longest heading the box takes, a body that fills its box, a plain priority.
TodoItem LongEntry() {
  TodoTable table;
  // The entry passes through a table slot so that the dialogs are measured with its texts in
  // stored form, padding included. The return value is a copy and outlives the local table.
  StoreSlot(table, 0, QStringLiteral("請求書を送る前に金額を確かめる"), QStringLiteral("内容の一行目\r\n二行目"), kDay,
            5, 0);
  return Slot(table, 0);
}

// A caption as drawn: its access-key marker ("&") left out.
QString Drawn(QString text) {
  // A doubled "&" stands for one drawn ampersand, so it is parked as \x01 while the single markers
  // go: "A&&B &C" becomes "A\x01B C", then "A&B C". Removing the markers first would lose the real
  // ampersand too.
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  text.remove(u'&');
  text.replace(u'\x01', u'&');
  return text;
}

// The rectangle a button's caption is drawn in, as the style gives it.
QRect CaptionArea(const QAbstractButton* button) {
  QStyleOptionButton option;
  // Takes the size, state and font metrics from the widget; the caption is not among them and is
  // set separately.
  option.initFrom(button);
  option.text = button->text();
  // A check box shares its width with the indicator, so its caption has less room than the
  // push-button rectangle would suggest.
  if (qobject_cast<const QCheckBox*>(button))
    return button->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, button);
  return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
}

// What is wrong with one control's text at this font, or "".
QString TextFault(QWidget* w) {
  // The kinds of control are tried in turn and the first that matches decides; the first fault
  // found ends the check of that control.
  const QFontMetrics fm = w->fontMetrics();
  const QString name = w->objectName();
  if (auto* label = qobject_cast<QLabel*>(w)) {
    // QLabel treats "&" as a marker only when it has a buddy. Without one the character is drawn,
    // so it has to count in the width.
    QString text = label->buddy() ? Drawn(label->text()) : label->text();
    while (text.endsWith(u' ')) text.chop(1);  // the padding of a value says nothing
    if (text.isEmpty()) return {};
    const QRect area = label->contentsRect();
    if (label->wordWrap()) {
      // The width is held to the label's and the text wraps within it, so only the height can
      // overflow.
      const QRect needed = fm.boundingRect(area, Qt::TextWordWrap, text);
      if (needed.height() > area.height()) return name + ": wrapped text taller than its box";
      return {};
    }
    for (const QString& line : text.split(u'\n')) {
      if (fm.horizontalAdvance(line) > area.width())
        return QStringLiteral("%1: \"%2\" is %3 px in %4")
            .arg(name, line)
            .arg(fm.horizontalAdvance(line))
            .arg(area.width());
    }
    if (fm.height() > area.height()) return name + ": text taller than its box";
    return {};
  }
  if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    const QString text = Drawn(button->text());
    const QRect area = CaptionArea(button);
    const int width = fm.horizontalAdvance(text);
    if (width > area.width() || fm.height() > area.height())
      return QStringLiteral("%1: \"%2\" needs %3×%4 px in %5×%6")
          .arg(name, text)
          .arg(width)
          .arg(fm.height())
          .arg(area.width())
          .arg(area.height());
    return {};
  }
  QLineEdit* line = qobject_cast<QLineEdit*>(w);
  // A date field draws its text in an inner line edit, and so does an editable combo box. A combo
  // box that is not editable gives null here and falls through to the end without a fault.
  if (auto* date = qobject_cast<QDateEdit*>(w)) line = date->findChild<QLineEdit*>();
  if (auto* combo = qobject_cast<QComboBox*>(w)) line = combo->lineEdit();
  if (line) {
    // The text area inside the frame has the height of a line of text, and a date or a
    // priority shows whole.
    const QRect area = line->contentsRect().marginsRemoved(line->textMargins());
    if (fm.height() > area.height() + 2)  // QLineEdit's own vertical margin is 1 px each way
      return QStringLiteral("%1: a line of %2 px in %3 px").arg(name).arg(fm.height()).arg(area.height());
    // Only the inner editors of dates and combo boxes must show their text whole; a plain line
    // edit, where line equals w, may scroll.
    if (line != w && fm.horizontalAdvance(line->text()) > area.width())
      return QStringLiteral("%1: \"%2\" wider than its box").arg(name, line->text());
    return {};
  }
  if (auto* body = qobject_cast<QPlainTextEdit*>(w)) {
    // The viewport is measured because it leaves out the frame and any scroll bars: at a font
    // height of 16 px it must be at least 32 px high.
    if (fm.height() * 2 > body->viewport()->height()) return name + ": fewer than two lines";
    return {};
  }
  if (auto* list = qobject_cast<QListView*>(w)) {
    const QRect row = list->visualRect(list->model()->index(0, 0));
    if (row.height() < fm.height())
      return QStringLiteral("%1: rows of %2 px for text of %3").arg(name).arg(row.height()).arg(fm.height());
    return {};
  }
  // Other kinds of widget have no text check, but everyWindow still tests their position and
  // overlap.
  return {};
}

}  // namespace

class TestFontSizes : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanup();
  void everyWindow_data();
  void everyWindow();
  void designSize_data();
  void designSize();

 private:
  // Builds the named window with the application font of the moment, so the font must be set
  // before the call. Null means that the window to test is owner_ itself.
  std::unique_ptr<QWidget> Make(const QString& window);

  QFont initialFont_;
  QTemporaryDir dir_;
  TodoTable table_;
  IniData ini_;
  // The window under test for "main", the parent of the dialog or box otherwise. Declared last, it
  // is destroyed before the table and settings it was built with.
  std::unique_ptr<MainWindow> owner_;
};

void TestFontSizes::initTestCase() {
  initialFont_ = QApplication::font();
  QVERIFY(dir_.isValid());
  QVERIFY(fixture::Write(dir_.filePath("todo.dat"),
                         fixture::File({fixture::Record(QStringLiteral("請求書を送る"), kDay, 5, 1),
                                        fixture::Record(QStringLiteral("歯医者"), kDay + 3, 2, 1)})));
}

void TestFontSizes::cleanup() {
  // The dialog made by a test is a local there and already gone, so the parent does not delete it
  // a second time. The windows go before the font returns to its initial size for the next row.
  owner_.reset();
  QApplication::setFont(initialFont_);
}

std::unique_ptr<QWidget> TestFontSizes::Make(const QString& window) {
  owner_ = std::make_unique<MainWindow>(table_, ini_, dir_.path(), fixture::FixedClock(QDate(2025, 12, 1)));
  if (window == "main") {
    owner_->Load();
    return nullptr;  // the main window itself, owner_
  }
  if (window == "entry") {
    auto dialog = std::make_unique<EntryDialog>(LongEntry(), TwipsPoint{}, owner_.get());
    dialog->Load();
    return dialog;
  }
  if (window == "reminder") {
    auto dialog = std::make_unique<ReminderDialog>(owner_.get());
    dialog->Fill(LongEntry());
    return dialog;
  }
  // The longest message the program shows at start-up.
  auto box = std::make_unique<QMessageBox>(QMessageBox::Warning, QStringLiteral("Kirimo"),
                                           QStringLiteral("「todo.dat」を読み込めませんでした：権限がありません"
                                                          "（Permission denied）。\nファイルはそのまま残してあります。"
                                                          "空の一覧で始めます。"),
                                           QMessageBox::Ok, owner_.get());
  return box;
}

void TestFontSizes::everyWindow_data() {
  QTest::addColumn<QString>("window");
  QTest::addColumn<double>("points");
  // Four windows at four sizes give 16 rows, named like "main at 9 pt".
  for (const char* window : {"main", "entry", "reminder", "message"}) {
    for (double points : {9.0, 10.0, 11.0, 12.0}) {
      const QByteArray name = QByteArray(window) + " at " + QByteArray::number(points) + " pt";
      QTest::newRow(name.constData()) << QString::fromLatin1(window) << points;
    }
  }
}

void TestFontSizes::everyWindow() {
  QFETCH(QString, window);
  QFETCH(double, points);
  QFont font = initialFont_;
  font.setPointSizeF(points);
  QApplication::setFont(font);
  std::unique_ptr<QWidget> made = Make(window);
  QWidget* w = made ? made.get() : owner_.get();
  w->show();
  QVERIFY(QTest::qWaitForWindowExposed(w));
  // Without this, a window that ignored the application font would pass the checks below at the
  // wrong size.
  QCOMPARE(w->font().pointSizeF(), points);

  QStringList faults;
  QList<QWidget*> controls;
  // Direct children only: an inner editor or viewport lies within its own control and would count
  // as an overlap. A button box is replaced by its push buttons, which are the controls to
  // compare.
  for (QWidget* child : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!child->isVisible() || child->inherits("QDialogButtonBox")) {
      if (child->inherits("QDialogButtonBox")) {
        for (auto* b : child->findChildren<QPushButton*>()) controls << b;
      }
      continue;
    }
    controls << child;
  }
  QVERIFY(!controls.isEmpty());
  const QRect inside = w->rect();
  for (QWidget* c : controls) {
    const QString fault = TextFault(c);
    if (!fault.isEmpty()) faults << fault;
    // Buttons from a button box have positions relative to that box, so every rectangle is mapped
    // to the window first.
    const QRect r(c->mapTo(w, QPoint(0, 0)), c->size());
    if (!inside.contains(r)) faults << c->objectName() + ": outside the window";
  }
  // Each pair is compared once. Controls that merely touch do not intersect: one covering x 0 to
  // 99 and one starting at 100 pass.
  for (qsizetype i = 0; i < controls.size(); ++i) {
    for (qsizetype j = i + 1; j < controls.size(); ++j) {
      const QRect a(controls[i]->mapTo(w, QPoint(0, 0)), controls[i]->size());
      const QRect b(controls[j]->mapTo(w, QPoint(0, 0)), controls[j]->size());
      if (a.intersects(b)) faults << controls[i]->objectName() + " overlaps " + controls[j]->objectName();
    }
  }
  // Faults are gathered and reported together, so one run names every control that fails in this
  // window.
  QVERIFY2(faults.isEmpty(), qPrintable(faults.join("; ")));
}

void TestFontSizes::designSize_data() {
  QTest::addColumn<QString>("window");
  QTest::addColumn<double>("points");
  QTest::addColumn<QSize>("size");  // in pixels
  QTest::newRow("main at 9 pt: the design") << "main" << 9.0 << QSize(218, 245);
  QTest::newRow("entry at 9 pt: the design") << "entry" << 9.0 << QSize(299, 219);
  QTest::newRow("reminder at 9 pt: the design") << "reminder" << 9.0 << QSize(312, 206);
  // Scaling by 8/9 would give about 266×195; the factor stops at 1 instead.
  QTest::newRow("entry at 8 pt: never smaller") << "entry" << 8.0 << QSize(299, 219);
  // 218 × 12/9 = 290.67 and 245 × 12/9 = 326.67, rounded to the nearest pixel: 291×327.
  QTest::newRow("main at 12 pt: four thirds") << "main" << 12.0 << QSize(291, 327);
  QTest::newRow("entry at 12 pt: four thirds") << "entry" << 12.0 << QSize(399, 292);
  QTest::newRow("reminder at 12 pt: four thirds") << "reminder" << 12.0 << QSize(416, 275);
}

void TestFontSizes::designSize() {
  QFETCH(QString, window);
  QFETCH(double, points);
  QFETCH(QSize, size);
  QFont font = initialFont_;
  font.setPointSizeF(points);
  QApplication::setFont(font);
  std::unique_ptr<QWidget> made = Make(window);
  QWidget* w = made ? made.get() : owner_.get();
  // The window is never shown here, so its size must be settled once Make returns.
  QCOMPARE(w->size(), size);
  // Equal minimum and maximum sizes mean that the window cannot be resized.
  QCOMPARE(w->minimumSize(), w->maximumSize());
}

QTEST_MAIN(TestFontSizes)
#include "tst_fontsizes.moc"
