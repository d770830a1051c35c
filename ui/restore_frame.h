// TRestoreFrame: the two-page restore wizard. Page 0 asks for the backup file; page 1 runs a
// TRestoreThread and animates until the job reports back. UI thread only.
#pragma once

#include <QLineEdit>
#include <QStackedWidget>

#include "jobs/job_types.h"
#include "ui/frame.h"
#include "ui/progress_bar.h"

namespace ui {

class TRestoreFrame : public TFrame {
  Q_OBJECT
 public:
  explicit TRestoreFrame(TMainForm& form);
  void InitButtons(QPushButton* first, QPushButton* second, QPushButton* third) override;

  void Button1Click();
  void Button2Click();
  void Button3Click();
  void btnBrowseClick();

  QStackedWidget* PageContainer = nullptr;
  QLineEdit* TntEdit1 = nullptr;
  QPushButton* btnBrowse = nullptr;
  TDProgressBar* DProgressBar1 = nullptr;

 private:
  void StartJob();
  void JobDone(const jobs::TJobResult& result);

  QPushButton* FSecondButton = nullptr;
  QString FDialogFileName = QStringLiteral("BackupFile.swk");
};

}  // namespace ui
