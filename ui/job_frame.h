// TJobFrame: what the backup and restore wizards share. Each asks for an archive file through
// the file dialog, then runs one job thread while its progress bar animates; when the job
// reports back, the second button turns into "Finish" and any failure or skipped file is shown.
// UI thread only.
#pragma once

#include <QLineEdit>

#include "jobs/job_types.h"
#include "ui/frame.h"
#include "ui/progress_bar.h"

namespace jobs {
class TJobThread;
}

namespace ui {

class TJobFrame : public TFrame {
  Q_OBJECT
 public:
  using TFrame::TFrame;

 protected:
  // Runs the archive file dialog, starting from the last choice, and shows the choice in edit.
  void BrowseForArchive(QLineEdit* edit, const QString& title, bool save);
  // The job page's box titled title at left, 143 with its progress bar "DProgressBar1".
  TDProgressBar* MakeProgressBox(QWidget* page, const QString& title, int left);
  // Takes an unstarted, self-deleting job thread and starts it; what ("backup", "restore")
  // names the job in messages. FSecondButton and progress must be set.
  void RunJob(jobs::TJobThread* thread, TDProgressBar* progress, const QString& what);

  QPushButton* FSecondButton = nullptr;

 private:
  void JobDone(const jobs::TJobResult& result);

  QString FDialogFileName = QStringLiteral("BackupFile.swk");
  TDProgressBar* FJobProgress = nullptr;
  QString FJobName;
};

}  // namespace ui
