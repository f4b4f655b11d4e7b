// Kirimo: a small to-do list with due-date reminders. The process is the main window:
// it starts by loading it and ends when it closes.

#include "cp932.h"
#include "form1.h"
#include "messages.h"
#include "settings.h"
#include "shutdownsignals.h"
#include "singleinstance.h"
#include "todo.h"

#include <QApplication>
#include <QDir>

int main(int argc, char* argv[]) {
  // In a Wayland session with XWayland, go through XWayland: only there can the program
  // put its windows back where they were and keep the main window on top. A session
  // without XWayland falls back to Wayland itself. An explicit choice is left alone.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      !qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "xcb;wayland");
  QApplication app(argc, argv);
  QApplication::setApplicationName(kirimo::kAppTitle);

  // One program per folder: a second start brings the first one's window to the front.
  kirimo::SingleInstance folderGuard(QDir::currentPath());
  if (!folderGuard.Claim()) {
    if (!folderGuard.AskOtherToShow()) kirimo::ShowMessage(nullptr, folderGuard.AlreadyOpenText());
    return 0;
  }

  // Without a code page 932 converter no heading can be shown, and a changed one is not
  // saved (the file keeps what it had): said once, at start.
  if (!kirimo::Cp932().isValid())
    kirimo::ShowMessage(nullptr,
                        QStringLiteral("このシステムにはコードページ 932（シフト JIS）の変換機能がありません。\n"
                                       "見出しと内容は表示されず、変更しても保存されません。"),
                        QMessageBox::Warning);

  kirimo::Form1 form1(kirimo::TheTodoTable(), kirimo::kTodoFileName, kirimo::TheIniData(), kirimo::kIniFileName);
  folderGuard.OnShowRequest([&form1] { kirimo::BringToFront(&form1); });
  // SIGTERM, SIGINT and SIGHUP close the window the normal way, which saves both files.
  kirimo::ShutdownSignals shutdownSignals([&form1] { form1.close(); });
  form1.Load();
  if (kirimo::ShutdownSignals::Requested()) {  // a signal during the start-up
    form1.Unload();
    return 0;
  }
  form1.show();
  return app.exec();
}
