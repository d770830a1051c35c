/*
 * Runs the restore wizard over three stacked pages: the choices (0), the running job (1) and, for
 * backup sets, the restore points (2). Next on page 0 checks the file and the destination, then
 * ReadAsSet decides whether page 2 comes before StartJob. The set, its password and its point rows
 * belong to the file named in TntEdit1 and are dropped when that text changes. After the job,
 * ResultPlace and ResultListing word the outcome and ResultShown offers an undo, which UndoClick
 * plans, confirms and carries out. InitButtons must run before the page changes that touch the
 * buttons.
 */
#include "ui/restore_frame.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <algorithm>

#include "jobs/history/set_points.h"
#include "jobs/path_checks.h"
#include "jobs/threads/job_threads.h"
#include "jobs/undo/undo_restore.h"
#include "platform/host_paths.h"
#include "ui/archive_password.h"
#include "ui/backup_browser.h"
#include "ui/contents_dialog.h"
#include "ui/main_form.h"
#include "ui/versions_dialog.h"

namespace ui {

namespace {

QString ShownPath(const std::u16string& enginePath) {
  return QString::fromStdU16String(platform::ShownPath(enginePath));
}

}  // namespace

// Builds all three pages up front, so that handlers can use widgets of a page not yet shown. Pages
// get their index from the order of the addWidget calls and the click handlers test those numbers,
// so the restore points stay last here although they are shown before the job page.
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
  // Filled in before textChanged is connected, so the reset handler below does not run for it.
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
  // ToFolder starts unchecked and toggled fires on a change alone, so the starting state is set by
  // hand.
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
    // These go together: ReadAsSet reuses FSet and ShowRestorePoints reuses the rows, so a part
    // left behind would describe another file. The handler also uses RestorePoints, which is made
    // further down, so the text must not be changed before the constructor has got there.
    FSet.reset();
    FSetFile.clear();
    FSetPassword.clear();
    RestorePoints->clear();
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

  auto* page2 = new QWidget;
  MakeHeading(page2, QStringLiteral("Choose the restore point."));
  MakeExplanation(page2, QStringLiteral("This backup keeps earlier versions: choose the state "
                                        "to bring back."));
  RestorePoints = new QTreeWidget(page2);
  RestorePoints->setObjectName(QStringLiteral("RestorePoints"));
  RestorePoints->setGeometry(25, 143, 470, 168);
  RestorePoints->setRootIsDecorated(false);
  RestorePoints->setAccessibleName(QStringLiteral("Restore points"));
  RestorePoints->setHeaderLabels({QStringLiteral("Run"), QStringLiteral("Date and time"),
                                  QStringLiteral("Files changed"), QStringLiteral("Size")});
  RestorePoints->header()->setStretchLastSection(false);
  RestorePoints->header()->resizeSection(0, 50);
  RestorePoints->header()->setSectionResizeMode(1, QHeaderView::Stretch);
  RestorePoints->header()->resizeSection(2, 100);
  RestorePoints->header()->resizeSection(3, 90);
  PointLookInside = new QPushButton(QStringLiteral("Look inside..."), page2);
  PointLookInside->setObjectName(QStringLiteral("PointLookInside"));
  PointLookInside->setGeometry(390, 318, 100, 25);
  connect(PointLookInside, &QPushButton::clicked, this, &TRestoreFrame::LookInsideClick);
  // Runs whose catalogue cannot be read, by name.
  FPointsNote = MakeWhy(page2, 25, 350, 465);
  FPointsNote->setFixedHeight(56);
  FPointsNote->setObjectName(QStringLiteral("PointsNote"));
  FPointsNote->hide();
  PageContainer->addWidget(page2);
  PageContainer->setCurrentIndex(0);
}

// Keeps the first two buttons, because other methods enable, relabel or rewire them later. Back
// starts disabled, as nothing comes before page 0.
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

void TRestoreFrame::Button1Click() {
  // The restore points page alone leads back; on the job page this handler does nothing. The rows
  // are kept, so Next returns to the same selection while the file is unchanged.
  if (PageContainer->currentIndex() != 2) return;
  PageContainer->setCurrentIndex(0);
  FFirstButton->setEnabled(false);
}

