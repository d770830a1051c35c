#include "ui/backup_browser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QAction>
#include <QPushButton>
#include <QUrl>
#include <optional>

#include "jobs/threads/job_threads.h"
#include "platform/host_paths.h"
#include "ui/archive_password.h"
#include "ui/main_form.h"
#include "ui/restore_button.h"

namespace ui {

namespace {

// The host path a stored name came from, when it names one (a backup's full paths do).
std::optional<QString> OriginalPath(const std::u16string& stored) {
  const auto host = platform::EngineToHostPath(stored);
  if (!host || host->empty() || host->front() != '/') return std::nullopt;
  return QFile::decodeName(QByteArray(host->data(), static_cast<qsizetype>(host->size())));
}

QString Shown(const std::u16string& stored) {
  return ShownStoredName(stored);
}

}  // namespace

TBackupBrowser::TBackupBrowser(TMainForm& form, QWidget* parent)
    : TContentsDialog(parent, TMode::Look), FForm(form) {
  setObjectName(QStringLiteral("BackupBrowser"));
  const TRestoreButton restore = AddRestoreButton(*Buttons(), QStringLiteral("RestoreFile"));
  RestoreButton = restore.Button;
  ToOriginal = restore.ToOriginal;
  ToFolder = restore.ToFolder;
  OpenButton = Buttons()->addButton(QStringLiteral("Open"), QDialogButtonBox::ActionRole);
  OpenButton->setObjectName(QStringLiteral("OpenFile"));
  connect(ToOriginal, &QAction::triggered, this, [this] { RestoreCurrent(false); });
  connect(ToFolder, &QAction::triggered, this, [this] { RestoreCurrent(true); });
  connect(OpenButton, &QPushButton::clicked, this, &TBackupBrowser::OpenCurrent);
  VersionsButton = Buttons()->addButton(QStringLiteral("Versions..."), QDialogButtonBox::ActionRole);
  VersionsButton->setObjectName(QStringLiteral("Versions"));
  VersionsButton->hide();
  connect(VersionsButton, &QPushButton::clicked, this, &TBackupBrowser::ShowVersions);
  connect(this, &TContentsDialog::LoadFinished, this, [this] {
    VersionsButton->setVisible(Set() != nullptr);
    UpdateButtons();
  });
  connect(Tree(), &QTreeView::doubleClicked, this, [this] {
    if (!CurrentFile().empty()) OpenCurrent();
  });
  connect(this, &TContentsDialog::CurrentChanged, this, &TBackupBrowser::UpdateButtons);
  UpdateButtons();
}

void TBackupBrowser::done(int result) {
  if (Busy()) return;
  TContentsDialog::done(result);
}

void TBackupBrowser::UpdateButtons() {
  const std::u16string file = CurrentFile();
  const bool ready = !file.empty() && !Busy();
  RestoreButton->setEnabled(ready);
  OpenButton->setEnabled(ready);
  // A name without a drive came from no place we know.
  ToOriginal->setEnabled(ready && OriginalPath(file).has_value());
  VersionsButton->setEnabled(!file.empty() && Set() != nullptr);
  if (FVersions) FVersions->SetRestoreEnabled(!Busy());
}

// The state a restore from this browser reads: the set's run shown, or the plain backup.
static std::optional<std::string> StateShown(const TContentsDialog& dialog) {
  if (!dialog.Set()) return std::nullopt;
  return std::to_string(dialog.SetRun());
}

void TBackupBrowser::ShowVersions() {
  const std::u16string file = CurrentFile();
  if (file.empty() || !Set() || FVersions) return;
  std::vector<jobs::history::TVersionOfFile> versions;
  if (const auto host = platform::EngineToHostPath(file))
    versions = jobs::history::VersionsOf(*Set(), *host);
  auto* dialog = new TVersionsDialog(this, Shown(file), std::move(versions),
                                     OriginalPath(file).has_value());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  FVersions = dialog;
  connect(dialog, &TVersionsDialog::RestoreAsked, this,
          [this, file](uint32_t run, bool toFolder) { RestoreVersion(file, run, toFolder); });
  UpdateButtons();
  dialog->open();
}

void TBackupBrowser::RestoreVersion(const std::u16string& file, uint32_t run, bool toFolder) {
  if (!Set() || run == 0) return;
  RestoreFile(file, toFolder, std::to_string(run));
}

void TBackupBrowser::RestoreCurrent(bool toFolder) {
  RestoreFile(CurrentFile(), toFolder, StateShown(*this));
}

void TBackupBrowser::RestoreFile(const std::u16string& file, bool toFolder,
                                 std::optional<std::string> at) {
  if (file.empty() || Busy()) return;
  // Questions go to the window the user is in.
  QWidget* asker = FVersions ? static_cast<QWidget*>(FVersions) : this;
  jobs::TRestoreRequest request;
  request.ArchivePath = EnginePathOf(Archive(), false);
  request.Items = {file};
  if (toFolder) {
    const std::optional<QString> folder =
        FForm.Dialogs().BrowseFolder(asker, QStringLiteral("Select a folder to restore to."));
    if (!folder) return;
    request.DestinationRoot = EnginePathOf(*folder, true);
  } else {
    const std::optional<QString> original = OriginalPath(file);
    if (!original) return;
    if (QFileInfo::exists(*original) &&
        !FForm.Dialogs().Confirm(
            asker, FForm.windowTitle(),
            QStringLiteral("%1 is there already. Replace it with the file from the backup?")
                .arg(*original))) {
      return;
    }
  }
  Start(request, false, Shown(file), std::move(at));
}

void TBackupBrowser::OpenCurrent() {
  const std::u16string file = CurrentFile();
  if (file.empty() || Busy()) return;
  const QString folder = FForm.OpenedFilesFolder();
  if (folder.isEmpty()) {
    FForm.Dialogs().ShowMessage(
        this, FForm.windowTitle(),
        QStringLiteral("No private folder could be made to open %1 from.").arg(Shown(file)));
    return;
  }
  jobs::TRestoreRequest request;
  request.ArchivePath = EnginePathOf(Archive(), false);
  request.Items = {file};
  request.DestinationRoot = EnginePathOf(folder, true);
  Start(request, true, Shown(file), StateShown(*this));
}

void TBackupBrowser::Start(const jobs::TRestoreRequest& given, bool open, const QString& name,
                           std::optional<std::string> at) {
  jobs::TRestoreRequest request = given;
  // Asked once per backup file while the browser shows it; a set's state was read with it.
  if (Set() && FPasswordArchive != request.ArchivePath) {
    FPassword = SetPassword();
    FPasswordArchive = request.ArchivePath;
  }
  if (FPasswordArchive != request.ArchivePath) {
    const std::optional<std::string> password =
        SettleArchivePassword(this, FForm.Dialogs(), FForm.windowTitle(), request.ArchivePath,
                              FForm.Settings().RestorePassword);
    if (!password) return;
    FPassword = *password;
    FPasswordArchive = request.ArchivePath;
  }
  request.Password = FPassword;
  FLastRequest = given;
  jobs::TJobThread* thread = FForm.NewRestoreThread(request, at);
  FJob = thread;
  SetNote(open ? QStringLiteral("Opening %1...").arg(name)
               : QStringLiteral("Restoring %1...").arg(name));
  UpdateButtons();
  connect(thread, &jobs::TJobThread::JobDone, this,
          [this, open, name](const jobs::TJobResult& result) { Done(result, open, name); });
  thread->start();
}

void TBackupBrowser::Done(const jobs::TJobResult& result, bool open, const QString& name) {
  FJob = nullptr;
  SetNote(QString());
  UpdateButtons();
  QStringList problems;
  for (const auto& s : result.Skipped) problems << QString::fromStdU16String(s);
  // Where the file went, as the job reports it.
  QString written;
  for (const auto& outcome : result.Outcomes) {
    if (outcome.Action != jobs::TItemOutcome::TAction::KeptNewer) {
      written = QString::fromStdU16String(platform::ShownPath(outcome.Path));
    }
  }
  const bool ok = result.Completed && problems.isEmpty();
  if (open) {
    // Only a file inside the private folder is ever handed to another program.
    const QString folder = QDir(FForm.OpenedFilesFolder()).absolutePath() + QLatin1Char('/');
    const QFileInfo file(written);
    if (ok && written.startsWith(folder) && file.isFile() && !file.isSymLink()) {
      if (!FForm.Dialogs().OpenUrl(QUrl::fromLocalFile(written))) {
        FForm.Dialogs().ShowMessage(
            this, FForm.windowTitle(),
            QStringLiteral("No program on this computer opens %1. It was restored to %2.")
                .arg(name, written));
      }
    } else {
      QString text = QStringLiteral("%1 could not be opened.").arg(name);
      if (!result.FatalMessage.empty()) {
        text += QLatin1Char('\n') + QString::fromStdU16String(result.FatalMessage);
      }
      FForm.Dialogs().ShowReport(this, FForm.windowTitle(), text, problems);
    }
  } else if (ok) {
    FForm.Dialogs().ShowMessage(this, FForm.windowTitle(),
                                written.isEmpty()
                                    ? QStringLiteral("%1 was restored.").arg(name)
                                    : QStringLiteral("%1 was restored to %2.").arg(name, written));
  } else {
    QString text = result.Cancelled ? QStringLiteral("The restore of %1 was cancelled.").arg(name)
                                    : QStringLiteral("%1 was not restored.").arg(name);
    if (!result.FatalMessage.empty()) {
      text += QLatin1Char('\n') + QString::fromStdU16String(result.FatalMessage);
    }
    FForm.Dialogs().ShowReport(this, FForm.windowTitle(), text, problems);
  }
  emit JobHandled();
}

}  // namespace ui
