// TBackupFrame: the five-page backup wizard. It collects the folder list, the predefined
// folders and what to leave out, the size mode and a password, and the destination, then runs a
// TBackupThread and animates until the job reports back. After a failed or cancelled job "Back"
// returns to the destination page with every choice kept. UI thread only.
#pragma once

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QStackedWidget>

#include "jobs/job_types.h"
#include "ui/job_frame.h"
#include "ui/leave_out_box.h"
#include "ui/password_box.h"
#include "ui/progress_bar.h"
#include "ui/schedule_box.h"

namespace ui {

class TBackupFrame : public TJobFrame {
  Q_OBJECT
 public:
  explicit TBackupFrame(TMainForm& form);
  void InitButtons(QPushButton* first, QPushButton* second, QPushButton* third) override;

  void Button1Click();
  void Button2Click();
  void Button3Click();
  void TntButton1Click();
  void TntButton2Click();
  void btnBrowseClick();

  // The request the last job was started with, its password left out (for tests and the
  // notes).
  const jobs::TBackupRequest& LastRequest() const { return FLastRequest; }

  QStackedWidget* PageContainer = nullptr;
  QListWidget* TntListBox1 = nullptr;
  QPushButton* TntButton1 = nullptr;
  QPushButton* TntButton2 = nullptr;
  QListWidget* CheckListBox1 = nullptr;
  QRadioButton* SizeFast = nullptr;     // RadioGroup1 item 0
  QRadioButton* SizeSmall = nullptr;    // RadioGroup1 item 1
  TLeaveOutBox* LeaveOut = nullptr;     // below the predefined folders
  TPasswordBox* PasswordBox = nullptr;  // below the size mode
  // "Keep earlier versions": the backup adds a run to a set instead of replacing the file.
  // Ticked for a destination that is a set already; otherwise as last time, until the user
  // ticks or clears it.
  QCheckBox* KeepVersions = nullptr;
  QLineEdit* TntEdit1 = nullptr;
  QPushButton* btnBrowse = nullptr;
  TDProgressBar* DProgressBar1 = nullptr;
  TScheduleBox* Schedule = nullptr;  // below the destination

 private:
  void StartJob();
  void ReturnToChoices() override;
  QStringList ResultPlace(const jobs::TJobResult& result) const override;
  QString ArchiveShown() const override;
  // The destination as a file path: a folder gets BackupFile.swk appended (and shown); empty
  // when it cannot be used, after telling the user why.
  QString DestinationFile();

  // Sets "Keep earlier versions" for the destination typed, unless the user chose it.
  void SuggestKeepVersions();
  // A plain backup over an existing set: asks first; false when the user says no.
  bool ConfirmReplacingSet();

  // Folders in the list, or usual folders ticked.
  bool AnythingToBackUp() const;
  // Saves this backup as a scheduled job when the schedule box is ticked; what became of it,
  // for the result page (empty when nothing was asked).
  QString ScheduleThisBackup(const jobs::TSettings& leaveOut) const;

  jobs::TBackupRequest FLastRequest;  // without its password
  bool FLastEncrypted = false;
  QLabel* FEmptyList = nullptr;        // page 0: why the list may stay empty
  QLabel* FNothingToBackUp = nullptr;  // page 1: why Next does not go on
  QLabel* FNoDestination = nullptr;    // page 3: why Next does not go on
  int FHandPickedCount = 0;            // folders in the list before the predefined ones were added
  QString FScheduleNote;               // the result page's line on the schedule
  bool FKeepVersionsChosen = false;    // the user ticked or cleared "Keep earlier versions"
};

// The folder a predefined item (0-5) stands for on this desktop, or an empty string when
// there is no such folder here.
QString PredefinedFolder(int index);

}  // namespace ui