// On page 2 the click starts the job; on page 0 it validates first and then branches. A failed
// check returns with page 0 still shown, so the user can correct the field and press Next again.
void TRestoreFrame::Button2Click() {
  if (PageContainer->currentIndex() == 2) {
    // Run 0 stands for no row chosen, and then nothing starts. FDestination was set by the pass
    // over page 0 that led here.
    if (ChosenPoint() != 0) StartJob(FDestination);
    return;
  }
  if (TntEdit1->text().isEmpty()) {
    FForm.Dialogs().ShowMessage(this, FForm.windowTitle(),
                                QStringLiteral("Select the backup file first."));
    return;
  }
  if (const auto problem = jobs::ArchiveToReadProblem(EnginePathOf(TntEdit1->text(), false))) {
    FForm.Dialogs().ShowMessage(this, FForm.windowTitle(), QString::fromStdU16String(*problem));
    return;
  }
  const std::optional<std::u16string> destination = DestinationRoot();
  // This tests for a missing value, not for an empty one: the empty string is a valid answer and
  // means the original locations.
  if (!destination) return;
  bool cancelled = false;
  // False has two meanings here. With cancelled set, no password was settled and the page stays as
  // it is; without it, the file is treated as a single backup and its job starts without a restore
  // points page.
  if (ReadAsSet(cancelled)) {
    if (!ShowRestorePoints()) return;
    FDestination = *destination;
    PageContainer->setCurrentIndex(2);
    FFirstButton->setEnabled(true);
    return;
  }
  if (!cancelled) StartJob(*destination);
}

// Tells whether the named file is a backup set and, if so, leaves FSet, FSetFile and FSetPassword
// filled for it. The caller must look at cancelled before it takes false to mean a single backup.
bool TRestoreFrame::ReadAsSet(bool& cancelled) {
  cancelled = false;
  // The same text means the set in hand still fits, so going Back and Next, or opening a dialog,
  // neither reads the catalogues nor settles the password again.
  if (FSet && FSetFile == TntEdit1->text()) return true;
  const std::u16string path = EnginePathOf(TntEdit1->text(), false);
  // The file test comes first, so a missing file or a folder is not handed to IsBackupSet.
  if (!QFileInfo(TntEdit1->text()).isFile() || !jobs::history::IsBackupSet(path)) return false;
  // Its catalogues are as private as its files: the same password opens them.
  const std::optional<std::string> password = SettleArchivePassword(
      this, FForm.Dialogs(), FForm.windowTitle(), path, FForm.Settings().RestorePassword);
  // No member has been changed up to this point, so a cancel leaves them as they were. A present
  // but empty password is not a cancel and goes on to ReadSet.
  if (!password) {
    cancelled = true;
    return false;
  }
  FSet = jobs::history::ReadSet(path, *password);
  FSetFile = TntEdit1->text();
  FSetPassword = *password;
  // Old rows must go, or ShowRestorePoints would take them for those of the set just read.
  RestorePoints->clear();
  return true;
}

// Fills the list from the set and preselects a row; false means that no run can be restored and
// the user has been told. ReadAsSet must have returned true first, since FSet is dereferenced here
// without a test.
bool TRestoreFrame::ShowRestorePoints() {
  // Rows already there are kept, and with them the user's selection.
  if (RestorePoints->topLevelItemCount() > 0) return true;
  const std::vector<jobs::history::TRestorePoint> points = jobs::history::RestorePoints(*FSet);
  QTreeWidgetItem* latest = nullptr;
  for (const auto& point : points) {
    auto* row = new QTreeWidgetItem(RestorePoints);
    row->setText(0, QString::number(point.Run));
    row->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
    // ChosenPoint reads the run number from this data, not from the text shown in the column.
    row->setData(0, Qt::UserRole, point.Run);
    // The size is looked up before the test for a readable catalogue, so an unreadable run shows
    // it too. A path with no host form leaves the column empty.
    if (const auto host = platform::EngineToHostPath(point.Path)) {
      const QByteArray bytes(host->data(), static_cast<qsizetype>(host->size()));
      row->setText(3, SizeText(QFileInfo(QFile::decodeName(bytes)).size()));
    }
    row->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    if (!point.Readable) {
      // Its state cannot be known; the runs after it still restore.
      row->setText(1, QStringLiteral("(its catalogue cannot be read)"));
      // Without flags the row is disabled and a click cannot select it. The continue below also
      // keeps it from becoming the preselected row.
      row->setFlags(Qt::NoItemFlags);
      continue;
    }
    row->setText(1, RunTimeText(point.Started));
    row->setText(2, QString::number(point.FilesChanged));
    row->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    // Ends as the last readable point in the order given: with runs 1 and 2 readable and run 3
    // not, run 2 is preselected.
    latest = row;
  }
  if (!latest) {
    QStringList problems;
    for (const auto& p : FSet->Problems) problems << QString::fromStdU16String(p);
    FForm.Dialogs().ShowReport(this, FForm.windowTitle(),
                               QStringLiteral("No state of this backup set can be restored: "
                                              "none of its catalogues can be read."),
                               problems);
    // Left in place, the unreadable rows would make the next call return true at its first line,
    // and page 2 would open with nothing to choose.
    RestorePoints->clear();
    return false;
  }
  RestorePoints->setCurrentItem(latest);
  QStringList problems;
  for (const auto& p : FSet->Problems) problems << QString::fromStdU16String(p);
  FPointsNote->setText(problems.join(QLatin1Char('\n')));
  // The note has a fixed height, so the tooltip repeats the text for when it does not fit.
  FPointsNote->setToolTip(FPointsNote->text());
  FPointsNote->setVisible(!problems.isEmpty());
  return true;
}

