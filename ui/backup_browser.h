// TBackupBrowser: a look inside a backup without restoring it: the contents browser's tree,
// and for the file at the cursor "Restore" (to its original place or to a chosen folder) and
// "Open" (restored into the window's private folder, then handed to the desktop's default
// program). Each runs the restore job for that one item on a worker thread; one at a time.
// UI thread only.
#pragma once

#include <QAction>
#include <QPointer>
#include <QPushButton>

#include "jobs/job_types.h"
#include "ui/contents_dialog.h"

namespace jobs {
class TJobThread;
}

namespace ui {

class TMainForm;

class TBackupBrowser : public TContentsDialog {
  Q_OBJECT
 public:
  TBackupBrowser(TMainForm& form, QWidget* parent);

  // The file at the cursor back to the path it came from (asking first when a file is
  // there), or below a folder the user picks.
  void RestoreCurrent(bool toFolder);
  // The file at the cursor restored into the private folder and opened from there.
  void OpenCurrent();
  bool Busy() const { return !FJob.isNull(); }
  // Closing waits while a restore started here runs, so its outcome is always shown.
  void done(int result) override;
  // The request of the last restore started here (for tests).
  const jobs::TRestoreRequest& LastRequest() const { return FLastRequest; }

  QPushButton* RestoreButton = nullptr;
  QAction* ToOriginal = nullptr;
  QAction* ToFolder = nullptr;
  QPushButton* OpenButton = nullptr;

 signals:
  // A restore started here has reported back and its outcome has been shown or opened.
  void JobHandled();

 private:
  void UpdateButtons();
  void Start(const jobs::TRestoreRequest& request, bool open, const QString& what);
  void Done(const jobs::TJobResult& result, bool open, const QString& name);

  TMainForm& FForm;
  QPointer<jobs::TJobThread> FJob;
  jobs::TRestoreRequest FLastRequest;  // without its password
  std::u16string FPasswordArchive;     // the archive FPassword was settled for
  std::string FPassword;
};

}  // namespace ui
