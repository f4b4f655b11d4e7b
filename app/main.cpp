// Kirimo: a small to-do list with due-date reminders. The process is the main window:
// it starts by loading it and ends when it closes.

#include "clock.h"
#include "cp932.h"
#include "localization.h"
#include "mainwindow.h"
#include "messages.h"
#include "settings.h"
#include "shutdownsignals.h"
#include "singleinstance.h"
#include "todo.h"

#include <QApplication>
#include <QDir>
#include <cstdlib>

namespace {

// Seconds from a shutdown signal to the end of the process, however far the shutdown got.
constexpr int kShutdownDeadlineSeconds = 5;

kirimo::MainWindow*& LastWordWindow() {
  static kirimo::MainWindow* window = nullptr;
  return window;
}

void SaveOnExit() {
  if (kirimo::MainWindow* window = LastWordWindow()) window->Unload(kirimo::MainWindow::Telling::Deferred);
}

}  // namespace

int main(int argc, char* argv[]) {
  // Under Wayland, XWayland when there is one: only there can windows go back where they
  // were and stay on top. An explicit choice is left alone.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      !qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "xcb;wayland");
  // What the launcher gave this start, before Qt takes it out of the environment: a
  // second start hands it to the first, so that the first may come forward.
  const kirimo::Activation launchedWith = kirimo::Activation::OfThisStart();
  QApplication app(argc, argv);
  QApplication::setApplicationName(kirimo::kAppTitle);
  // The desktop entry's name, so a Wayland compositor matches the windows to it.
  QGuiApplication::setDesktopFileName(QStringLiteral(KIRIMO_DESKTOP_ID));
  // Qt's own texts (context menus, file errors) in Japanese like the rest of the program.
  kirimo::InstallQtTranslations();

  kirimo::SingleInstance folderGuard;
  if (!folderGuard.Claim()) {
    if (!folderGuard.AskOtherToShow(kirimo::SingleInstance::kRestOfTheStart, launchedWith))
      kirimo::ShowMessage(nullptr, folderGuard.AlreadyOpenText());
    return 0;
  }
  if (folderGuard.Unguarded()) kirimo::ShowMessage(nullptr, folderGuard.UnguardedText(), QMessageBox::Warning);

  // Without a code page 932 converter no heading can be shown, and a changed one is not
  // saved (the file keeps what it had): said once, at start.
  if (!kirimo::Cp932().isValid())
    kirimo::ShowMessage(nullptr,
                        QStringLiteral("このシステムにはコードページ 932（シフト JIS）の変換機能がありません。\n"
                                       "見出しと内容は表示されず、変更しても保存されません。"),
                        QMessageBox::Warning);

  // The files are named relative to the current folder, whatever its name's bytes.
  kirimo::TodoTable table;
  kirimo::IniData ini;
  kirimo::MainWindow window(table, ini, QStringLiteral("."), kirimo::SystemClock());
  // A slow disk, a network share or a synced folder never holds the window for a save.
  window.Document()->SaveInBackground(true);
  folderGuard.OnShowRequest([&window](const kirimo::Activation& by) { kirimo::BringToFront(&window, by); });
  // SIGTERM, SIGINT and SIGHUP save both files and end the program; what it would have
  // told is logged and left for the next start, and nothing waits for anyone.
  kirimo::ShutdownSignals shutdownSignals(
      [&window] {
        window.Unload(kirimo::MainWindow::Telling::Deferred);
        window.close();
      },
      kShutdownDeadlineSeconds);
  // A display that goes away (the X server ends) makes Qt end the process with exit(1):
  // the files are saved on the way out all the same.
  LastWordWindow() = &window;
  std::atexit(SaveOnExit);
  struct Forget {
    ~Forget() { LastWordWindow() = nullptr; }
  } forget;

  window.Load();
  if (kirimo::ShutdownSignals::Requested()) {  // a signal during the start-up
    window.Unload(kirimo::MainWindow::Telling::Deferred);
    return 0;
  }
  window.show();
  return app.exec();
}
