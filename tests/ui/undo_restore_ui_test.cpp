// The restore result page after a real restore over a long list of changed files: files
// that were newer on disk come first under a warning, "Undo this restore" asks first and
// then gives every replaced file back as it was and removes the file the restore made; a
// file changed since is named and "Undo changed files too" undoes it, keeping the change.
// Screenshots of the result page and of the undone page go to screenshots/.
#include <sys/stat.h>
#include <sys/time.h>

#include <QDir>
#include <QtTest>
#include <filesystem>
#include <map>

#include "jobs/backup_job.h"
#include "jobs/restore_job.h"
#include "jobs/threads/job_threads.h"
#include "platform/host_paths.h"
#include "tests/support/test_support.h"
#include "ui/look.h"
#include "ui/main_form.h"
#include "ui/restore_frame.h"

using namespace ui;
namespace fs = std::filesystem;

namespace {

class TFakeDialogs : public TDialogs {
 public:
  bool ConfirmAnswer = false;
  QStringList Messages;
  QStringList Questions;

  std::optional<QString> BrowseFolder(QWidget*, const QString&) override { return {}; }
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

// The real restore job on a worker thread.
class TRealRestore : public jobs::TJobThread {
 public:
  explicit TRealRestore(jobs::TRestoreRequest request) : FRequest(std::move(request)) {}

 protected:
  void run() override { Finish(jobs::RunRestore(FRequest, jobs::TSettings{})); }

 private:
  jobs::TRestoreRequest FRequest;
};

void Shot(QWidget& w, const QString& name) {
  QDir().mkpath(QStringLiteral("screenshots"));
  QVERIFY(w.grab().save(QStringLiteral("screenshots/%1.png").arg(name)));
}

void SetMTime(const std::string& path, int64_t seconds) {
  const timeval times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  utimes(path.c_str(), times);
}

// Bytes and modification time of every file below root, holding folders left out.
std::map<std::string, std::pair<std::string, int64_t>> Files(const std::string& root) {
  std::map<std::string, std::pair<std::string, int64_t>> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->path().filename() == ".stashwick-replaced") {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    struct stat st {};
    stat(it->path().c_str(), &st);
    const auto bytes = testing_support::ReadFileBytes(it->path().string());
    out[fs::relative(it->path(), root).string()] = {
        std::string(bytes.begin(), bytes.end()),
        int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
  }
  return out;
}

constexpr int kFiles = 300;

}  // namespace

class UndoRestoreUiTest : public QObject {
  Q_OBJECT

 private:
  testing_support::TempDir dir_;
  std::shared_ptr<TFakeDialogs> dialogs_;
  std::unique_ptr<TMainForm> form_;

  std::string Data(const std::string& rel) const { return dir_.Host("data/" + rel); }

 private slots:
  void initTestCase() {
    ApplyApplicationLook();
    qputenv("XDG_STATE_HOME", QByteArray::fromStdString(dir_.Host("state")));
    for (int i = 0; i < kFiles; ++i) {
      const std::string f =
          Data("folder" + std::to_string(i % 9) + "/report-" + std::to_string(i) + ".odt");
      fs::create_directories(fs::path(f).parent_path());
      testing_support::WriteFileText(f, "as backed up " + std::to_string(i));
      SetMTime(f, 1700000000);
    }
    jobs::TBackupRequest backup;
    backup.Folders = {platform::HostToEnginePath(dir_.Host("data") + "/")};
    backup.ArchivePath = dir_.Engine("home.swk");
    QVERIFY(jobs::RunBackup(backup).Completed);
  }

