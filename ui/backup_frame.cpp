#include "ui/backup_frame.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QGroupBox>
#include <QLocale>
#include <algorithm>

#include "jobs/history/set_points.h"
#include "jobs/path_checks.h"
#include "jobs/schedule/scheduler.h"
#include "jobs/threads/job_threads.h"
#include "platform/special_folders.h"
#include "ui/main_form.h"

namespace ui {

namespace {

const char* const kPredefinedItems[6] = {
    "My Music directory",     "My Video directory",  "My Pictures directory",
    "My Documents directory", "Favorites directory", "Desktop directory",
};

}  // namespace

QString PredefinedFolder(int index) {
  // By check-list index, in the order of kPredefinedItems.
  static constexpr platform::TSpecialFolder kKinds[6] = {
      platform::TSpecialFolder::Music,     platform::TSpecialFolder::Videos,
      platform::TSpecialFolder::Pictures,  platform::TSpecialFolder::Documents,
      platform::TSpecialFolder::Favorites, platform::TSpecialFolder::Desktop,
  };
  if (index < 0 || index >= 6) return {};
  const QString path = QString::fromStdString(platform::SpecialFolder(kKinds[index]));
  if (path.isEmpty() || !QDir(path).exists()) return {};
  // The home folder stands in when a desktop has no folder of its own for this kind.
  if (QDir(path) == QDir::home()) return {};
  return path;
}

TBackupFrame::TBackupFrame(TMainForm& form) : TJobFrame(form, 527, 416) {
  setObjectName(QStringLiteral("TBackupFrame"));
  PageContainer = new QStackedWidget(this);
  PageContainer->setObjectName(QStringLiteral("PageContainer"));
  PageContainer->setGeometry(0, 0, 527, 416);

  auto* page0 = new QWidget;
  MakeHeading(page0, QStringLiteral("Select the folders you want to back up."));
  MakeExplanation(page0, QStringLiteral("Add the folders you want to back up, or tick usual "
                                        "folders on the next page."));
  TntListBox1 = new QListWidget(page0);
  TntListBox1->setObjectName(QStringLiteral("TntListBox1"));
  TntListBox1->setGeometry(25, 144, 470, 137);
  TntListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  TntListBox1->setAccessibleName(QStringLiteral("Folders to back up"));
  TntButton1 = new QPushButton(QStringLiteral("Add Folder"), page0);
  TntButton1->setObjectName(QStringLiteral("TntButton1"));
  TntButton1->setGeometry(420, 287, 75, 25);
  TntButton2 = new QPushButton(QStringLiteral("Remove"), page0);
  TntButton2->setObjectName(QStringLiteral("TntButton2"));
  TntButton2->setGeometry(339, 287, 75, 25);
  connect(TntButton1, &QPushButton::clicked, this, &TBackupFrame::TntButton1Click);
  connect(TntButton2, &QPushButton::clicked, this, &TBackupFrame::TntButton2Click);
  FEmptyList = MakeWhy(page0, 25, 318);
  FEmptyList->setText(QStringLiteral(
      "The list is empty: add a folder, or press Next to tick the usual folders instead."));
  const auto showEmpty = [this] { FEmptyList->setVisible(TntListBox1->count() == 0); };
  connect(TntListBox1->model(), &QAbstractItemModel::rowsInserted, this, showEmpty);
  connect(TntListBox1->model(), &QAbstractItemModel::rowsRemoved, this, showEmpty);
  PageContainer->addWidget(page0);

  auto* page1 = new QWidget;
  MakeHeading(page1, QStringLiteral("Select predefined folders to back up."));
  MakeExplanation(page1, QStringLiteral("Tick the usual folders you want to back up."));
  QGroupBox* predefined = MakeBox(page1, QStringLiteral(" Predefined folders "), 24, 143, 465, 100);
  CheckListBox1 = new QListWidget(predefined);
  CheckListBox1->setObjectName(QStringLiteral("CheckListBox1"));
  CheckListBox1->setGeometry(10, 20, 445, 70);
  CheckListBox1->setAccessibleName(QStringLiteral("Usual folders to back up"));
  // Only folders this desktop has are offered (never a favourites folder here); each item
  // keeps its predefined index.
  for (int i = 0; i < 6; ++i) {
    if (PredefinedFolder(i).isEmpty()) continue;
    auto* item = new QListWidgetItem(QString::fromLatin1(kPredefinedItems[i]), CheckListBox1);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setData(Qt::UserRole, i);
    item->setCheckState(Qt::Unchecked);
  }
  LeaveOut = new TLeaveOutBox(page1);
  LeaveOut->setGeometry(24, 247, 465, 98);
  LeaveOut->LoadFrom(FForm.Settings());
  // Below the leave-out box, still inside the page the window shows.
  FNothingToBackUp = MakeWhy(page1, 24, 348);
  PageContainer->addWidget(page1);

  auto* page2 = new QWidget;
  MakeHeading(page2, QStringLiteral("Reduce the size of the backup file."));
  MakeExplanation(page2,
                  QStringLiteral("Switch between a small backup file and fast backup progress."));
  // A little taller than the rows need, so the first sits clear of the caption and border;
  // the third row says whether earlier versions are kept, the way of storing each run.
  QGroupBox* sizeMode = MakeBox(page2, QStringLiteral("Size mode"), 24, 143, 465, 98);
  sizeMode->setObjectName(QStringLiteral("RadioGroup1"));
  SizeFast = new QRadioButton(QStringLiteral("Back up as fast as possible"), sizeMode);
  SizeFast->setObjectName(QStringLiteral("SizeFast"));
  SizeFast->setGeometry(12, 22, 440, 18);
  SizeSmall = new QRadioButton(QStringLiteral("Make the backup smaller (slower)"), sizeMode);
  SizeSmall->setObjectName(QStringLiteral("SizeSmall"));
  SizeSmall->setGeometry(12, 42, 440, 18);
  for (QRadioButton* radio : {SizeFast, SizeSmall}) ApplyRadioLook(radio);
  const jobs::TSettings& last = FForm.Settings();
  (last.LastSmallMode ? SizeSmall : SizeFast)->setChecked(true);
  PasswordBox = new TPasswordBox(page2);
  // Its border ends just above the button bar.
  PasswordBox->setGeometry(24, 245, 465, 137);
  KeepVersions = new QCheckBox(QStringLiteral("Keep earlier versions"), sizeMode);
  KeepVersions->setObjectName(QStringLiteral("KeepVersions"));
  KeepVersions->setGeometry(12, 60, 440, 18);
  ApplyRadioLook(KeepVersions);
  auto* keepWhy = new QLabel(
      QStringLiteral("Each run stores only what changed; every earlier state can be restored."),
      sizeMode);
  keepWhy->setObjectName(QStringLiteral("KeepVersionsWhy"));
  keepWhy->setStyleSheet(QStringLiteral("color: white"));
  QFont small = keepWhy->font();
  small.setPixelSize(std::max(9, QFontInfo(small).pixelSize() - 1));
  keepWhy->setFont(small);
  keepWhy->setGeometry(27, 78, 432, 16);
  connect(KeepVersions, &QCheckBox::clicked, this, [this] { FKeepVersionsChosen = true; });
  PageContainer->addWidget(page2);

  auto* page3 = new QWidget;
  MakeHeading(page3, QStringLiteral("Select a location to save the backup."));
  MakeExplanation(page3, QStringLiteral("Select where to save the backup file."));
  QGroupBox* destination = MakeBox(page3, QStringLiteral(" Backup File "), 24, 143, 465, 57);
  TntEdit1 = new QLineEdit(destination);
  TntEdit1->setObjectName(QStringLiteral("TntEdit1"));
  TntEdit1->setGeometry(19, 24, 326, 21);
  TntEdit1->setAccessibleName(QStringLiteral("Backup file to write"));
  btnBrowse = new QPushButton(QStringLiteral("Browse..."), destination);
  btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
  btnBrowse->setGeometry(351, 24, 98, 21);
  connect(btnBrowse, &QPushButton::clicked, this, &TBackupFrame::btnBrowseClick);
  TntEdit1->setText(QString::fromStdString(last.LastDestination));
  connect(TntEdit1, &QLineEdit::textChanged, this, &TBackupFrame::SuggestKeepVersions);
  SuggestKeepVersions();
  FNoDestination = MakeWhy(page3, 24, 210);
  FNoDestination->setText(QStringLiteral("Type or choose the file to save the backup in."));
  Schedule = new TScheduleBox(page3);
  Schedule->setGeometry(24, 240, 465, 57);
  PageContainer->addWidget(page3);
  for (const std::string& folder : last.LastFolders) {
    TntListBox1->addItem(QString::fromStdString(folder));
  }
  FEmptyList->setVisible(TntListBox1->count() == 0);
  for (int i = 0; i < CheckListBox1->count(); ++i) {
    QListWidgetItem* item = CheckListBox1->item(i);
    const int index = item->data(Qt::UserRole).toInt();
    if (index < static_cast<int>(last.LastPredefined.size()) && last.LastPredefined[index])
      item->setCheckState(Qt::Checked);
  }
  connect(CheckListBox1, &QListWidget::itemChanged, this, [this] {
    if (AnythingToBackUp()) FNothingToBackUp->hide();
  });

  auto* page4 = new QWidget;
  MakeHeading(page4, QStringLiteral("Backing up your data."));
  FJobStatus = MakeExplanation(page4, QStringLiteral("Please wait until the backup job is done."));
  FJobStatus->setObjectName(QStringLiteral("JobStatus"));
  DProgressBar1 = MakeProgressBox(page4, QStringLiteral(" Backup progress "), 24);
  PageContainer->addWidget(page4);
  PageContainer->setCurrentIndex(0);
}

void TBackupFrame::InitButtons(QPushButton* first, QPushButton* second, QPushButton* third) {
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

void TBackupFrame::Button1Click() {
  const int page = PageContainer->currentIndex();
  if (page == 1) FFirstButton->setEnabled(false);
  if (page > 0) PageContainer->setCurrentIndex(page - 1);
}

void TBackupFrame::Button2Click() {
  switch (PageContainer->currentIndex()) {
    case 0:
      // An empty list is fine here: the usual folders on the next page may be all there is.
      FFirstButton->setEnabled(true);
      FNothingToBackUp->setText(QStringLiteral(
          "This desktop has none of the usual folders: go Back and add folders to the list."));
      FNothingToBackUp->setVisible(CheckListBox1->count() == 0);
      PageContainer->setCurrentIndex(1);
      break;
    case 1:
      if (!AnythingToBackUp()) {
        FNothingToBackUp->setText(QStringLiteral(
            "Nothing to back up: tick a folder here, or go Back and add one to the list."));
        FNothingToBackUp->show();
        return;
      }
      PageContainer->setCurrentIndex(2);
      break;
    case 2:
      if (const QString problem = PasswordBox->Problem(); !problem.isEmpty()) {
        FForm.Dialogs().ShowMessage(this, FForm.windowTitle(), problem);
        return;
      }
      PageContainer->setCurrentIndex(3);
      break;
    case 3:
      FNoDestination->setVisible(TntEdit1->text().trimmed().isEmpty());
      if (TntEdit1->text().trimmed().isEmpty() || DestinationFile().isEmpty()) return;
      if (!ConfirmReplacingSet()) return;
      StartJob();
      break;
    default:
      break;
  }
}

void TBackupFrame::SuggestKeepVersions() {
  if (FKeepVersionsChosen) return;
  const QString typed = TntEdit1->text().trimmed();
  const bool set = !typed.isEmpty() && QFileInfo(typed).isFile() &&
                   jobs::history::IsBackupSet(EnginePathOf(typed, false));
  KeepVersions->setChecked(set || FForm.Settings().LastHistory);
}

bool TBackupFrame::ConfirmReplacingSet() {
  if (KeepVersions->isChecked()) return true;
  const std::u16string dest = EnginePathOf(TntEdit1->text(), false);
  if (!QFileInfo(TntEdit1->text()).isFile() || !jobs::history::IsBackupSet(dest)) return true;
  return FForm.Dialogs().Confirm(
      this, FForm.windowTitle(),
      QStringLiteral("%1 is a backup set that keeps earlier versions. A backup without "
                     "\"Keep earlier versions\" replaces its first run, and the earlier "
                     "versions can then no longer be restored. Replace it anyway?")
          .arg(ArchiveShown()));
}

bool TBackupFrame::AnythingToBackUp() const {
  if (TntListBox1->count() > 0) return true;
  for (int i = 0; i < CheckListBox1->count(); ++i) {
    if (CheckListBox1->item(i)->checkState() == Qt::Checked) return true;
  }
  return false;
}

void TBackupFrame::Button3Click() {
  CancelOrLeave();
}

void TBackupFrame::TntButton1Click() {
  const std::optional<QString> folder =
      FForm.Dialogs().BrowseFolder(this, QStringLiteral("Select a folder to back up."));
  if (!folder) return;
  QString path = QDir::toNativeSeparators(*folder);
  if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  if (TntListBox1->findItems(path, Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty()) {
    TntListBox1->addItem(path);
  }
}

void TBackupFrame::TntButton2Click() {
  qDeleteAll(TntListBox1->selectedItems());
}

void TBackupFrame::btnBrowseClick() {
  BrowseForArchive(TntEdit1, QStringLiteral("Select a location to store the backup file."), true);
}

QString TBackupFrame::DestinationFile() {
  const QString typed = TntEdit1->text();
  const QFileInfo info(typed);
  if (info.isDir() || typed.endsWith(QLatin1Char('/'))) {
    // A folder: the backup file goes into it under the usual name.
    TntEdit1->setText(QDir(typed).filePath(QStringLiteral("BackupFile.swk")));
  }
  const QFileInfo file(TntEdit1->text());
  if (const auto problem = jobs::ArchiveToWriteProblem(EnginePathOf(TntEdit1->text(), false))) {
    FForm.Dialogs().ShowMessage(this, FForm.windowTitle(), QString::fromStdU16String(*problem));
    return {};
  }
  if (!file.absoluteDir().exists()) {
    FForm.Dialogs().ShowMessage(
        this, FForm.windowTitle(),
        QStringLiteral("The folder \"%1\" does not exist. Choose where to save the backup file.")
            .arg(QDir::cleanPath(file.absolutePath())));
    return {};
  }
  return TntEdit1->text();
}

QString TBackupFrame::ArchiveShown() const {
  return QDir::cleanPath(QFileInfo(TntEdit1->text()).absoluteFilePath());
}

QStringList TBackupFrame::ResultPlace(const jobs::TJobResult& result) const {
  // A set's run says which archive it wrote in its own note.
  QStringList lines = {(FLastRequest.History ? QStringLiteral("Backup set: %1 (this run: %2)")
                                             : QStringLiteral("Backup file: %1 (%2)"))
                           .arg(QDir::cleanPath(QFileInfo(TntEdit1->text()).absoluteFilePath()),
                                SizeText(result.ArchiveSize))};
  if (FLastEncrypted) {
    lines << QStringLiteral("The files are protected with your password (AES-256).");
  }
  if (!FScheduleNote.isEmpty()) lines << FScheduleNote;
  if (result.LeftOutFiles > 0) {
    lines << QStringLiteral("Left out %1 %2, %3 by your rules.")
                 .arg(QLocale(QLocale::English).toString(result.LeftOutFiles),
                      result.LeftOutFiles == 1 ? QStringLiteral("file") : QStringLiteral("files"),
                      SizeText(result.LeftOutBytes));
  }
  return lines;
}

void TBackupFrame::StartJob() {
  // Offered again next time: the folders picked by hand, the size mode and the destination.
  std::vector<std::string> folders;
  for (int i = 0; i < TntListBox1->count(); ++i) {
    folders.push_back(TntListBox1->item(i)->text().toStdString());
  }
  std::vector<bool> ticked(6, false);
  for (int i = 0; i < CheckListBox1->count(); ++i) {
    ticked[static_cast<size_t>(CheckListBox1->item(i)->data(Qt::UserRole).toInt())] =
        CheckListBox1->item(i)->checkState() == Qt::Checked;
  }
  FForm.RememberBackupChoices(folders, SizeSmall->isChecked(), TntEdit1->text().toStdString(),
                              ticked);
  jobs::TSettings leaveOut;
  LeaveOut->SaveTo(leaveOut);
  FForm.RememberLeaveOut(leaveOut);
  const bool existingSet = QFileInfo(TntEdit1->text()).isFile() &&
                           jobs::history::IsBackupSet(EnginePathOf(TntEdit1->text(), false));
  // Remembered for new destinations only: a set's own default says nothing of the user's.
  if (!existingSet) FForm.RememberHistory(KeepVersions->isChecked());
  PageContainer->setCurrentIndex(4);
  FFirstButton->setEnabled(false);
  SetClickHandler(FSecondButton, [this] { Button3Click(); });
  FSecondButton->setEnabled(false);
  FHandPickedCount = TntListBox1->count();
  QStringList unresolved;
  for (int i = 0; i < CheckListBox1->count(); ++i) {
    if (CheckListBox1->item(i)->checkState() != Qt::Checked) continue;
    const QString folder = PredefinedFolder(CheckListBox1->item(i)->data(Qt::UserRole).toInt());
    if (folder.isEmpty()) {
      unresolved << CheckListBox1->item(i)->text();
    } else {
      TntListBox1->addItem(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
    }
  }
  if (!unresolved.isEmpty()) {
    FForm.Dialogs().ShowMessage(
        this, FForm.windowTitle(),
        QStringLiteral("These predefined folders do not exist on this computer and are not "
                       "backed up:\n") +
            unresolved.join(QLatin1Char('\n')));
  }
  jobs::TBackupRequest request;
  request.SmallMode = SizeSmall->isChecked();
  for (int i = 0; i < TntListBox1->count(); ++i) {
    request.Folders.push_back(EnginePathOf(TntListBox1->item(i)->text(), true));
  }
  request.ArchivePath = EnginePathOf(TntEdit1->text(), false);
  request.Threads = FForm.Settings().Threads;
  request.LeaveOut = LeaveOut->Rules();
  request.Password = PasswordBox->Password();
  request.History = KeepVersions->isChecked();
  // Kept for tests and the notes without the password, which lives in the job alone.
  FLastRequest = request;
  FLastRequest.Password.clear();
  FLastEncrypted = !request.Password.empty();
  FScheduleNote = ScheduleThisBackup(leaveOut);
  RunJob(new jobs::TBackupThread(std::move(request)), DProgressBar1, QStringLiteral("backup"));
}

QString TBackupFrame::ScheduleThisBackup(const jobs::TSettings& leaveOut) const {
  const std::optional<jobs::schedule::TWhen> when = Schedule->When();
  if (!when) return {};
  const QString how = QString::fromStdString(jobs::schedule::Describe(*when));
  if (FLastEncrypted) {
    return QStringLiteral(
        "Not scheduled: a backup protected with a password cannot run by "
        "itself, as the password is never stored.");
  }
  // The same backup as the command line takes it, every path absolute.
  jobs::schedule::TScheduledJob job;
  job.When = *when;
  if (KeepVersions->isChecked()) job.BackupArgs.push_back("--history");
  if (SizeSmall->isChecked()) job.BackupArgs.push_back("--small");
  for (const std::string& pattern : leaveOut.LastLeaveOut) {
    job.BackupArgs.push_back("--exclude");
    job.BackupArgs.push_back(pattern);
  }
  if (leaveOut.LastLeaveOutCaches) job.BackupArgs.push_back("--exclude-caches");
  if (leaveOut.LastLeaveOutOtherFileSystems) job.BackupArgs.push_back("--one-file-system");
  if (leaveOut.LastLeaveOutLargerThanMiB > 0) {
    job.BackupArgs.push_back("--exclude-larger-than");
    job.BackupArgs.push_back(std::to_string(leaveOut.LastLeaveOutLargerThanMiB) + "M");
  }
  const QString archive = QDir::cleanPath(QFileInfo(TntEdit1->text()).absoluteFilePath());
  job.BackupArgs.push_back("-o");
  job.BackupArgs.push_back(archive.toStdString());
  for (int i = 0; i < TntListBox1->count(); ++i)
    job.BackupArgs.push_back(
        QDir::cleanPath(QFileInfo(TntListBox1->item(i)->text()).absoluteFilePath()).toStdString());
  job.Name = jobs::schedule::JobNameFor(archive.toStdString());

  // The command-line program beside this one (installed), or in the build tree.
  QString cli = QCoreApplication::applicationDirPath() + QStringLiteral("/stashwick-cli");
  if (!QFileInfo(cli).isExecutable())
    cli = QCoreApplication::applicationDirPath() + QStringLiteral("/../cli/stashwick-cli");
  if (!QFileInfo(cli).isExecutable()) cli = QStringLiteral("stashwick-cli");
  const jobs::schedule::TScheduleOutcome outcome =
      jobs::schedule::InstallSchedule(job, QDir::cleanPath(cli).toStdString());
  if (outcome.Scheduled) {
    return QStringLiteral("This backup now runs by itself %1 (\"%2\").")
        .arg(how, QString::fromStdString(job.Name));
  }
  QString note = QStringLiteral("Not scheduled: %1.").arg(QString::fromStdString(outcome.Problem));
  if (!outcome.CrontabLine.empty()) {
    note += QStringLiteral(" To run it %1, add this line with \"crontab -e\": %2")
                .arg(how, QString::fromStdString(outcome.CrontabLine));
  }
  return note;
}

void TBackupFrame::ReturnToChoices() {
  // The predefined folders are added again when the job starts again.
  while (TntListBox1->count() > FHandPickedCount) delete TntListBox1->takeItem(FHandPickedCount);
  DProgressBar1->SetAnimated(false);
  PageContainer->setCurrentIndex(3);
  SetClickHandler(FFirstButton, [this] { Button1Click(); });
  SetClickHandler(FSecondButton, [this] { Button2Click(); });
  FSecondButton->setText(QStringLiteral("Next"));
  FSecondButton->setEnabled(true);
  FFirstButton->setEnabled(true);
}

}  // namespace ui