// Gives 0 when no row is current, as before the list is first filled. Button2Click and the result
// text treat 0 as no run, so it must stay distinct from real run numbers.
uint32_t TRestoreFrame::ChosenPoint() const {
  const QTreeWidgetItem* item = RestorePoints->currentItem();
  return item ? item->data(0, Qt::UserRole).toUInt() : 0;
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

// An empty FChosen stands for the whole backup, whatever FChosenFiles holds; the count matters
// just when names are listed. Call this after each change to either member, as nothing else
// refreshes the label.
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
  // One dialog at a time: a click while another is still there is ignored.
  if (FContents) return;
  auto* dialog = new TContentsDialog(this, TContentsDialog::TMode::Choose);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  FContents = dialog;
  // open() returns at once, so the choice comes back through accepted. A rejected dialog leaves
  // FChosen and its count as they were.
  connect(dialog, &QDialog::accepted, this, [this, dialog] {
    // Everything ticked is the same as no choice: the whole backup.
    FChosen = dialog->AllChosen() ? std::vector<std::u16string>{} : dialog->ChosenNames();
    FChosenFiles = dialog->ChosenFiles();
    ShowChosen();
  });
  bool cancelled = false;
  if (ReadAsSet(cancelled)) {
    dialog->LoadSetState(TntEdit1->text(), ChosenPoint(), FSetPassword, FChosen);
  } else if (cancelled) {
    // WA_DeleteOnClose acts on a close, and this dialog was never opened, so it has to be deleted
    // by hand.
    dialog->deleteLater();
    return;
  } else {
    dialog->Load(TntEdit1->text(), FChosen);
  }
  dialog->open();
}

// Serves the buttons of page 0 and page 2 alike. On page 2 the selected run is opened; on page 0
// ChosenPoint gives the row selected on an earlier visit, or 0 if the list has not been filled.
void TRestoreFrame::LookInsideClick() {
  if (TntEdit1->text().isEmpty()) {
    FForm.Dialogs().ShowMessage(this, FForm.windowTitle(),
                                QStringLiteral("Select the backup file first."));
    return;
  }
  if (FBrowser) return;
  bool cancelled = false;
  const bool set = ReadAsSet(cancelled);
  // The password is settled before the browser is made, so a cancel leaves no window to delete.
  if (cancelled) return;
  auto* browser = new TBackupBrowser(FForm, this);
  browser->setAttribute(Qt::WA_DeleteOnClose);
  FBrowser = browser;
  if (set) {
    browser->LoadSetState(TntEdit1->text(), ChosenPoint(), FSetPassword);
  } else {
    browser->Load(TntEdit1->text());
  }
  browser->open();
}

// Has three outcomes: an empty string for the original locations, an engine path for a folder, or
// nullopt once the user has been told of a problem or has declined. A missing folder is created
// here, before the job starts.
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
  // Tested before the question about creating the folder, so the user is not asked to create one
  // that would then be refused.
  if (const auto problem = jobs::DestinationProblem(EnginePathOf(folder, true))) {
    FForm.Dialogs().ShowMessage(this, title, QString::fromStdU16String(*problem));
    return std::nullopt;
  }
  if (!info.exists()) {
    if (!FForm.Dialogs().Confirm(
            this, title, QStringLiteral("The folder %1 does not exist. Create it?").arg(folder))) {
      return std::nullopt;
    }
    // mkpath also makes missing parent folders and succeeds if the folder has appeared in the
    // meantime.
    if (!QDir().mkpath(folder)) {
      FForm.Dialogs().ShowMessage(
          this, title, QStringLiteral("The folder %1 could not be created.").arg(folder));
      return std::nullopt;
    }
  }
  return EnginePathOf(folder, true);
}

