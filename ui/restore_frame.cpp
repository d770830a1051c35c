#include "ui/restore_frame.h"

#include <QDir>
#include <QFileInfo>
#include <QGroupBox>

#include "jobs/threads/job_threads.h"
#include "ui/main_form.h"

namespace ui {

TRestoreFrame::TRestoreFrame(TMainForm& form) : TJobFrame(form, 527, 416) {
  setObjectName(QStringLiteral("TRestoreFrame"));
  PageContainer = new QStackedWidget(this);
  PageContainer->setObjectName(QStringLiteral("PageContainer"));
  PageContainer->setGeometry(0, 0, 527, 416);

  auto* page0 = new QWidget;
  MakeHeading(page0, QStringLiteral("Select a backup file, you want to restore."));
  MakeExplanation(page0, QStringLiteral("Select the backup file."));
  QGroupBox* box = MakeBox(page0, QStringLiteral(" Backup File "), 25, 143, 465, 57);
  TntEdit1 = new QLineEdit(box);
  TntEdit1->setObjectName(QStringLiteral("TntEdit1"));
  TntEdit1->setGeometry(24, 24, 321, 21);
  btnBrowse = new QPushButton(QStringLiteral("Browse..."), box);
  btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
  btnBrowse->setGeometry(351, 24, 96, 21);
  connect(btnBrowse, &QPushButton::clicked, this, &TRestoreFrame::btnBrowseClick);
  PageContainer->addWidget(page0);

  auto* page1 = new QWidget;
  MakeHeading(page1, QStringLiteral("Restoring data."));
  FJobStatus = MakeExplanation(page1, QStringLiteral("Please wait until the restore job is done."));
  FJobStatus->setObjectName(QStringLiteral("JobStatus"));
  DProgressBar1 = MakeProgressBox(page1, QStringLiteral(" Restore progress "), 25);
  PageContainer->addWidget(page1);
  PageContainer->setCurrentIndex(0);
}

void TRestoreFrame::InitButtons(QPushButton* first, QPushButton* second, QPushButton* third) {
  first->setText(QStringLiteral("Back"));
  second->setText(QStringLiteral("Forward"));
  third->setText(QStringLiteral("Cancel"));
  SetClickHandler(first, [this] { Button1Click(); });
  SetClickHandler(second, [this] { Button2Click(); });
  SetClickHandler(third, [this] { Button3Click(); });
  first->setEnabled(false);
  FFirstButton = first;
  FSecondButton = second;
}

void TRestoreFrame::Button1Click() {}

void TRestoreFrame::Button2Click() {
  if (TntEdit1->text().isEmpty()) return;
  StartJob();
}

void TRestoreFrame::Button3Click() {
  CancelOrLeave();
}

void TRestoreFrame::btnBrowseClick() {
  BrowseForArchive(TntEdit1, QStringLiteral("Select the backup file you want to restore."), false);
}

void TRestoreFrame::StartJob() {
  PageContainer->setCurrentIndex(1);
  SetClickHandler(FSecondButton, [this] { Button3Click(); });
  jobs::TRestoreRequest request;
  request.ArchivePath = EnginePathOf(TntEdit1->text(), false);
  RunJob(new jobs::TRestoreThread(request, FForm.Settings()), DProgressBar1,
         QStringLiteral("restore"));
}

QStringList TRestoreFrame::ResultPlace(const jobs::TJobResult& result) const {
  return {QStringLiteral("The files went back to the folders they came from."),
          QStringLiteral("Backup file: %1 (%2)")
              .arg(QDir::cleanPath(QFileInfo(TntEdit1->text()).absoluteFilePath()),
                   SizeText(result.ArchiveSize))};
}

void TRestoreFrame::ReturnToChoices() {
  DProgressBar1->SetAnimated(false);
  PageContainer->setCurrentIndex(0);
  SetClickHandler(FFirstButton, [this] { Button1Click(); });
  SetClickHandler(FSecondButton, [this] { Button2Click(); });
  FSecondButton->setText(QStringLiteral("Forward"));
  FSecondButton->setEnabled(true);
  FFirstButton->setEnabled(false);
}

}  // namespace ui
