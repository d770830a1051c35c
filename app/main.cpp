// stashwick: the desktop program. Starts the application, installs the engine's prompts as Qt
// dialogs and shows the main window.
#include <QApplication>
#include <QThread>

#include "jobs/settings.h"
#include "jobs/threads/job_threads.h"
#include "ui/gui_prompts.h"
#include "ui/look.h"
#include "ui/main_form.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Stashwick"));
  QApplication::setDesktopFileName(QStringLiteral("stashwick"));
  ui::ApplyApplicationLook();

  auto prompts = std::make_shared<ui::TGuiPrompts>();
  platform::SetPrompts(prompts);

  ui::TMainForm form(std::make_shared<ui::TQtDialogs>(), jobs::LoadSettings());
  form.show();
  const int status = QApplication::exec();
  // A job still writing an archive is let finish rather than cut off half-written; it may
  // still need the UI thread for its completion call.
  while (jobs::TJobThread::RunningCount() > 0) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(20);
  }
  platform::SetPrompts(nullptr);
  return status;
}
