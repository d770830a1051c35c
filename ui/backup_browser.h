// TBackupBrowser: a look inside a backup without restoring it: the contents browser's tree,
// and for the file at the cursor "Restore" (to its original place or to a chosen folder) and
// "Open" (restored into the window's private folder, then handed to the desktop's default
// program). For a backup set it shows one state, restores from that state, and offers
// "Versions..." of the file at the cursor, any of which can be restored. Each runs the restore job for that one item on a worker thread; one at a time.
// UI thread only.
#pragma once

#include <QAction>
#include <QPointer>
#include <QPushButton>
#include <optional>
#include <string>

#include "jobs/job_types.h"
#include "ui/contents_dialog.h"
#include "ui/versions_dialog.h"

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
  // The versions of the file at the cursor (a set's state only), in a window of their own
  // (VersionsDialog() while it is open).
  void ShowVersions();
  // The version of the file at the cursor that run describes, as RestoreCurrent does.
  void RestoreVersion(const std::u16string& file, uint32_t run, bool toFolder);
  TVersionsDialog* VersionsDialog() const { return FVersions; }
  bool Busy() const { return !FJob.isNull(); }
  // Closing waits while a restore started here runs, so its outcome is always shown.
  void done(int result) override;
  // The request of the last restore started here (for tests).
  const jobs::TRestoreRequest& LastRequest() const { return FLastRequest; }

  QPushButton* RestoreButton = nullptr;
  QAction* ToOriginal = nullptr;
  QAction* ToFolder = nullptr;
  QPushButton* OpenButton = nullptr;
  QPushButton* VersionsButton = nullptr;  // shown for a set's state only

 signals:
  // A restore started here has reported back and its outcome has been shown or opened.
  void JobHandled();

 private:
  void UpdateButtons();
  // at: the set's state to restore from (nullopt for a plain backup).
  void RestoreFile(const std::u16string& file, bool toFolder, std::optional<std::string> at);
  void Start(const jobs::TRestoreRequest& request, bool open, const QString& what,
             std::optional<std::string> at);
  void Done(const jobs::TJobResult& result, bool open, const QString& name);

  TMainForm& FForm;
  QPointer<jobs::TJobThread> FJob;
  jobs::TRestoreRequest FLastRequest;  // without its password
  std::u16string FPasswordArchive;     // the archive FPassword was settled for
  std::string FPassword;
  QPointer<TVersionsDialog> FVersions;
};

}  // namespace ui
