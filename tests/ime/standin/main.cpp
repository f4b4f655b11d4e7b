// A window with one QLineEdit (objectName "txtTitle", focused at start).
// Every change of its committed text is written, UTF-8, to the file named by
// the first argument (rewritten whole each time), so a driver can poll it.
// Text still being composed by an input method is not part of text() and so
// never reaches the file.
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QSaveFile>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

static void writeText(const QString &path, const QString &text)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write(text.toUtf8());
    f.commit();
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: ime_standin OUTPUT-FILE\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    writeText(out, QString());

    QWidget w;
    w.setWindowTitle(QStringLiteral("IME stand-in 入力テスト"));
    auto *layout = new QVBoxLayout(&w);
    auto *edit = new QLineEdit(&w);
    edit->setObjectName(QStringLiteral("txtTitle"));
    layout->addWidget(edit);
    w.resize(360, 80);

    QObject::connect(edit, &QLineEdit::textChanged, edit,
                     [out](const QString &t) { writeText(out, t); });
    QObject::connect(edit, &QLineEdit::returnPressed, edit, [edit] {
        std::printf("returnPressed: %s\n", edit->text().toUtf8().constData());
        std::fflush(stdout);
    });

    w.show();
    edit->setFocus();
    return app.exec();
}
