// TRestoreFrame: the two-page restore wizard. Page 0 asks for the backup file and how to
// restore it: to the original locations or below another folder, whether files newer on
// disk than in the backup are replaced, and which files (all, or those chosen in the contents
// browser); "Look inside..." only browses the backup. A backup set then shows its restore
// points (page 2), the latest chosen; the state chosen there is what the restore, the
// choice of files and the look inside read. Page 1 runs a TRestoreThread and
// animates until the job reports back, then lists what was restored, kept and not handled.
// After a failed or cancelled job "Back" returns to page 0 with every choice kept.
// UI thread only.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <optional>
#include <string>
#include <vector>

#include "jobs/history/set_reader.h"
#include "jobs/job_types.h"
#include "ui/backup_browser.h"
#include "ui/contents_dialog.h"
#include "ui/job_frame.h"
#include "ui/progress_bar.h"

namespace ui {

class TRestoreFrame : public TJobFrame {
  Q_OBJECT
 public:
  explicit TRestoreFrame(TMainForm& form);
  void InitButtons(QPushButton* first, QPushButton* second, QPushButton* third) override;

  void Button1Click();
  void Button2Click();
  void Button3Click();
  void btnBrowseClick();
  void FolderBrowseClick();
  // Opens the contents browser to choose files (ContentsDialog() while it is open).
  void ChooseFilesClick();
  // Opens the backup only to look inside it (Browser() while it is open).
  void LookInsideClick();

  // The request the last job was started with.
  const jobs::TRestoreRequest& LastRequest() const { return FLastRequest; }
  // The stored names chosen in the browser; empty: all files.
  const std::vector<std::u16string>& ChosenItems() const { return FChosen; }
  TContentsDialog* ContentsDialog() const { return FContents; }
  TBackupBrowser* Browser() const { return FBrowser; }

  QStackedWidget* PageContainer = nullptr;
  QLineEdit* TntEdit1 = nullptr;
  QPushButton* btnBrowse = nullptr;
  QRadioButton* ToOriginal = nullptr;  // "The original locations"
  QRadioButton* ToFolder = nullptr;    // "This folder:"
  QLineEdit* FolderEdit = nullptr;
  QPushButton* FolderBrowse = nullptr;
  QCheckBox* ReplaceNewer = nullptr;   // "Replace files that are newer than the backup"
  QPushButton* ChooseFiles = nullptr;  // "Choose files..."
  QLabel* ChosenLabel = nullptr;       // "All files" / "N files chosen"
  QPushButton* LookInside = nullptr;   // "Look inside..."
  TDProgressBar* DProgressBar1 = nullptr;
  QTreeWidget* RestorePoints = nullptr;    // page 2: a set's runs
  QPushButton* PointLookInside = nullptr;  // page 2: "Look inside..." the chosen state

  // The run chosen among the restore points; 0 before a set's points are shown (its latest).
  uint32_t ChosenPoint() const;

 private:
  void StartJob(const std::u16string& destination);
  void ReturnToChoices() override;
  QStringList ResultPlace(const jobs::TJobResult& result) const override;
  QString ArchiveShown() const override;
  QStringList ResultListing(const jobs::TJobResult& result) const override;
  void ResultShown(const jobs::TJobResult& result) override;
  // "Undo this restore": asks, then puts back what the last restore replaced (force: also
  // the files changed since, which are kept in the holding folder) and shows the outcome.
  void UndoClick(bool force);
  // The folder to restore below (engine form), asking to make it when missing; nullopt when
  // the user must fix the choice first (after being told why).
  std::optional<std::u16string> DestinationRoot();
  void ShowChosen();
  // For a backup set: settles its password and reads it once per file name; false when the
  // file is no set or the user cancelled (cancelled says which).
  bool ReadAsSet(bool& cancelled);
  // Fills page 2 from the set read; false when no run can be restored (after saying why).
  bool ShowRestorePoints();

  jobs::TRestoreRequest FLastRequest;
  std::u16string FHoldingFolder;  // where the last restore put what it replaced
  std::vector<std::u16string> FChosen;
  int32_t FChosenFiles = 0;
  QPointer<TContentsDialog> FContents;
  QPointer<TBackupBrowser> FBrowser;
  // The set the file name is, once read: its file name, password and contents.
  QString FSetFile;
  std::string FSetPassword;
  std::optional<jobs::history::TSetContents> FSet;
  std::u16string FDestination;  // chosen on page 0, used when page 2 starts the job
  QLabel* FPointsNote = nullptr;  // page 2: the set's archives that cannot be read
  uint32_t FRestoredRun = 0;    // the set's run the last job restored; 0 for a plain backup
};

}  // namespace ui
