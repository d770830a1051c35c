/*
 * Runs one backup or restore job from its page and follows it to the result. RunJob connects and
 * starts the thread, a timer fetches progress snapshots for the status panel, and JobDone stops
 * the timer, sets the buttons and shows the result. FThread tells whether a job is running;
 * JobDone clears it, and this can happen while ConfirmCancel has its question open. A derived
 * frame must set its buttons and FJobStatus and call MakeProgressBox before RunJob.
 */
#include "ui/job_frame.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QResizeEvent>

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
  // One bar tells the progress: the status panel's, which shows real figures. The sweeping
  // bar is kept for the frames' sake but never drawn.
  auto* bar = new TDProgressBar(page);
  bar->setObjectName(QStringLiteral("DProgressBar1"));
  bar->hide();
  // The heading is looked up by the name MakeHeading gives it, so the heading must be made first;
  // without one, JobDone leaves the heading out.
  FJobHeading = page->findChild<QLabel*>(QStringLiteral("Heading"));
  FStatus = new TJobStatus(page);
  FStatus->setAccessibleName(title.trimmed());
  FStatusLeft = left;
  FStatus->setGeometry(left, 150, width() - left - 25, height() - 150 - 6);
  FStatus->hide();
  connect(FStatus, &TJobStatus::SaveRequested, this, [this](const QString& text) {
    TFileDialogSettings settings;
    settings.Title = QStringLiteral("Save the list as a text file");
    settings.DefaultSuffix = QStringLiteral("txt");
    settings.Filter = QStringLiteral("Text file (*.txt)");
    settings.Save = true;
    const QString name = FForm.Dialogs().RunFileDialog(
        this, settings, QDir::home().filePath(QStringLiteral("stashwick-%1.txt").arg(FJobName)));
    if (name.isEmpty()) return;
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(text.toUtf8()) != text.toUtf8().size() || !file.flush()) {
      FForm.Dialogs().ShowMessage(this, FForm.windowTitle(),
                                  QStringLiteral("The list could not be saved to \"%1\": %2")
                                      .arg(name, file.errorString()));
    }
  });
  return bar;
}

// A resize can come before MakeProgressBox has made the panel, hence the check of FStatus. The
// margins must match those used there: 150 above, 25 at the right, 6 below.
void TJobFrame::resizeEvent(QResizeEvent* event) {
  TFrame::resizeEvent(event);
  if (auto* pages =
          findChild<QWidget*>(QStringLiteral("PageContainer"), Qt::FindDirectChildrenOnly))
    pages->resize(size());
  if (FStatus)
    FStatus->setGeometry(FStatusLeft, 150, width() - FStatusLeft - 25, height() - 150 - 6);
}

// Redraws only when the thread hands over a snapshot. JobDone also calls it once for the last
// figures, which is why it does so before it clears FThread.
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
  // Taken on the first run only: after a failed or cancelled job the label holds that job's
  // ending, and a second run has to show the waiting text again.
  if (FWaitText.isEmpty()) FWaitText = FJobStatus->text();
  SetStatus(FWaitText);
  FFirstButton->setEnabled(false);
  FSecondButton->setEnabled(false);
  FStatus->Reset();
  FStatus->show();
  FElapsed.start();
  FProgressTimer.setInterval(100);  // at most ten redraws a second, however fast the job goes
  // RunJob can be called again after a failed job. The unique connection keeps each retry from
  // adding another redraw per tick.
  connect(&FProgressTimer, &QTimer::timeout, this, &TJobFrame::ShowLatestProgress,
          Qt::UniqueConnection);
  FProgressTimer.start();
  // Connected before start, so that even a job that ends at once is reported.
  connect(thread, &jobs::TJobThread::JobDone, this, &TJobFrame::JobDone);
  FForm.WatchJob(thread, this, what);
  thread->start();
}

