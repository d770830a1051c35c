// Backup sets in the desktop program: "Keep earlier versions" on the backup wizard's mode page
// (its default for a new destination and for an existing set, and what the job is given), the
// restore wizard's restore points of a three-run set and the restore of run 1's state, and
// the contents browser's versions of one file, two of them restored byte for byte.
// Screenshots of the mode page, the restore points page and the versions view go to
// screenshots/.
#include <sys/time.h>

#include <QDir>
#include <QFileInfo>
#include <QtTest>
#include <filesystem>
#include <map>

#include "jobs/backup_job.h"
#include "jobs/history/set_reader.h"
#include "jobs/settings.h"
#include "platform/host_paths.h"
#include "tests/support/test_support.h"
#include "ui/backup_browser.h"
#include "ui/backup_frame.h"
#include "ui/job_status.h"
#include "ui/look.h"
#include "ui/main_form.h"
#include "ui/restore_frame.h"
#include "ui/versions_dialog.h"

using namespace ui;
namespace fs = std::filesystem;

namespace {

class TFakeDialogs : public TDialogs {
 public:
  std::optional<QString> NextFolder;
  bool ConfirmAnswer = false;
  QStringList Messages;
  QStringList Questions;

  std::optional<QString> BrowseFolder(QWidget*, const QString&) override { return NextFolder; }
  QString RunFileDialog(QWidget*, const TFileDialogSettings&, const QString& current) override {
    return current;
  }
  void ShowMessage(QWidget*, const QString&, const QString& text) override { Messages << text; }
  bool Confirm(QWidget*, const QString&, const QString& text) override {
    Questions << text;
    return ConfirmAnswer;
  }
  void ShowReport(QWidget*, const QString&, const QString& text, const QStringList&) override {
    Messages << text;
  }
  bool OpenUrl(const QUrl&) override { return true; }
};

void Shot(QWidget& w, const QString& name) {
  QDir().mkpath(QStringLiteral("screenshots"));
  QVERIFY(w.grab().save(QStringLiteral("screenshots/%1.png").arg(name)));
}

void Write(const std::string& path, const std::string& text, int64_t mtime) {
  fs::create_directories(fs::path(path).parent_path());
  testing_support::WriteFileText(path, text);
  const timeval times[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
  utimes(path.c_str(), times);
}

// Every file below root with its bytes, by path relative to root.
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    const auto bytes = testing_support::ReadFileBytes(e.path().string());
    out[fs::relative(e.path(), root).string()] = std::string(bytes.begin(), bytes.end());
  }
  return out;
}

std::string Text(const std::string& path) {
  const auto bytes = testing_support::ReadFileBytes(path);
  return {bytes.begin(), bytes.end()};
}

}  // namespace

class HistoryUiTest : public QObject {
  Q_OBJECT

 private:
  testing_support::TempDir dir_;
  std::shared_ptr<TFakeDialogs> dialogs_;
  std::unique_ptr<TMainForm> form_;
  // The tree of each run of the set, as backed up.
  std::map<int, std::map<std::string, std::string>> runTrees_;

