// The floor for the start-up benchmark: a bare Qt Widgets window the size of
// Kirimo's main window, with one list holding one row.
#include <QApplication>
#include <QListWidget>
#include <QWidget>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("KIRIMO"));
  window.setFixedSize(218, 245);
  auto* list = new QListWidget(&window);
  list->setGeometry(8, 8, 201, 220);
  list->addItem(QStringLiteral("新規追加"));
  window.show();
  return app.exec();
}
