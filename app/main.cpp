// Kirimo: a small to-do list with due-date reminders. The process is the main window:
// it starts by loading it and ends when it closes.

#include "form1.h"
#include "messages.h"
#include "settings.h"
#include "todo.h"

#include <QApplication>

int main(int argc, char* argv[]) {
  // In a Wayland session with XWayland, go through XWayland: only there can the program
  // put its windows back where they were and keep the main window on top. A session
  // without XWayland falls back to Wayland itself. An explicit choice is left alone.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      !qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "xcb;wayland");
  QApplication app(argc, argv);
  QApplication::setApplicationName(kirimo::kAppTitle);

  kirimo::Form1 form1(kirimo::TheTodoTable(), kirimo::kTodoFileName, kirimo::TheIniData(), kirimo::kIniFileName);
  form1.Load();
  form1.show();
  return app.exec();
}
