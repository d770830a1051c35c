// TRestoreFrame: the two-page restore wizard. Page 0 asks for the backup file; page 1 runs a
// TRestoreThread and animates until the job reports back. After a failed or cancelled job
// "Back" returns to page 0 with the file name kept. UI thread only.
#pragma once

#include <QLineEdit>
#include <QStackedWidget>

#include "jobs/job_types.h"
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

  QStackedWidget* PageContainer = nullptr;
  QLineEdit* TntEdit1 = nullptr;
  QPushButton* btnBrowse = nullptr;
  TDProgressBar* DProgressBar1 = nullptr;

 private:
  void StartJob();
  void ReturnToChoices() override;
  QStringList ResultPlace(const jobs::TJobResult& result) const override;
};

}  // namespace ui
