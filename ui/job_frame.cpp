#include "ui/job_frame.h"

#include <QDir>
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
  if (FDialogFileName.isEmpty()) FDialogFileName = DefaultArchivePath();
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
  FStatus = new TJobStatus(page);
  FStatus->move(left, 210);
  FStatus->hide();
  return bar;
}

void TJobFrame::ShowLatestProgress() {
  jobs::TJobProgress progress;
  if (FThread && FThread->TakeProgress(progress)) {
    FStatus->ShowProgress(progress, static_cast<double>(FElapsed.elapsed()) / 1000.0);
  }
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
  FStatus->Reset();
  FStatus->show();
  FElapsed.start();
  FProgressTimer.setInterval(100);  // at most ten redraws a second, however fast the job goes
  connect(&FProgressTimer, &QTimer::timeout, this, &TJobFrame::ShowLatestProgress,
          Qt::UniqueConnection);
  FProgressTimer.start();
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
  ShowLatestProgress();
  FProgressTimer.stop();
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
  ShowResult(result);
}

void TJobFrame::ShowResult(const jobs::TJobResult& result) {
  using TOutcome = TJobStatus::TOutcome;
  const QString job = FJobName.left(1).toUpper() + FJobName.mid(1);
  TOutcome outcome;
  QString headline;
  if (result.Completed && result.Skipped.empty()) {
    outcome = TOutcome::Done;
    headline = QStringLiteral("%1 done.").arg(job);
  } else if (result.Completed) {
    outcome = TOutcome::DoneWithProblems;
    headline = QStringLiteral("%1 done, with problems: %2 item(s) were not handled.")
                   .arg(job)
                   .arg(result.Skipped.size());
  } else if (result.Cancelled) {
    outcome = TOutcome::Cancelled;
    headline = QStringLiteral("%1 cancelled.").arg(job);
  } else {
    outcome = TOutcome::Failed;
    headline = QStringLiteral("%1 failed.").arg(job);
  }
  QStringList lines;
  const QString took = DurationText(static_cast<double>(FElapsed.elapsed()) / 1000.0);
  if (result.Completed) {
    lines << QStringLiteral("%1 file(s), %2, in %3.")
                 .arg(result.FilesDone)
                 .arg(SizeText(result.BytesDone), took);
    lines << ResultPlace(result);
  } else {
    lines << Text(result.FatalMessage);
    lines << QStringLiteral("Stopped after %1.").arg(took);
  }
  QStringList problems;
  for (const auto& s : result.Skipped) problems << Text(s);
  FStatus->ShowResult(outcome, headline, lines, problems, ResultListing(result));
}

QString DefaultArchivePath() {
  return QDir::home().filePath(QStringLiteral("BackupFile.swk"));
}

}  // namespace ui