// Gathers the choices into one request and hands it to a restore thread. The destination must
// already come from DestinationRoot, as it is not checked again here.
void TRestoreFrame::StartJob(const std::u16string& destination) {
  jobs::TRestoreRequest request;
  request.ArchivePath = EnginePathOf(TntEdit1->text(), false);
  // A set's state: the point chosen, its password settled when the set was read.
  const bool fromSet = PageContainer->currentIndex() == 2 && FSet;
  FRestoredRun = fromSet ? ChosenPoint() : 0;
  // Asked once, before anything is written; cancelled, the choices page stays.
  const std::optional<std::string> password =
      fromSet ? std::optional<std::string>(FSetPassword)
              : SettleArchivePassword(this, FForm.Dialogs(), FForm.windowTitle(),
                                      request.ArchivePath, FForm.Settings().RestorePassword);
  if (!password) return;
  request.Password = *password;
  request.DestinationRoot = destination;
  request.Items = FChosen;
  request.KeepNewer = !ReplaceNewer->isChecked();
  // The result texts are worded later from this copy. They need no password, so it is emptied
  // here, while request keeps its own for the job.
  FLastRequest = request;
  FLastRequest.Password.clear();
  PageContainer->setCurrentIndex(1);
  // During the job the second button does what the third does; ReturnToChoices makes it Next
  // again.
  SetClickHandler(FSecondButton, [this] { Button3Click(); });
  // A set passes its run as decimal text, so run 12 becomes "12"; a single backup passes nullopt.
  const std::optional<std::string> at =
      fromSet ? std::optional<std::string>(std::to_string(FRestoredRun)) : std::nullopt;
  RunJob(FForm.NewRestoreThread(request, at), DProgressBar1, QStringLiteral("restore"));
}

QString TRestoreFrame::ArchiveShown() const {
  return QDir::cleanPath(QFileInfo(TntEdit1->text()).absoluteFilePath());
}

// Words the summary from the destination of the request as it was started and from the job's
// outcomes. The lines for kept files, newer files and the run appear just when their number is not
// 0, so a plain restore gives two lines: where the files went and which backup they came from.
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
  if (FRestoredRun != 0) {
    lines << QStringLiteral("Restored the state of run %1 of the backup set.").arg(FRestoredRun);
  }
  lines << QStringLiteral("Backup file: %1 (%2)")
               .arg(QDir::cleanPath(QFileInfo(TntEdit1->text()).absoluteFilePath()),
                    SizeText(result.ArchiveSize));
  return lines;
}

// Sorts the outcomes into three groups and joins them with the replaced newer files first. The
// warning in ResultPlace says "listed first" and relies on that order. Within a group the files
// keep the order of the outcomes.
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
  // Stored before the early return, so a restore without a holding folder also replaces the value
  // left by the one before it.
  FHoldingFolder = result.HoldingFolder;
  // The undo works from the holding folder, so it is not offered without one or when the count of
  // held files is 0.
  if (FHoldingFolder.empty() || result.HeldFiles == 0) return;
  Status()->ShowAction(QStringLiteral("Undo this restore"), [this] { UndoClick(false); });
  Status()->ActionButton()->setToolTip(
      QStringLiteral("Put back the files this restore replaced (kept in %1)")
          .arg(ShownPath(FHoldingFolder)));
}

// Calls UndoRestore twice: first as a dry run that supplies the counts for the question, then for
// real once the user agrees. Files changed since the restore are left alone and come back in
// Skipped unless force is on; the action offered at the end calls this method again with force
// set.
void TRestoreFrame::UndoClick(bool force) {
  const QString title = FForm.windowTitle();
  jobs::undo::TUndoRequest request;
  request.Place = FHoldingFolder;
  request.Force = force;
  request.DryRun = true;
  const jobs::undo::TUndoResult plan = jobs::undo::UndoRestore(request);
  // A failed plan ends here, before the question and before the call that changes files, so the
  // action shown stays as it was.
  if (!plan.FatalMessage.empty()) {
    FForm.Dialogs().ShowMessage(
        this, title, QString::fromStdU16String(platform::HostPathsInMessage(plan.FatalMessage)));
    return;
  }
  // A plan with 3 files to put back and 2 to remove asks with the numbers 3 and 2. The forced
  // question names the holding folder instead, because the changed files are moved there first.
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
  // Nothing but DryRun changes, so the real run has the same place and force as the plan. The
  // report below counts from done, not from plan, because files can change while the question is
  // open.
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
  // Has to come before the ShowAction at the end, or it would overwrite the forced retry that is
  // set there.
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
  // The forced retry is offered when the undo stayed incomplete without a fatal message. With 5
  // files put back and 2 skipped, the result names the 2 and this action can then take them on.
  if (!done.Completed && done.FatalMessage.empty()) {
    Status()->ShowAction(QStringLiteral("Undo changed files too"), [this] { UndoClick(true); });
  }
}

// Stops the bar and brings back page 0 with the button handlers that StartJob or the job may have
// replaced. The file, the chosen files and a set already read are left alone, so the next restore
// can start from them.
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
