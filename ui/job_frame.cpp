#include "ui/job_frame.h"

#include <QGroupBox>

#include "jobs/threads/job_threads.h"
#include "ui/dialogs.h"
#include "ui/main_form.h"

namespace ui {

namespace {

QString Text(const std::u16string& s) {
  return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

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
  FThread = thread;
  if (FWaitText.isEmpty()) FWaitText = FJobStatus->text();
  SetStatus(FWaitText);
  FFirstButton->setEnabled(false);
  FSecondButton->setEnabled(false);
  FJobProgress->SetAnimated(true);
  connect(thread, &jobs::TJobThread::JobDone, this, &TJobFrame::JobDone);
  FForm.WatchJob(thread, this, what);
  thread->start();
}

bool TJobFrame::ConfirmCancel(bool quiet) {
  if (!FThread) return true;
  const QString text =
      FJobName == QStringLiteral("backup")
          ? QStringLiteral("Stop the backup? The previous backup file stays as it was.")
          : QStringLiteral(
                "Stop the restore? Files restored so far stay restored; the others "
                "are left as they were.");
  if (!FForm.Dialogs().Confirm(this, FForm.windowTitle(), text)) return false;
  // The answer may come after the job has ended on its own.
  if (FThread) {
    FThread->Cancel();
    SetStatus(QStringLiteral("Stopping the %1...").arg(FJobName));
  }
  FQuiet = FQuiet || quiet;
  return true;
}

void TJobFrame::CancelOrLeave() {
  if (JobRunning()) {
    ConfirmCancel();
    return;
  }
  FForm.SwitchFrame(kPageStart);
}

void TJobFrame::SetStatus(const QString& text) {
  FJobStatus->setText(text);
  FJobStatus->adjustSize();
}

void TJobFrame::JobDone(const jobs::TJobResult& result) {
  FThread = nullptr;
  // A wizard the user has left owns no button any more; the window reports instead.
  if (FForm.CurrentFrame() != this || FQuiet) return;
  FSecondButton->setText(QStringLiteral("Finish"));
  FSecondButton->setEnabled(true);
  FJobProgress->SetAnimated(false);
  SetStatus(result.Completed   ? QStringLiteral("The %1 job is done.").arg(FJobName)
            : result.Cancelled ? QStringLiteral("The %1 was cancelled.").arg(FJobName)
                               : QStringLiteral("The %1 did not finish.").arg(FJobName));
  if (!result.Completed) {
    // The choices are still here: let the user change them and try again.
    SetClickHandler(FFirstButton, [this] { ReturnToChoices(); });
    FFirstButton->setEnabled(true);
  }
  if (!result.Completed || !result.Skipped.empty()) {
    QStringList items;
    for (const auto& s : result.Skipped) items << Text(s);
    FForm.Dialogs().ShowReport(this, FForm.windowTitle(), DescribeJob(FJobName, result), items);
  }
}

}  // namespace ui
