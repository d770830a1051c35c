#include "ui/job_frame.h"

#include <QGroupBox>

#include "jobs/threads/job_threads.h"
#include "ui/dialogs.h"
#include "ui/main_form.h"

namespace ui {

void TJobFrame::BrowseForArchive(QLineEdit* edit, const QString& title, bool save) {
  TFileDialogSettings settings;
  settings.Title = title;
  settings.DefaultSuffix = QStringLiteral("swk");
  settings.Filter = QStringLiteral("Stashwick File (*.swk)");
  settings.Save = save;
  FDialogFileName = FForm.Dialogs().RunFileDialog(this, settings, FDialogFileName);
  edit->setText(FDialogFileName);
}

TDProgressBar* TJobFrame::MakeProgressBox(QWidget* page, const QString& title, int left) {
  auto* bar = new TDProgressBar(MakeBox(page, title, left, 143, 465, 57));
  bar->setObjectName(QStringLiteral("DProgressBar1"));
  bar->setGeometry(17, 24, 430, 17);
  return bar;
}

void TJobFrame::RunJob(jobs::TJobThread* thread, TDProgressBar* progress, const QString& what) {
  FJobProgress = progress;
  FJobName = what;
  FSecondButton->setEnabled(false);
  FJobProgress->SetAnimated(true);
  connect(thread, &jobs::TJobThread::JobDone, this, &TJobFrame::JobDone);
  FForm.WatchJob(thread, this, what);
  thread->start();
}

void TJobFrame::JobDone(const jobs::TJobResult& result) {
  // A wizard the user has left owns no button any more; the window reports instead.
  if (FForm.CurrentFrame() != this) return;
  FSecondButton->setText(QStringLiteral("Finish"));
  FSecondButton->setEnabled(true);
  FJobProgress->SetAnimated(false);
  if (!result.Completed || !result.Skipped.empty()) {
    FForm.Dialogs().ShowMessage(this, FForm.windowTitle(), DescribeJob(FJobName, result));
  }
}

}  // namespace ui
