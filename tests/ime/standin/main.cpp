// A window with one QLineEdit (objectName "txtTitle", focused at start).
// Every change of its committed text is written, UTF-8, to the file named by
// the first argument (rewritten whole each time), so a driver can poll it.
// Text still being composed by an input method is not part of text() and so
// never reaches the file. The button "登録(&A)" (Alt+A) prints
// "registered: TEXT" and closes the window.
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

static void writeText(const QString& path, const QString& text) {
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return;
  f.write(text.toUtf8());
  f.commit();
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: ime_standin OUTPUT-FILE\n");
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  writeText(out, QString());

  QWidget w;
  w.setWindowTitle(QStringLiteral("IME stand-in 入力テスト"));
  auto* layout = new QVBoxLayout(&w);
  auto* edit = new QLineEdit(&w);
  edit->setObjectName(QStringLiteral("txtTitle"));
  layout->addWidget(edit);
  auto* add = new QPushButton(QStringLiteral("登録(&A)"), &w);
  add->setAutoDefault(false);
  layout->addWidget(add);
  w.resize(360, 110);

  QObject::connect(edit, &QLineEdit::textChanged, edit, [out](const QString& t) { writeText(out, t); });
  QObject::connect(edit, &QLineEdit::returnPressed, edit, [edit] {
    std::printf("returnPressed: %s\n", edit->text().toUtf8().constData());
    std::fflush(stdout);
  });

  QObject::connect(add, &QPushButton::clicked, &w, [edit, &w] {
    std::printf("registered: %s\n", edit->text().toUtf8().constData());
    std::fflush(stdout);
    w.close();
  });

  w.show();
  edit->setFocus();
  return app.exec();
}