// Returns false only when the user declines. The job is held during the question, but it may
// already be past the point where it can be held, so the code afterwards asks again whether it is
// still running.
bool TJobFrame::ConfirmCancel(bool quiet) {
  if (!FThread) return true;
  const QString text =
      FJobName == QStringLiteral("backup")
          ? QStringLiteral("Stop the backup? The previous backup file stays as it was.")
          : QStringLiteral(
                "Stop the restore? Files restored so far stay restored; the others "
                "are left as they were.");
  // The job waits while the question is open, so what it says stays true.
  const QPointer<jobs::TJobThread> thread = FThread;
  // The question runs its own event loop, in which the job can end and its thread object be
  // deleted; the QPointer then turns null and the calls after the question are skipped.
  thread->Pause();
  const bool stop = FForm.Dialogs().Confirm(this, FForm.windowTitle(), text);
  if (thread) {
    // Cancel comes before Resume so that the job finds the flag already set when it goes on.
    if (stop) thread->Cancel();
    thread->Resume();
  }
  if (!stop) return false;
  // FThread is null here if JobDone ran during the question; FEndedCompleted then tells how that
  // job ended.
  if (FThread) {
    SetStatus(QStringLiteral("Stopping the %1...").arg(FJobName));
  } else if (FEndedCompleted && !quiet) {
    // It reached its end before it could be held (its last steps report no progress).
    FForm.Dialogs().ShowMessage(
        this, FForm.windowTitle(),
        QStringLiteral("The %1 had already finished and could not be stopped.").arg(FJobName));
  }
  // Once set, the flag stays set, so a later call without quiet cannot bring the result page back.
  FQuiet = FQuiet || quiet;
  return true;
}

// After a confirmed cancel the frame stays in view, since the job still has to stop and report;
// JobDone then shows the result.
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

// The running state and the ending are recorded before the early return, so JobRunning and
// ConfirmCancel are right even for a frame that is no longer in view. Only after that are buttons
// and texts touched.
void TJobFrame::JobDone(const jobs::TJobResult& result) {
  ShowLatestProgress();
  FProgressTimer.stop();
  FThread = nullptr;
  FEndedCompleted = result.Completed;
  // A wizard the user has left owns no button any more; the window reports instead.
  if (FForm.CurrentFrame() != this || FQuiet) return;
  FSecondButton->setText(QStringLiteral("Finish"));
  FSecondButton->setEnabled(true);
  // Nothing is left to cancel: Finish is the way out.
  FForm.Button3()->setEnabled(false);
  FJobProgress->SetAnimated(false);
  SetStatus(result.Completed   ? QStringLiteral("The %1 job is done.").arg(FJobName)
            : result.Cancelled ? QStringLiteral("The %1 was cancelled.").arg(FJobName)
                               : QStringLiteral("The %1 did not finish.").arg(FJobName));
  if (FJobHeading) {
    // Kept from the first ending only; on later ones it already holds the original heading. Going
    // back to the choices restores it.
    if (FWaitHeading.isEmpty()) FWaitHeading = FJobHeading->text();
    const QString job = FJobName.left(1).toUpper() + FJobName.mid(1);
    FJobHeading->setText(result.Completed   ? QStringLiteral("%1 done").arg(job)
                         : result.Cancelled ? QStringLiteral("%1 cancelled").arg(job)
                                            : QStringLiteral("%1 failed").arg(job));
    FJobHeading->adjustSize();
  }
  if (!result.Completed) {
    // The choices are still here: let the user change them and try again.
    SetClickHandler(FFirstButton, [this] {
      // The third button was disabled when the job ended, so it is enabled again before the
      // choices page takes over the buttons.
      FForm.Button3()->setEnabled(true);
      if (FJobHeading && !FWaitHeading.isEmpty()) {
        FJobHeading->setText(FWaitHeading);
        FJobHeading->adjustSize();
      }
      ReturnToChoices();
    });
    // After a completed job the first button stays disabled, as RunJob left it.
    FFirstButton->setEnabled(true);
  }
  ShowResult(result);
}

void TJobFrame::ShowResult(const jobs::TJobResult& result) {
  using TOutcome = TJobStatus::TOutcome;
  const QString job = FJobName.left(1).toUpper() + FJobName.mid(1);
  TOutcome outcome;
  QString headline;
  // Completed is tested first, so skipped items turn a finished job into one with problems. A
  // backup with three of them reads "Backup done, with problems: 3 item(s) were not handled."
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
    for (const auto& note : result.Notes) lines << Text(note);
  } else {
    const QString message = Text(result.FatalMessage);
    const QString archive = ArchiveShown();
    // A cancelled job's message stays bare, and so does a message when the frame has no archive to
    // show; otherwise the result reads "archive: message".
    lines << (result.Cancelled || archive.isEmpty() || message.contains(archive)
                  ? message
                  : QStringLiteral("%1: %2").arg(archive, message));
    lines << QStringLiteral("Stopped after %1.").arg(took);
  }
  QStringList problems;
  // Skipped items are listed for every outcome, also when the job failed or was cancelled partway.
  for (const auto& s : result.Skipped) problems << Text(s);
  FStatus->ShowResult(outcome, headline, lines, problems, ResultListing(result));
  // Must follow ShowResult: the panel shows an action button only once a result is on it.
  ResultShown(result);
}

QString DefaultArchivePath() {
  return QDir::home().filePath(QStringLiteral("BackupFile.swk"));
}

}  // namespace ui