  std::string Data(const std::string& rel = "") const {
    return dir_.Host("data") + (rel.empty() ? "" : "/" + rel);
  }
  QString SetFile() const { return QString::fromStdString(dir_.Host("set/home.swk")); }
  void Click(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
  template <class T>
  T* Frame() const {
    return qobject_cast<T*>(form_->CurrentFrame());
  }

  void NewForm(const jobs::TSettings& settings) {
    form_.reset();
    dialogs_ = std::make_shared<TFakeDialogs>();
    form_ = std::make_unique<TMainForm>(dialogs_, settings);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }

  void AddRun() {
    jobs::TBackupRequest backup;
    backup.Folders = {platform::HostToEnginePath(Data() + "/")};
    backup.ArchivePath = dir_.Engine("set/home.swk");
    backup.History = true;
    const jobs::TJobResult result = jobs::RunBackup(backup);
    QVERIFY2(result.Completed, qPrintable(QString::fromStdU16String(result.FatalMessage)));
    runTrees_[static_cast<int>(runTrees_.size()) + 1] = Tree(Data());
  }

  // Opens the restore wizard on the set and goes on to its restore points.
  TRestoreFrame* RestorePointsPage() {
    Click(form_->Button2());
    auto* restore = Frame<TRestoreFrame>();
    if (!restore) return nullptr;
    restore->TntEdit1->setText(SetFile());
    Click(form_->Button2());
    return restore;
  }

 private slots:
  void initTestCase() {
    ApplyApplicationLook();
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir_.Host("config")));
    qputenv("XDG_STATE_HOME", QByteArray::fromStdString(dir_.Host("state")));
    fs::create_directories(dir_.Host("set"));
    // Run 1: two files; run 2: a.txt changed, b.txt new; run 3: a.txt changed again,
    // c.txt gone.
    Write(Data("a.txt"), "first version of a", 1700000000);
    Write(Data("docs/c.txt"), "c stays until run 3", 1700000000);
    AddRun();
    Write(Data("a.txt"), "second version of a, longer", 1700100000);
    Write(Data("docs/b.txt"), "b arrives in run 2", 1700100000);
    AddRun();
    Write(Data("a.txt"), "third a", 1700200000);
    fs::remove(Data("docs/c.txt"));
    AddRun();
    QCOMPARE(jobs::history::FindSetRuns(dir_.Engine("set/home.swk")).size(), size_t{3});
  }

  void cleanup() { form_.reset(); }

  void keepVersionsIsTickedForASetAndRememberedOtherwise() {
    // A plain backup beside the set: a file, but no set.
    jobs::TBackupRequest plain;
    plain.Folders = {platform::HostToEnginePath(Data() + "/")};
    plain.ArchivePath = dir_.Engine("plain.swk");
    QVERIFY(jobs::RunBackup(plain).Completed);
    struct TCase {
      const char* name;
      std::string destination;
      bool remembered;
      bool ticked;
    };
    const TCase cases[] = {
        {"a new destination", dir_.Host("new.swk"), false, false},
        {"a new destination, ticked last time", dir_.Host("new.swk"), true, true},
        {"a plain backup", dir_.Host("plain.swk"), false, false},
        {"the first archive of a set", dir_.Host("set/home.swk"), false, true},
    };
    for (const TCase& c : cases) {
      jobs::TSettings settings;
      settings.LastDestination = c.destination;
      settings.LastHistory = c.remembered;
      NewForm(settings);
      Click(form_->Button1());
      auto* backup = Frame<TBackupFrame>();
      QVERIFY(backup);
      QVERIFY2(backup->KeepVersions->isChecked() == c.ticked, c.name);
      // Typing a set's name ticks it; a new name goes back to the remembered choice.
      backup->TntEdit1->setText(SetFile());
      QVERIFY2(backup->KeepVersions->isChecked(), c.name);
      backup->TntEdit1->setText(QString::fromStdString(dir_.Host("other.swk")));
      QVERIFY2(backup->KeepVersions->isChecked() == c.remembered, c.name);
    }

    // The user's own choice stays whatever the destination.
    NewForm(jobs::TSettings{});
    Click(form_->Button1());
    auto* backup = Frame<TBackupFrame>();
    Click(form_->Button2());
    Click(form_->Button2());
    QCOMPARE(backup->PageContainer->currentIndex(), 1);  // no folder yet: page 1 holds
    backup->PageContainer->setCurrentIndex(2);
    Shot(*form_, QStringLiteral("history-mode-page"));
    QVERIFY(backup->KeepVersions->isVisible());
    QVERIFY(!backup->KeepVersions->isChecked());
    QTest::mouseClick(backup->KeepVersions, Qt::LeftButton, {}, QPoint(8, 10));
    QVERIFY(backup->KeepVersions->isChecked());
    backup->TntEdit1->setText(QString::fromStdString(dir_.Host("plain.swk")));
    QVERIFY(backup->KeepVersions->isChecked());
  }

  void theWizardAddsARunOrAsksBeforeReplacingASet() {
    // Ticked: the job makes a run of a new set and the result says which.
    const std::string fresh = dir_.Host("fresh/home.swk");
    fs::create_directories(dir_.Host("fresh"));
    for (int run = 1; run <= 2; ++run) {
      jobs::TSettings settings;
      settings.LastFolders = {Data() + "/"};
      settings.LastDestination = fresh;
      settings.LastHistory = true;
      NewForm(settings);
      Click(form_->Button1());
      auto* backup = Frame<TBackupFrame>();
      for (int page = 0; page < 4; ++page) Click(form_->Button2());
      QTRY_COMPARE_WITH_TIMEOUT(form_->Button2()->text(), QStringLiteral("Finish"), 60000);
      QVERIFY(backup->LastRequest().History);
      const QString details = backup->Status()->Details();
      QVERIFY2(details.contains(QStringLiteral("Run %1 of the set").arg(run)), qPrintable(details));
      QVERIFY2(details.contains(QStringLiteral("Backup set: ")), qPrintable(details));
    }
    QCOMPARE(jobs::history::FindSetRuns(platform::HostToEnginePath(fresh)).size(), size_t{2});
    // Ticked for a new destination: offered so next time, from the settings file.
    QVERIFY(jobs::LoadSettings().LastHistory);

    // Cleared over an existing set: asked first, and "No" leaves the set as it was.
    const auto before = testing_support::ReadFileBytes(fresh);
    jobs::TSettings settings;
    settings.LastFolders = {Data() + "/"};
    settings.LastDestination = fresh;
    NewForm(settings);
    Click(form_->Button1());
    auto* backup = Frame<TBackupFrame>();
    QVERIFY(backup->KeepVersions->isChecked());
    for (int page = 0; page < 3; ++page) Click(form_->Button2());
    backup->KeepVersions->setChecked(false);
    Click(form_->Button2());
    QCOMPARE(dialogs_->Questions.size(), 1);
    QVERIFY2(dialogs_->Questions[0].contains(QStringLiteral("keeps earlier versions")),
             qPrintable(dialogs_->Questions[0]));
    QCOMPARE(backup->PageContainer->currentIndex(), 3);
    QVERIFY(testing_support::ReadFileBytes(fresh) == before);
  }

  void restorePointsListTheRunsAndRunOneRestores() {
    NewForm(jobs::TSettings{});
    TRestoreFrame* restore = RestorePointsPage();
    QVERIFY(restore);
    QCOMPARE(restore->PageContainer->currentIndex(), 2);
    QVERIFY(form_->Button1()->isEnabled());
    const auto runs = jobs::history::FindSetRuns(dir_.Engine("set/home.swk"));
    const jobs::history::TSetContents set =
        jobs::history::ReadSet(dir_.Engine("set/home.swk"), std::string());
    QTreeWidget* points = restore->RestorePoints;
    QCOMPARE(points->topLevelItemCount(), 3);
    // Files changed: run 1 both, run 2 a and b, run 3 a.
    const int changed[] = {2, 2, 1};
    for (int i = 0; i < 3; ++i) {
      QTreeWidgetItem* row = points->topLevelItem(i);
      QCOMPARE(row->text(0), QString::number(i + 1));
      QCOMPARE(row->text(1), RunTimeText(set.Catalogues.at(static_cast<uint32_t>(i + 1)).Started));
      QCOMPARE(row->text(2), QString::number(changed[i]));
      const QFileInfo archive(QString::fromStdU16String(platform::ShownPath(runs[i].Path)));
      QCOMPARE(row->text(3), SizeText(archive.size()));
    }
    QCOMPARE(restore->ChosenPoint(), 3u);  // the latest
    Shot(*form_, QStringLiteral("history-restore-points"));

    // Back and forward again keeps the list.
    Click(form_->Button1());
    QCOMPARE(restore->PageContainer->currentIndex(), 0);
    restore->ToFolder->setChecked(true);
    restore->FolderEdit->setText(QString::fromStdString(dir_.Host("out1")));
    dialogs_->ConfirmAnswer = true;  // make the folder
    Click(form_->Button2());
    QCOMPARE(restore->PageContainer->currentIndex(), 2);
    points->setCurrentItem(points->topLevelItem(0));
    QCOMPARE(restore->ChosenPoint(), 1u);
    Click(form_->Button2());
    QTRY_COMPARE_WITH_TIMEOUT(form_->Button2()->text(), QStringLiteral("Finish"), 60000);
    QVERIFY2(restore->Status()->Problems().isEmpty(),
             qPrintable(restore->Status()->Problems().join(QLatin1Char('\n'))));
    QVERIFY2(restore->Status()->Details().contains(QStringLiteral("state of run 1")),
             qPrintable(restore->Status()->Details()));
    // Below the chosen folder sits the tree's full path without its drive.
    const std::string restored = dir_.Host("out1") + Data();
    QVERIFY(Tree(restored) == runTrees_[1]);
  }

  void aPlainBackupHasNoRestorePoints() {
    NewForm(jobs::TSettings{});
    Click(form_->Button2());
    auto* restore = Frame<TRestoreFrame>();
    restore->TntEdit1->setText(QString::fromStdString(dir_.Host("plain.swk")));
    restore->ToFolder->setChecked(true);
    restore->FolderEdit->setText(QString::fromStdString(dir_.Host("out-plain")));
    dialogs_->ConfirmAnswer = true;
    Click(form_->Button2());
    QCOMPARE(restore->PageContainer->currentIndex(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(form_->Button2()->text(), QStringLiteral("Finish"), 60000);
  }

  void versionsOfAFileAreListedAndOneRestoresByteForByte() {
    NewForm(jobs::TSettings{});
    TRestoreFrame* restore = RestorePointsPage();
    QVERIFY(restore);
    // The state of run 2 in the browser: b.txt and c.txt both there.
    restore->RestorePoints->setCurrentItem(restore->RestorePoints->topLevelItem(1));
    Click(restore->PointLookInside);
    TBackupBrowser* browser = restore->Browser();
    QVERIFY(browser);
    QTRY_VERIFY_WITH_TIMEOUT(browser->Loaded(), 30000);
    QCOMPARE(browser->SetRun(), 2u);
    QVERIFY(browser->VersionsButton->isVisible());
    const auto& tree = browser->Model()->Tree();
    const auto stored = [&](const std::string& rel) {
      std::u16string name = platform::HostToEnginePath(Data(rel));
      for (char16_t& c : name)
        if (c == u'\\') c = u'/';
      return name;
    };
    QVERIFY(tree.Find(stored("docs/b.txt")) >= 0);
    QVERIFY(tree.Find(stored("docs/c.txt")) >= 0);
    QVERIFY2(browser->Summary()->text().startsWith(QStringLiteral("Run 2: 3 file(s)")),
             qPrintable(browser->Summary()->text()));

    // The versions of a.txt: one per run, sizes and runs as backed up.
    const int32_t node = tree.Find(stored("a.txt"));
    QVERIFY(node >= 0);
    browser->Tree()->setCurrentIndex(browser->Model()->IndexOf(node));
    QVERIFY(browser->VersionsButton->isEnabled());
    Click(browser->VersionsButton);
    TVersionsDialog* versions = browser->VersionsDialog();
    QVERIFY(versions);
    QCOMPARE(versions->List->topLevelItemCount(), 3);
    for (int run = 1; run <= 3; ++run) {
      QTreeWidgetItem* row = versions->List->topLevelItem(run - 1);
      QCOMPARE(row->text(3), QString::number(run));
      QCOMPARE(row->text(1),
               SizeText(static_cast<int64_t>(runTrees_[run].at("a.txt").size())));
    }
    QCOMPARE(versions->ChosenRun(), 3u);  // the newest
    Shot(*versions, QStringLiteral("history-versions"));

    // Run 1's version to a folder the user picks.
    versions->ChooseRun(1);
    dialogs_->NextFolder = QString::fromStdString(dir_.Host("out-version"));
    fs::create_directories(dir_.Host("out-version"));
    QSignalSpy handled(browser, &TBackupBrowser::JobHandled);
    versions->ToFolder->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(handled.count(), 1, 30000);
    QVERIFY2(dialogs_->Messages.last().contains(QStringLiteral("was restored")),
             qPrintable(dialogs_->Messages.last()));
    QCOMPARE(Text(dir_.Host("out-version") + Data("a.txt")), runTrees_[1].at("a.txt"));

    // Run 2's version to its place, after the question about the file there.
    versions->ChooseRun(2);
    dialogs_->ConfirmAnswer = true;
    const int asked = static_cast<int>(dialogs_->Questions.size());
    versions->ToOriginal->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(handled.count(), 2, 30000);
    QCOMPARE(dialogs_->Questions.size(), asked + 1);
    QCOMPARE(Text(Data("a.txt")), runTrees_[2].at("a.txt"));
    // Put back as the state has it: nothing half-written left beside it.
    for (const auto& e : fs::directory_iterator(Data()))
      QVERIFY2(e.path().filename().string().find("partial") == std::string::npos,
               e.path().c_str());
    versions->close();
    browser->close();
  }
};

QTEST_MAIN(HistoryUiTest)
#include "history_ui_test.moc"
