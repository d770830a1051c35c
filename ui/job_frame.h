// TJobFrame: what the backup and restore wizards share. Each asks for an archive file through
// the file dialog (starting in the home folder), then runs one job thread while its progress
// bar animates and the whole job's progress is shown under it, redrawn ten times a second
// from the job's latest snapshot. "Cancel" while the job runs asks for confirmation and then
// stops the job through its cancel flag. When the job reports back, the second button turns
// into "Finish" and the page shows the result: how it ended, the figures, and every item not
// handled in one list; after a failed or cancelled job "Back" returns to the page where the
// choices were made, with the choices kept. UI thread only.
#pragma once

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include "jobs/job_types.h"
#include "ui/frame.h"
#include "ui/job_status.h"
#include "ui/progress_bar.h"

namespace jobs {
class TJobThread;
}

namespace ui {

class TJobFrame : public TFrame {
  Q_OBJECT
 public:
  using TFrame::TFrame;

  // True while this frame's job has not reported back.
  bool JobRunning() const { return FThread != nullptr; }
  // Asks whether to stop the running job; on Yes stops it and returns true. True at once when
  // no job runs. quiet: the window is closing, nothing more is shown when the job ends.
  bool ConfirmCancel(bool quiet = false);
  // The progress and result display under the bar.
  TJobStatus* Status() const { return FStatus; }

 protected:
  // Runs the archive file dialog, starting from the last choice, and shows the choice in edit.
  void BrowseForArchive(QLineEdit* edit, const QString& title, bool save);
  // The job page's box titled title at left, 143 with its progress bar "DProgressBar1", and
  // the progress and result display under it.
  TDProgressBar* MakeProgressBox(QWidget* page, const QString& title, int left);
  // Where the job's result says the files are: the archive (backup) or their folders.
  virtual QStringList ResultPlace(const jobs::TJobResult& result) const = 0;
  // The backup file the job reads or writes, as shown: a failure's message that does not
  // name it gets it in front (as the command line does).
  virtual QString ArchiveShown() const = 0;
  // What the job did, item by item, for the result page's listing; none by default.
  virtual QStringList ResultListing(const jobs::TJobResult&) const { return {}; }
  // Called once the result is shown (an action button to offer, say); nothing by default.
  virtual void ResultShown(const jobs::TJobResult&) {}
  // Takes an unstarted, self-deleting job thread and starts it; what ("backup", "restore")
  // names the job in messages. FFirstButton, FSecondButton and progress must be set.
  void RunJob(jobs::TJobThread* thread, TDProgressBar* progress, const QString& what);
  // The third button: while the job runs, the cancel question; otherwise the start page.
  void CancelOrLeave();
  // Makes the choices page current again and sets up the buttons for it.
  virtual void ReturnToChoices() = 0;
  // The pages and the job's status grow with the frame.
  void resizeEvent(QResizeEvent* event) override;

  QPushButton* FFirstButton = nullptr;
  QPushButton* FSecondButton = nullptr;
  QLabel* FJobStatus = nullptr;  // the job page's explanation; says how the job ended

 private:
  void JobDone(const jobs::TJobResult& result);
  void SetStatus(const QString& text);
  void ShowLatestProgress();
  void ShowResult(const jobs::TJobResult& result);

  int FStatusLeft = 0;      // where the status panel starts on the job page
  QString FDialogFileName;  // the file dialog's last name; BackupFile.swk in the home folder
  TJobStatus* FStatus = nullptr;
  QTimer FProgressTimer;
  QElapsedTimer FElapsed;
  TDProgressBar* FJobProgress = nullptr;
  QString FJobName;
  QString FWaitText;  // FJobStatus's text while the job runs
  QPointer<jobs::TJobThread> FThread;
  bool FQuiet = false;
  bool FEndedCompleted = false;   // how the last job ended
  QLabel* FJobHeading = nullptr;  // the job page's heading; says how the job ended
  QString FWaitHeading;           // its text while the job runs
};

// The file dialog's first choice: BackupFile.swk in the user's home folder.
QString DefaultArchivePath();

}  // namespace ui
