#include "ui/restore_frame.h"

#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <algorithm>

#include "jobs/path_checks.h"
#include "jobs/threads/job_threads.h"
#include "jobs/undo/undo_restore.h"
#include "platform/host_paths.h"
#include "ui/archive_password.h"
#include "ui/backup_browser.h"
#include "ui/contents_dialog.h"
#include "ui/main_form.h"

namespace ui {

namespace {

QString ShownPath(const std::u16string& enginePath) {
  return QString::fromStdU16String(platform::ShownPath(enginePath));
}

}  // namespace

TRestoreFrame::TRestoreFrame(TMainForm& form) : TJobFrame(form, 527, 416) {
  setObjectName(QStringLiteral("TRestoreFrame"));
  PageContainer = new QStackedWidget(this);
  PageContainer->setObjectName(QStringLiteral("PageContainer"));
  PageContainer->setGeometry(0, 0, 527, 416);

  auto* page0 = new QWidget;
  MakeHeading(page0, QStringLiteral("Select the backup file you want to restore."));
  MakeExplanation(page0, QStringLiteral("Select the backup file."));
  QGroupBox* box = MakeBox(page0, QStringLiteral(" Backup File "), 25, 143, 465, 57);
  TntEdit1 = new QLineEdit(box);
  TntEdit1->setObjectName(QStringLiteral("TntEdit1"));
  TntEdit1->setGeometry(24, 24, 321, 21);
  TntEdit1->setAccessibleName(QStringLiteral("Backup file to restore"));
  // The backup written last is the one most often restored.
  const QString last = QString::fromStdString(FForm.Settings().LastDestination);
  if (!last.isEmpty() && QFileInfo(last).isFile()) TntEdit1->setText(last);
  btnBrowse = new QPushButton(QStringLiteral("Browse..."), box);
  btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
  btnBrowse->setGeometry(351, 24, 96, 21);
  connect(btnBrowse, &QPushButton::clicked, this, &TRestoreFrame::btnBrowseClick);

  QGroupBox* where = MakeBox(page0, QStringLiteral(" Restore to "), 25, 206, 465, 76);
  where->setObjectName(QStringLiteral("RestoreTo"));
  ToOriginal = new QRadioButton(QStringLiteral("The original locations"), where);
  ToOriginal->setObjectName(QStringLiteral("ToOriginal"));
  ToOriginal->setGeometry(24, 22, 300, 20);
  ToOriginal->setChecked(true);
  ToFolder = new QRadioButton(QStringLiteral("This folder:"), where);
  ToFolder->setObjectName(QStringLiteral("ToFolder"));
  ToFolder->setGeometry(24, 48, 90, 20);
  for (QRadioButton* radio : {ToOriginal, ToFolder}) ApplyRadioLook(radio);
  FolderEdit = new QLineEdit(where);
  FolderEdit->setObjectName(QStringLiteral("FolderEdit"));
  FolderEdit->setGeometry(116, 47, 229, 21);
  FolderEdit->setAccessibleName(QStringLiteral("Folder to restore to"));
  FolderBrowse = new QPushButton(QStringLiteral("Browse..."), where);
  FolderBrowse->setObjectName(QStringLiteral("FolderBrowse"));
  FolderBrowse->setGeometry(351, 47, 96, 21);
  FolderEdit->setEnabled(false);
  FolderBrowse->setEnabled(false);
  connect(ToFolder, &QRadioButton::toggled, this, [this](bool on) {
    FolderEdit->setEnabled(on);
    FolderBrowse->setEnabled(on);
    if (on) FolderEdit->setFocus();
  });
  connect(FolderBrowse, &QPushButton::clicked, this, &TRestoreFrame::FolderBrowseClick);

  ReplaceNewer =
      new QCheckBox(QStringLiteral("Replace files that are newer than the backup"), page0);
  ReplaceNewer->setObjectName(QStringLiteral("ReplaceNewer"));
  ReplaceNewer->setGeometry(25, 290, 465, 20);
  ReplaceNewer->setChecked(true);
  ApplyRadioLook(ReplaceNewer);

  ChooseFiles = new QPushButton(QStringLiteral("Choose files..."), page0);
  ChooseFiles->setObjectName(QStringLiteral("ChooseFiles"));
  ChooseFiles->setGeometry(25, 318, 110, 25);
  connect(ChooseFiles, &QPushButton::clicked, this, &TRestoreFrame::ChooseFilesClick);
  ChosenLabel = MakeExplanation(page0, QString(), 145, 323);
  ChosenLabel->setObjectName(QStringLiteral("ChosenLabel"));
  LookInside = new QPushButton(QStringLiteral("Look inside..."), page0);
  LookInside->setObjectName(QStringLiteral("LookInside"));
  LookInside->setGeometry(390, 318, 100, 25);
  connect(LookInside, &QPushButton::clicked, this, &TRestoreFrame::LookInsideClick);
  // A choice of files belongs to the backup it was made in.
  connect(TntEdit1, &QLineEdit::textChanged, this, [this] {
    FChosen.clear();
    FChosenFiles = 0;
    ShowChosen();
  });
  ShowChosen();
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
  second->setText(QStringLiteral("Next"));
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
  if (TntEdit1->text().isEmpty()) {
    FForm.Dialogs().ShowMessage(this, FForm.windowTitle(),
                                QStringLiteral("Select the backup file first."));
    return;
  }
  if (const auto problem = jobs::ArchiveToReadProblem(EnginePathOf(TntEdit1->text(), false))) {
    FForm.Dialogs().ShowMessage(this, FForm.windowTitle(), QString::fromStdU16String(*problem));
    return;
  }
  if (const auto destination = DestinationRoot()) StartJob(*destination);
}

void TRestoreFrame::Button3Click() {
  CancelOrLeave();
}

void TRestoreFrame::btnBrowseClick() {
  BrowseForArchive(TntEdit1, QStringLiteral("Select the backup file you want to restore."), false);
}

void TRestoreFrame::FolderBrowseClick() {
  if (auto folder =
          FForm.Dialogs().BrowseFolder(this, QStringLiteral("Select a folder to restore to."))) {
    FolderEdit->setText(*folder);
  }
}

void TRestoreFrame::ShowChosen() {
  ChosenLabel->setText(FChosen.empty()     ? QStringLiteral("All files")
                       : FChosenFiles == 1 ? QStringLiteral("1 file chosen")
                                           : QStringLiteral("%1 files chosen").arg(FChosenFiles));
  ChosenLabel->adjustSize();
}

void TRestoreFrame::ChooseFilesClick() {
  if (TntEdit1->text().isEmpty()) {
    FForm.Dialogs().ShowMessage(this, FForm.windowTitle(),
                                QStringLiteral("Select the backup file first."));
    return;
  }
  if (FContents) return;
  auto* dialog = new TContentsDialog(this, TContentsDialog::TMode::Choose);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  FContents = dialog;
  connect(dialog, &QDialog::accepted, this, [this, dialog] {
    // Everything ticked is the same as no choice: the whole backup.
    FChosen = dialog->AllChosen() ? std::vector<std::u16string>{} : dialog->ChosenNames();
    FChosenFiles = dialog->ChosenFiles();
    ShowChosen();
  });
  dialog->Load(TntEdit1->text(), FChosen);
  dialog->open();
}

void TRestoreFrame::LookInsideClick() {
  if (TntEdit1->text().isEmpty()) {
    FForm.Dialogs().ShowMessage(this, FForm.windowTitle(),
                                QStringLiteral("Select the backup file first."));
    return;
  }
  if (FBrowser) return;
  auto* browser = new TBackupBrowser(FForm, this);
  browser->setAttribute(Qt::WA_DeleteOnClose);
  FBrowser = browser;
  browser->Load(TntEdit1->text());
  browser->open();
}

std::optional<std::u16string> TRestoreFrame::DestinationRoot() {
  if (!ToFolder->isChecked()) return std::u16string();
  const QString folder = FolderEdit->text().trimmed();
  const QString title = FForm.windowTitle();
  if (folder.isEmpty()) {
    FForm.Dialogs().ShowMessage(this, title,
                                QStringLiteral("Type or choose the folder to restore to."));
    return std::nullopt;
  }
  const QFileInfo info(folder);
  if (const auto problem = jobs::DestinationProblem(EnginePathOf(folder, true))) {
    FForm.Dialogs().ShowMessage(this, title, QString::fromStdU16String(*problem));
    return std::nullopt;
  }
  if (!info.exists()) {
    if (!FForm.Dialogs().Confirm(
            this, title, QStringLiteral("The folder %1 does not exist. Create it?").arg(folder))) {
      return std::nullopt;
    }
    if (!QDir().mkpath(folder)) {
      FForm.Dialogs().ShowMessage(
          this, title, QStringLiteral("The folder %1 could not be created.").arg(folder));
      return std::nullopt;
    }
  }
  return EnginePathOf(folder, true);
}

void TRestoreFrame::StartJob(const std::u16string& destination) {
  jobs::TRestoreRequest request;
  request.ArchivePath = EnginePathOf(TntEdit1->text(), false);
  // Asked once, before anything is written; cancelled, the choices page stays.
  const std::optional<std::string> password =
      SettleArchivePassword(this, FForm.Dialogs(), FForm.windowTitle(), request.ArchivePath,
                            FForm.Settings().RestorePassword);
  if (!password) return;
  request.Password = *password;
  request.DestinationRoot = destination;
  request.Items = FChosen;
  request.KeepNewer = !ReplaceNewer->isChecked();
  FLastRequest = request;
  FLastRequest.Password.clear();
  PageContainer->setCurrentIndex(1);
  SetClickHandler(FSecondButton, [this] { Button3Click(); });
  RunJob(FForm.NewRestoreThread(request), DProgressBar1, QStringLiteral("restore"));
}

QString TRestoreFrame::ArchiveShown() const {
  return QDir::cleanPath(QFileInfo(TntEdit1->text()).absoluteFilePath());
}

QStringList TRestoreFrame::ResultPlace(const jobs::TJobResult& result) const {
  QStringList lines;
  lines << (FLastRequest.DestinationRoot.empty()
                ? QStringLiteral("The files went back to the folders they came from.")
                : QStringLiteral("The files went to %1.")
                      .arg(ShownPath(FLastRequest.DestinationRoot)));
  const auto kept = std::count_if(
      result.Outcomes.begin(), result.Outcomes.end(),
      [](const auto& o) { return o.Action == jobs::TItemOutcome::TAction::KeptNewer; });
  if (kept > 0) {
    lines << QStringLiteral("%1 file(s) newer on disk than in the backup were kept.").arg(kept);
  }
  const auto newer = std::count_if(result.Outcomes.begin(), result.Outcomes.end(),
                                   [](const auto& o) { return o.NewerOnDisk; });
  if (newer > 0) {
    lines << QStringLiteral(
                 "Warning: %1 file(s) newer on disk than in the backup were replaced by the "
                 "older copy (listed first). \"Undo this restore\" puts them back.")
                 .arg(newer);
  }
  lines << QStringLiteral("Backup file: %1 (%2)")
               .arg(QDir::cleanPath(QFileInfo(TntEdit1->text()).absoluteFilePath()),
                    SizeText(result.ArchiveSize));
  return lines;
}

QStringList TRestoreFrame::ResultListing(const jobs::TJobResult& result) const {
  using TAction = jobs::TItemOutcome::TAction;
  QStringList newer, kept, done;
  for (const auto& outcome : result.Outcomes) {
    const QString path = ShownPath(outcome.Path);
    switch (outcome.Action) {
      case TAction::KeptNewer:
        kept << QStringLiteral("Kept, newer on disk: %1").arg(path);
        break;
      case TAction::Replaced:
        if (outcome.NewerOnDisk) {
          newer << QStringLiteral("Replaced although newer on disk: %1").arg(path);
        } else {
          done << QStringLiteral("Replaced: %1").arg(path);
        }
        break;
      case TAction::Created:
        done << QStringLiteral("Restored: %1").arg(path);
        break;
    }
  }
  return newer + kept + done;
}

void TRestoreFrame::ResultShown(const jobs::TJobResult& result) {
  FHoldingFolder = result.HoldingFolder;
  if (FHoldingFolder.empty() || result.HeldFiles == 0) return;
  Status()->ShowAction(QStringLiteral("Undo this restore"), [this] { UndoClick(false); });
  Status()->ActionButton()->setToolTip(
      QStringLiteral("Put back the files this restore replaced (kept in %1)")
          .arg(ShownPath(FHoldingFolder)));
}

void TRestoreFrame::UndoClick(bool force) {
  const QString title = FForm.windowTitle();
  jobs::undo::TUndoRequest request;
  request.Place = FHoldingFolder;
  request.Force = force;
  request.DryRun = true;
  const jobs::undo::TUndoResult plan = jobs::undo::UndoRestore(request);
  if (!plan.FatalMessage.empty()) {
    FForm.Dialogs().ShowMessage(
        this, title, QString::fromStdU16String(platform::HostPathsInMessage(plan.FatalMessage)));
    return;
  }
  const QString question =
      force ? QStringLiteral(
                  "Undo the files changed since the restore too? Each is first moved "
                  "to %1, then the file from before the restore is put back.")
                  .arg(ShownPath(FHoldingFolder))
            : QStringLiteral(
                  "Undo this restore? %1 file(s) it replaced will be put back and "
                  "%2 file(s) it created will be removed. What the restore wrote "
                  "can be restored again from the backup.")
                  .arg(plan.PutBack.size())
                  .arg(plan.Removed.size());
  if (!FForm.Dialogs().Confirm(this, title, question)) return;
  request.DryRun = false;
  const jobs::undo::TUndoResult done = jobs::undo::UndoRestore(request);
  QStringList lines;
  lines << QStringLiteral("Put back %1 file(s) and removed %2 file(s) the restore had created.")
               .arg(done.PutBack.size())
               .arg(done.Removed.size());
  for (const auto& note : done.Notes) lines << QString::fromStdU16String(note);
  QStringList problems;
  for (const auto& s : done.Skipped) problems << QString::fromStdU16String(s);
  QStringList listing;
  for (const auto& p : done.PutBack) listing << QStringLiteral("Put back: %1").arg(ShownPath(p));
  for (const auto& p : done.Removed) listing << QStringLiteral("Removed: %1").arg(ShownPath(p));
  if (!done.FatalMessage.empty()) problems << QString::fromStdU16String(done.FatalMessage);
  Status()->ShowAction(QString(), nullptr);
  FJobStatus->setText(QStringLiteral("The restore was undone."));
  FJobStatus->adjustSize();
  Status()->ShowResult(
      done.Completed ? TJobStatus::TOutcome::Done : TJobStatus::TOutcome::DoneWithProblems,
      done.Completed ? QStringLiteral("Restore undone.")
                     : QStringLiteral("Restore undone, with problems: %1 file(s) were "
                                      "changed since and left as they are.")
                           .arg(done.Skipped.size()),
      lines, problems, listing);
  if (!done.Completed && done.FatalMessage.empty()) {
    Status()->ShowAction(QStringLiteral("Undo changed files too"), [this] { UndoClick(true); });
  }
}

void TRestoreFrame::ReturnToChoices() {
  DProgressBar1->SetAnimated(false);
  PageContainer->setCurrentIndex(0);
  SetClickHandler(FFirstButton, [this] { Button1Click(); });
  SetClickHandler(FSecondButton, [this] { Button2Click(); });
  FSecondButton->setText(QStringLiteral("Next"));
  FSecondButton->setEnabled(true);
  FFirstButton->setEnabled(false);
}

}  // namespace ui
