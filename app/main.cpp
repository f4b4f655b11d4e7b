// Kirimo: a small to-do list with due-date reminders. The process is the main window:
// it starts by loading it and ends when it closes.

#include "form1.h"
#include "messages.h"
#include "todo.h"

#include <QApplication>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(kirimo::kAppTitle);

  kirimo::Form1 form1(kirimo::TheTodoTable());
  form1.Load();
  form1.show();
  return app.exec();
}