  void theResultPutsNewerFilesFirstAndUndoGivesEveryFileBack() {
    // Every file edited since; three of them after the backup was made (newer), one gone.
    for (int i = 0; i < kFiles; ++i) {
      const std::string f =
          Data("folder" + std::to_string(i % 9) + "/report-" + std::to_string(i) + ".odt");
      testing_support::WriteFileText(f, "edited " + std::to_string(i));
      SetMTime(f, i % 100 == 7 ? 1800000000 : 1600000000);
    }
    fs::remove(Data("folder0/report-0.odt"));
    const auto before = Files(dir_.Host("data"));

    dialogs_ = std::make_shared<TFakeDialogs>();
    form_ = std::make_unique<TMainForm>(dialogs_, jobs::TSettings{});
    form_->SetRestoreStarter(
        [](const jobs::TRestoreRequest& request) { return new TRealRestore(request); });
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    QTest::mouseClick(form_->Button2(), Qt::LeftButton);
    auto* restore = qobject_cast<TRestoreFrame*>(form_->CurrentFrame());
    QVERIFY(restore);
    restore->TntEdit1->setText(QString::fromStdString(dir_.Host("home.swk")));
    QVERIFY(restore->ReplaceNewer->isChecked());  // the default stays: replace
    QTest::mouseClick(form_->Button2(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(form_->Button2()->text(), QStringLiteral("Finish"), 60000);

    // The three newer files lead the listing; the warning says so.
    const QStringList listing = restore->Status()->Listing();
    QCOMPARE(listing.size(), kFiles);
    for (int i = 0; i < 3; ++i) {
      QVERIFY2(listing[i].startsWith(QStringLiteral("Replaced although newer on disk: ")),
               qPrintable(listing[i]));
    }
    QStringList newer = listing.mid(0, 3);
    newer.sort();
    QVERIFY2(newer[0].endsWith(QStringLiteral("folder0/report-207.odt")) &&
                 newer[1].endsWith(QStringLiteral("folder7/report-7.odt")) &&
                 newer[2].endsWith(QStringLiteral("folder8/report-107.odt")),
             qPrintable(newer.join(QLatin1Char('\n'))));
    QVERIFY(listing[3].startsWith(QStringLiteral("Replaced: ")));
    QVERIFY2(restore->Status()->Details().contains(QStringLiteral(
                 "Warning: 3 file(s) newer on disk than in the backup were replaced")),
             qPrintable(restore->Status()->Details()));
    QPushButton* undo = restore->Status()->ActionButton();
    QVERIFY(undo->isVisible());
    QCOMPARE(undo->text(), QStringLiteral("Undo this restore"));
    Shot(*form_, QStringLiteral("undo-restore-result-page"));
    form_->resize(900, 640);
    QCoreApplication::processEvents();
    Shot(*form_, QStringLiteral("undo-restore-result-page-large"));

    // Asked first; "No" changes nothing.
    undo->click();
    QCOMPARE(dialogs_->Questions.size(), 1);
    QVERIFY2(dialogs_->Questions[0].contains(
                 QStringLiteral(
                     "Undo this restore? %1 file(s) it replaced will be put back and 1 file(s) it "
                     "created will be removed.")
                     .arg(kFiles - 1)),
             qPrintable(dialogs_->Questions[0]));
    QVERIFY(Files(dir_.Host("data")) != before);

    // A file changed since the restore is named, then undone too on request, change kept.
    testing_support::WriteFileText(Data("folder1/report-1.odt"), "changed after the restore");
    dialogs_->ConfirmAnswer = true;
    undo->click();
    QVERIFY2(
        restore->Status()->Headline().startsWith(QStringLiteral("Restore undone, with problems")),
        qPrintable(restore->Status()->Headline()));
    QCOMPARE(restore->Status()->Problems().size(), 1);
    QVERIFY(restore->Status()->Problems()[0].contains(QStringLiteral("report-1.odt")));
    QCOMPARE(undo->text(), QStringLiteral("Undo changed files too"));
    Shot(*form_, QStringLiteral("undo-restore-with-a-changed-file"));
    undo->click();
    QCOMPARE(restore->Status()->Headline(), QStringLiteral("Restore undone."));
    QVERIFY(!undo->isVisible());
    QVERIFY(Files(dir_.Host("data")) == before);
    Shot(*form_, QStringLiteral("undo-restore-done"));
    form_.reset();
  }
};

QTEST_MAIN(UndoRestoreUiTest)
#include "undo_restore_ui_test.moc"
