// Drives the main window and both wizards offscreen, with the program's own font and style:
// page flow, the edge cases of the wizards, keys, remembered choices, a full backup and
// restore through the wizards with their progress and result pages, and a screenshot of
// every page.
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QThread>
#include <QtTest>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>

#include "jobs/backup_job.h"
#include "jobs/settings.h"
#include "platform/host_paths.h"
#include "platform/prompts.h"
#include "platform/streams.h"
#include "tests/support/test_support.h"
#include "ui/about_frame.h"
#include "ui/backup_frame.h"
#include "ui/help_page.h"
#include "ui/look.h"
#include "ui/main_form.h"
#include "ui/restore_frame.h"

using namespace ui;

namespace {

// Answers every dialog without a person and records what was asked.
class TFakeDialogs : public TDialogs {
 public:
  std::optional<QString> NextFolder;
  bool ConfirmFileDialog = true;
  QString NextFileName;
  QStringList Messages;
  QStringList ReportItems;  // of every report shown
  QList<QUrl> Opened;
  bool ConfirmAnswer = false;
  QStringList Questions;
  std::function<void()> WhileAsking;  // runs while a question is open
  bool OpenWorks = true;              // whether a program opens what is handed over
  QStringList Notified;               // title: text of each desktop notification

  std::optional<QString> BrowseFolder(QWidget*, const QString&) override { return NextFolder; }
  QString RunFileDialog(QWidget*, const TFileDialogSettings&, const QString& current) override {
    return ConfirmFileDialog ? NextFileName : current;
  }
  void ShowMessage(QWidget*, const QString&, const QString& text) override { Messages << text; }
  bool Confirm(QWidget*, const QString&, const QString& text) override {
    Questions << text;
    if (WhileAsking) WhileAsking();
    return ConfirmAnswer;
  }
  void ShowReport(QWidget*, const QString&, const QString& text,
                  const QStringList& items) override {
    Messages << text;
    ReportItems << items;
  }
  bool OpenUrl(const QUrl& url) override {
    Opened << url;
    return OpenWorks;
  }
  void Notify(QWidget*, const QString& title, const QString& text) override {
    Notified << title + QStringLiteral(": ") + text;
  }
};

// The engine's questions, held on the job's thread until the test opens the gate (then
// answered Ignore): a job the test can be sure is still running.
class TGatePrompts : public platform::IPrompts {
 public:
  ~TGatePrompts() override { Open(); }
  platform::TMsgResult MessageBox(const std::u16string&, platform::TMsgButtons) override {
    std::unique_lock lock(mutex_);
    ++asked_;
    opened_.wait(lock, [this] { return open_; });
    return platform::TMsgResult::Ignore;
  }
  bool InputBox(const std::u16string&, const std::u16string&, std::string&) override {
    return false;
  }
  int Asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
  int asked_ = 0;
};

struct TGateInstalled {
  std::shared_ptr<TGatePrompts> gate = std::make_shared<TGatePrompts>();
  TGateInstalled() { platform::SetPrompts(gate); }
  ~TGateInstalled() {
    gate->Open();
    platform::SetPrompts(nullptr);
  }
};

bool HasPartialFile(const std::string& folder) {
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    if (e.path().filename().string().find(".partial-") != std::string::npos) return true;
  }
  return false;
}

// The visible "why" line of a wizard page, if any.
QLabel* WhyOn(QWidget* page) {
  for (auto* label : page->findChildren<QLabel*>(QStringLiteral("Why")))
    if (!label->isHidden()) return label;
  return nullptr;
}

void Shot(QWidget& w, const QString& name) {
  QDir().mkpath(QStringLiteral("screenshots"));
  QVERIFY(w.grab().save(QStringLiteral("screenshots/%1.png").arg(name)));
}

// Dark pixels in the left part of a widget's picture, where a radio button's indicator is.
int DarkPixelsLeft(QWidget* w) {
  const QImage image = w->grab().toImage();
  int dark = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < std::min(18, image.width()); ++x) {
      if (QColor(image.pixel(x, y)).lightness() < 90) ++dark;
    }
  }
  return dark;
}

// Two folders, the second holding a file the job cannot open while held is alive: a backup
// of them stops at the engine's question after the first folder, part-way through the job.
struct THalfwayTree {
  testing_support::TempDir dir;
  std::unique_ptr<platform::TFileStream> held;
  THalfwayTree() {
    QDir().mkpath(QString::fromStdString(dir.Host("first")));
    QDir().mkpath(QString::fromStdString(dir.Host("second")));
    testing_support::WriteFileBytes(dir.Host("first/photo.raw"),
                                    testing_support::MakeData(3 << 20, 1));
    testing_support::WriteFileText(dir.Host("second/held.txt"), "held");
    held = std::make_unique<platform::TFileStream>(
        dir.Engine("second/held.txt"), platform::fmOpenRead | platform::fmShareExclusive);
  }
};

}  // namespace

class WizardTest : public QObject {
  Q_OBJECT

 private:
  std::shared_ptr<TFakeDialogs> dialogs_;
  std::unique_ptr<TMainForm> form_;

  template <typename T>
  T* Frame() {
    return qobject_cast<T*>(form_->CurrentFrame());
  }
  void Click(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }

  std::unique_ptr<testing_support::TempDir> config_;

  void NewForm(const jobs::TSettings& settings) {
    form_.reset();
    form_ = std::make_unique<TMainForm>(dialogs_, settings);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }

  // Runs the backup wizard to its job page over folders with the given size mode.
  TBackupFrame* StartBackup(const QStringList& folders, const QString& archive, bool small) {
    Click(form_->Button1());
    auto* backup = Frame<TBackupFrame>();
    for (const QString& folder : folders) {
      dialogs_->NextFolder = folder;
      Click(backup->TntButton1);
    }
    Click(form_->Button2());
    Click(form_->Button2());
    (small ? backup->SizeSmall : backup->SizeFast)->setChecked(true);
    Click(form_->Button2());
    backup->TntEdit1->setText(archive);
    Click(form_->Button2());
    return backup;
  }

 private slots:
  void initTestCase() {
    ApplyApplicationLook();  // what the program itself does at start-up
    // The settings file of these tests lives in a folder of its own.
    config_ = std::make_unique<testing_support::TempDir>();
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config_->Host()));
  }
  void cleanupTestCase() { config_.reset(); }

  void init() {
    dialogs_ = std::make_shared<TFakeDialogs>();
    NewForm(jobs::TSettings{});
  }
  void cleanup() { form_.reset(); }

  void startPageHasItsButtonsAndLinks() {
    QCOMPARE(form_->size(), QSize(690, 487));
    QCOMPARE(form_->windowTitle(), QStringLiteral("Stashwick"));
    QVERIFY(Frame<TAboutFrame>());
    QCOMPARE(form_->Button1()->text(), QStringLiteral("Create Backup"));
    QCOMPARE(form_->Button2()->text(), QStringLiteral("Restore Backup"));
    QCOMPARE(form_->Button3()->text(), QStringLiteral("Get Help"));
    QCOMPARE(form_->Button1()->geometry(), QRect(297, 454, 96, 25));
    QCOMPARE(form_->Button3()->geometry(), QRect(581, 454, 96, 25));
    QVERIFY(!form_->Button2()->isDefault());
    Shot(*form_, QStringLiteral("start-page"));
    QVERIFY(!form_->windowIcon().isNull());

    // No site named (or an example address): the help page that ships with the program.
    for (const char* address : {"", "https://www.example.com/stashwick/"}) {
      jobs::TSettings settings;
      settings.WebSiteAddress = address;
      NewForm(settings);
      dialogs_->Opened.clear();
      QCOMPARE(Frame<TAboutFrame>()->Label4->text(), QStringLiteral("Stashwick help"));
      Click(form_->Button3());
      QTest::mouseClick(Frame<TAboutFrame>()->Label4, Qt::LeftButton);
      QCOMPARE(dialogs_->Opened.size(), 2);
      for (const QUrl& url : dialogs_->Opened) {
        QVERIFY2(url.isLocalFile(), qPrintable(url.toString()));
        QFile page(url.toLocalFile());
        QVERIFY(page.open(QIODevice::ReadOnly));
        QVERIFY(page.readAll().contains("<h1>Stashwick help</h1>"));
      }
    }

    jobs::TSettings settings;
    settings.WebSiteAddress = "https://stashwick.test/";
    NewForm(settings);
    dialogs_->Opened.clear();
    QCOMPARE(Frame<TAboutFrame>()->Label4->text(), QStringLiteral("https://stashwick.test/"));
    Click(form_->Button3());
    QCOMPARE(dialogs_->Opened.value(0), QUrl(QStringLiteral("https://stashwick.test/forum")));
    QTest::mouseClick(Frame<TAboutFrame>()->Label4, Qt::LeftButton);
    QCOMPARE(dialogs_->Opened.value(1), QUrl(QStringLiteral("https://stashwick.test/")));
  }

  void backupWizardPageFlow() {
    Click(form_->Button1());
    auto* backup = Frame<TBackupFrame>();
    QVERIFY(backup);
    QCOMPARE(form_->Button2()->text(), QStringLiteral("Next"));
    QVERIFY(!form_->Button1()->isEnabled());
    Shot(*form_, QStringLiteral("backup-page-0"));

    // An empty list says what it means; Next leads to the usual folders, and with none
    // ticked there says why it goes no further.
    auto* emptyList = WhyOn(backup->PageContainer->widget(0));
    QVERIFY(emptyList && emptyList->isVisible());
    QVERIFY2(emptyList->text().contains(QStringLiteral("The list is empty")),
             qPrintable(emptyList->text()));
    Shot(*form_, QStringLiteral("backup-empty-list"));
    Click(form_->Button2());
    QCOMPARE(backup->PageContainer->currentIndex(), 1);
    for (int i = 0; i < backup->CheckListBox1->count(); ++i)
      QVERIFY(backup->CheckListBox1->item(i)->text() != QStringLiteral("Favorites directory"));
    Click(form_->Button2());
    QCOMPARE(backup->PageContainer->currentIndex(), 1);
    auto* nothing = WhyOn(backup->PageContainer->widget(1));
    QVERIFY(nothing && nothing->isVisible());
    QVERIFY2(nothing->text().startsWith(QStringLiteral("Nothing to back up")) ||
                 nothing->text().contains(QStringLiteral("none of the usual folders")),
             qPrintable(nothing->text()));
    Shot(*form_, QStringLiteral("backup-nothing-to-back-up"));
    Click(form_->Button1());
    QCOMPARE(backup->PageContainer->currentIndex(), 0);

    testing_support::TempDir dir;
    dialogs_->NextFolder = QString::fromStdString(dir.Host());
    Click(backup->TntButton1);
    Click(backup->TntButton1);  // the same folder again: one entry
    QCOMPARE(backup->TntListBox1->count(), 1);
    QVERIFY(!emptyList->isVisible());
    QCOMPARE(backup->TntListBox1->item(0)->text(), QString::fromStdString(dir.Host() + "/"));

    Click(form_->Button2());
    QCOMPARE(backup->PageContainer->currentIndex(), 1);
    QVERIFY(form_->Button1()->isEnabled());
    Shot(*form_, QStringLiteral("backup-page-1"));
    Click(form_->Button1());  // Back from page 1 disables Back
    QCOMPARE(backup->PageContainer->currentIndex(), 0);
    QVERIFY(!form_->Button1()->isEnabled());

    Click(form_->Button2());
    Click(form_->Button2());
    QCOMPARE(backup->PageContainer->currentIndex(), 2);
    QVERIFY(backup->SizeFast->isChecked());
    // Each choice shows as chosen: the checked radio carries a dark dot the other lacks, and
    // neither sits on the group's caption and border.
    auto* box = backup->findChild<QGroupBox*>(QStringLiteral("RadioGroup1"));
    for (QRadioButton* radio : {backup->SizeFast, backup->SizeSmall}) {
      QVERIFY(box->contentsRect().contains(radio->geometry()));
    }
    QVERIFY(DarkPixelsLeft(backup->SizeFast) > DarkPixelsLeft(backup->SizeSmall) + 4);
    Shot(*form_, QStringLiteral("backup-page-2-fast"));
    backup->SizeSmall->setChecked(true);
    QVERIFY(DarkPixelsLeft(backup->SizeSmall) > DarkPixelsLeft(backup->SizeFast) + 4);
    Shot(*form_, QStringLiteral("backup-page-2-small"));
    Click(form_->Button2());
    QCOMPARE(backup->PageContainer->currentIndex(), 3);
    QStringList titles;
    for (auto* group : backup->findChildren<QGroupBox*>()) titles << group->title();
    QVERIFY2(titles.contains(QStringLiteral(" Backup File ")), qPrintable(titles.join(',')));
    Shot(*form_, QStringLiteral("backup-page-3"));
    Click(form_->Button2());  // empty destination: nothing happens
    QCOMPARE(backup->PageContainer->currentIndex(), 3);

    dialogs_->ConfirmFileDialog = false;  // a cancelled dialog still fills the edit
    Click(backup->btnBrowse);
    QCOMPARE(backup->TntEdit1->text(), QDir::home().filePath(QStringLiteral("BackupFile.swk")));

    QPointer<TBackupFrame> old(backup);
    Click(form_->Button3());  // Cancel: a fresh start page
    QVERIFY(Frame<TAboutFrame>());
    QVERIFY(form_->Button1()->isEnabled());
    QTRY_VERIFY(old.isNull());
  }

  void restoreWizardForwardNeedsAPath() {
    Click(form_->Button2());
    auto* restore = Frame<TRestoreFrame>();
    QVERIFY(restore);
    QCOMPARE(form_->Button2()->text(), QStringLiteral("Next"));
    QVERIFY(!form_->Button1()->isEnabled());
    Shot(*form_, QStringLiteral("restore-page-0"));
    Click(form_->Button2());  // no backup file: says so and stays
    QCOMPARE(restore->PageContainer->currentIndex(), 0);
    QCOMPARE(dialogs_->Messages, QStringList{QStringLiteral("Select the backup file first.")});
    // A folder is no backup file: the same words as the command line's.
    testing_support::TempDir dir;
    restore->TntEdit1->setText(QString::fromStdString(dir.Host()));
    Click(form_->Button2());
    QCOMPARE(restore->PageContainer->currentIndex(), 0);
    QCOMPARE(dialogs_->Messages.value(1),
             QStringLiteral("\"%1\" is a folder, not a backup file: choose the backup file in it.")
                 .arg(QString::fromStdString(dir.Host())));
    dialogs_->ConfirmFileDialog = false;
    Click(restore->btnBrowse);
    QCOMPARE(restore->TntEdit1->text(), QDir::home().filePath(QStringLiteral("BackupFile.swk")));
  }

  void theDestinationIsAFile() {
    testing_support::TempDir dir;
    Click(form_->Button1());
    auto* backup = Frame<TBackupFrame>();
    dialogs_->NextFolder = QString::fromStdString(dir.Host());
    Click(backup->TntButton1);
    for (int i = 0; i < 3; ++i) Click(form_->Button2());
    QCOMPARE(backup->PageContainer->currentIndex(), 3);
    // A folder that does not exist is refused with a message naming it; the page stays.
    backup->TntEdit1->setText(QString::fromStdString(dir.Host("nowhere/b.swk")));
    Click(form_->Button2());
    QCOMPARE(backup->PageContainer->currentIndex(), 3);
    QCOMPARE(dialogs_->Messages.size(), 1);
    QVERIFY2(dialogs_->Messages[0].contains(QString::fromStdString(dir.Host("nowhere"))),
             qPrintable(dialogs_->Messages[0]));
    // A folder gets the usual file name.
    QDir().mkpath(QString::fromStdString(dir.Host("target")));
    backup->TntEdit1->setText(QString::fromStdString(dir.Host("target")));
    QTest::keyClick(backup->TntEdit1, Qt::Key_Return);  // Enter in the edit: Next
    QCOMPARE(backup->TntEdit1->text(), QString::fromStdString(dir.Host("target/BackupFile.swk")));
    QCOMPARE(backup->LastRequest().ArchivePath, dir.Engine("target/BackupFile.swk"));
    QTRY_COMPARE_WITH_TIMEOUT(form_->Button2()->text(), QStringLiteral("Finish"), 30000);
  }

  void enterIsNextAndEscapeIsCancel() {
    testing_support::TempDir dir;
    Click(form_->Button1());
    auto* backup = Frame<TBackupFrame>();
    dialogs_->NextFolder = QString::fromStdString(dir.Host());
    Click(backup->TntButton1);
    QVERIFY(form_->Button2()->isDefault());
    QTest::keyClick(backup->TntListBox1, Qt::Key_Return);
    QCOMPARE(backup->PageContainer->currentIndex(), 1);
    QTest::keyClick(form_.get(), Qt::Key_Enter);
    QCOMPARE(backup->PageContainer->currentIndex(), 2);
    QTest::keyClick(form_.get(), Qt::Key_Escape);
    QVERIFY(Frame<TAboutFrame>());
    // On the start page Esc and Enter do nothing (its buttons lead to different places).
    QTest::keyClick(form_.get(), Qt::Key_Escape);
    QTest::keyClick(form_.get(), Qt::Key_Return);
    QVERIFY(Frame<TAboutFrame>());
    QVERIFY(dialogs_->Opened.isEmpty());
  }

  void theLastChoicesAreOfferedAgain() {
    testing_support::TempDir dir;
    QDir().mkpath(QString::fromStdString(dir.Host("data")));
    const QString archive = QString::fromStdString(dir.Host("out.swk"));
    StartBackup({QString::fromStdString(dir.Host("data"))}, archive, true);
    QTRY_COMPARE_WITH_TIMEOUT(form_->Button2()->text(), QStringLiteral("Finish"), 30000);

    NewForm(jobs::LoadSettings());  // as the next start of the program
    Click(form_->Button1());
    auto* backup = Frame<TBackupFrame>();
    QCOMPARE(backup->TntListBox1->count(), 1);
    QCOMPARE(backup->TntListBox1->item(0)->text(), QString::fromStdString(dir.Host("data/")));
    QVERIFY(backup->SizeSmall->isChecked());
    QCOMPARE(backup->TntEdit1->text(), archive);
    // The restore wizard offers the backup written last.
    Click(form_->Button3());
    Click(form_->Button2());
    QCOMPARE(Frame<TRestoreFrame>()->TntEdit1->text(), archive);
    const jobs::TSettings stored = jobs::LoadSettings();
    QCOMPARE(stored.RestorePassword, jobs::TSettings{}.RestorePassword);
  }

  void theRunningPagesShowTheWholeJobsProgress() {
    THalfwayTree tree;
    TGateInstalled prompts;
    auto* backup = StartBackup({QString::fromStdString(tree.dir.Host("first")),
                                QString::fromStdString(tree.dir.Host("second"))},
                               QString::fromStdString(tree.dir.Host("out.swk")), false);
    QTRY_COMPARE_WITH_TIMEOUT(prompts.gate->Asked(), 1, 30000);
    // The first folder is done: its bytes are nearly all of the job's, its file one of two.
    // The page redraws from the job's latest snapshot on a timer, so on a busy machine it may
    // still show an earlier one (most bytes of the first file, none done): wait for the
    // snapshot the job stopped at, naming the held file.
    QTRY_VERIFY_WITH_TIMEOUT(backup->Status()->ProgressText().contains(QStringLiteral("held.txt")),
                             30000);
    QVERIFY(backup->Status()->Percent() >= 90);
    QVERIFY(backup->Status()->Percent() < 100);
    const QString text = backup->Status()->ProgressText();
    QVERIFY2(text.contains(QStringLiteral("1 of 2 files")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("of 3.0 MiB")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("held.txt")), qPrintable(text));
    QVERIFY(backup->DProgressBar1->isHidden());  // one bar: the status panel's
    Shot(*form_, QStringLiteral("backup-running"));

    prompts.gate->Open();  // Ignore: done, with the held file named as a problem
    QTRY_COMPARE_WITH_TIMEOUT(form_->Button2()->text(), QStringLiteral("Finish"), 30000);
    QCOMPARE(backup->Status()->Outcome(), TJobStatus::TOutcome::DoneWithProblems);
    QCOMPARE(backup->Status()->Icon(), QStyle::SP_MessageBoxWarning);
    QVERIFY2(backup->Status()->Headline().startsWith(QStringLiteral("Backup done, with problems")),
             qPrintable(backup->Status()->Headline()));
    QCOMPARE(backup->Status()->Problems().size(), 1);
    QVERIFY(backup->Status()->Problems()[0].contains(
        QString::fromStdString(tree.dir.Host("second/held.txt"))));
    QVERIFY(dialogs_->Messages.isEmpty());  // the page says it all
    Shot(*form_, QStringLiteral("backup-result-problems"));
  }

  void fullBackupAndRestoreThroughTheWizards() {
    testing_support::TempDir dir;
    QDir().mkpath(QString::fromStdString(dir.Host("data/sub")));
    testing_support::WriteFileText(dir.Host("data/a.txt"), "alpha");
    testing_support::WriteFileText(dir.Host("data/sub/b.txt"), std::string(100000, 'b'));
    const QString archive = QString::fromStdString(dir.Host("out.swk"));

    Click(form_->Button1());
    auto* backup = Frame<TBackupFrame>();
    dialogs_->NextFolder = QString::fromStdString(dir.Host("data"));
    Click(backup->TntButton1);
    Click(form_->Button2());
    Click(form_->Button2());
    backup->SizeSmall->setChecked(true);
    Click(form_->Button2());
    backup->TntEdit1->setText(archive);
    Click(form_->Button2());
    QCOMPARE(backup->PageContainer->currentIndex(), 4);
    QVERIFY(backup->LastRequest().SmallMode);
    QVERIFY(backup->DProgressBar1->isHidden());  // one bar: the status panel's
    Shot(*form_, QStringLiteral("backup-page-4"));
    QTRY_COMPARE_WITH_TIMEOUT(form_->Button2()->text(), QStringLiteral("Finish"), 60000);
    QVERIFY(form_->Button2()->isEnabled());
    QVERIFY(backup->DProgressBar1->isHidden());
    QVERIFY(!form_->Button3()->isEnabled());  // Finish is the way out
    QCOMPARE(
        backup->PageContainer->widget(4)->findChild<QLabel*>(QStringLiteral("Heading"))->text(),
        QStringLiteral("Backup done"));
    QVERIFY2(dialogs_->Messages.isEmpty(), qPrintable(dialogs_->Messages.join("\n")));
    QVERIFY(QFile::exists(archive));
    QCOMPARE(backup->Status()->Outcome(), TJobStatus::TOutcome::Done);
    QCOMPARE(backup->Status()->Headline(), QStringLiteral("Backup done."));
    QCOMPARE(backup->Status()->Icon(), QStyle::SP_MessageBoxInformation);
    QCOMPARE(backup->Status()->Percent(), 100);
    const QString details = backup->Status()->Details();
    QVERIFY2(details.startsWith(QStringLiteral("2 file(s), 97.7 KiB, in ")), qPrintable(details));
    QVERIFY2(details.contains(QStringLiteral("Backup file: ") + archive + QStringLiteral(" (")),
             qPrintable(details));
    QVERIFY(backup->Status()->Problems().isEmpty());
    Shot(*form_, QStringLiteral("backup-result-done"));

    Click(form_->Button2());  // Finish -> start page
    QVERIFY(Frame<TAboutFrame>());

    QVERIFY(QFile::remove(QString::fromStdString(dir.Host("data/a.txt"))));
    QVERIFY(QDir(QString::fromStdString(dir.Host("data/sub"))).removeRecursively());

    Click(form_->Button2());
    auto* restore = Frame<TRestoreFrame>();
    restore->TntEdit1->setText(archive);
    Click(form_->Button2());
    QCOMPARE(restore->PageContainer->currentIndex(), 1);
    Shot(*form_, QStringLiteral("restore-page-1"));
    QTRY_COMPARE_WITH_TIMEOUT(form_->Button2()->text(), QStringLiteral("Finish"), 60000);
    QVERIFY2(dialogs_->Messages.isEmpty(), qPrintable(dialogs_->Messages.join("\n")));
    QCOMPARE(restore->Status()->Headline(), QStringLiteral("Restore done."));
    QVERIFY2(restore->Status()->Details().startsWith(QStringLiteral("2 file(s), 97.7 KiB, in ")),
             qPrintable(restore->Status()->Details()));
    QVERIFY(restore->Status()->Details().contains(QStringLiteral("came from")));
    Shot(*form_, QStringLiteral("restore-result-done"));
    QCOMPARE(testing_support::ReadFileBytes(dir.Host("data/a.txt")).size(), size_t{5});
    QCOMPARE(testing_support::ReadFileBytes(dir.Host("data/sub/b.txt")).size(), size_t{100000});
  }

  // A file that is no backup: the result names it, in the command line's words.
  void aFileThatIsNoBackupIsNamed() {
    testing_support::TempDir dir;
    testing_support::WriteFileText(dir.Host("junk.swk"), "not an archive at all");
    Click(form_->Button2());
    auto* restore = Frame<TRestoreFrame>();
    restore->TntEdit1->setText(QString::fromStdString(dir.Host("junk.swk")));
    Click(form_->Button2());
    QTRY_COMPARE_WITH_TIMEOUT(form_->Button2()->text(), QStringLiteral("Finish"), 30000);
    const QString details = restore->Status()->Details();
    QVERIFY2(details.startsWith(QString::fromStdString(dir.Host("junk.swk")) +
                                QStringLiteral(": Invalid archive file.")),
             qPrintable(details));
  }

  void aFailedJobShowsItsMessageAndFinishes() {
    Click(form_->Button2());
    auto* restore = Frame<TRestoreFrame>();
    testing_support::TempDir dir;
    restore->TntEdit1->setText(QString::fromStdString(dir.Host("missing.swk")));
    Click(form_->Button2());
    QTRY_COMPARE_WITH_TIMEOUT(form_->Button2()->text(), QStringLiteral("Finish"), 30000);
    QVERIFY(dialogs_->Messages.isEmpty());
    QCOMPARE(restore->Status()->Outcome(), TJobStatus::TOutcome::Failed);
    QCOMPARE(restore->Status()->Headline(), QStringLiteral("Restore failed."));
    QCOMPARE(restore->Status()->Icon(), QStyle::SP_MessageBoxCritical);
    QVERIFY(restore->Status()->Details().contains(QStringLiteral("not found")));
    QVERIFY(!QFile::exists(QString::fromStdString(dir.Host("missing.swk"))));
    Shot(*form_, QStringLiteral("restore-result-failed"));
  }

  void cancelOnTheRunningBackupAsksThenKeepsThePreviousArchive() {
    testing_support::TempDir dir;
    QDir().mkpath(QString::fromStdString(dir.Host("data")));
    testing_support::WriteFileText(dir.Host("data/a.txt"), "alpha");
    testing_support::WriteFileText(dir.Host("data/held.txt"), "held");
    testing_support::WriteFileText(dir.Host("out.swk"), "the previous backup");
    const auto previous = testing_support::ReadFileBytes(dir.Host("out.swk"));
    // held.txt cannot be opened: the job waits at the engine's question until the gate opens.
    platform::TFileStream held(dir.Engine("data/held.txt"),
                               platform::fmOpenRead | platform::fmShareExclusive);
    TGateInstalled prompts;

    Click(form_->Button1());
    auto* backup = Frame<TBackupFrame>();
    dialogs_->NextFolder = QString::fromStdString(dir.Host("data"));
    Click(backup->TntButton1);
    Click(form_->Button2());
    Click(form_->Button2());
    Click(form_->Button2());
    backup->TntEdit1->setText(QString::fromStdString(dir.Host("out.swk")));
    Click(form_->Button2());
    QTRY_COMPARE_WITH_TIMEOUT(prompts.gate->Asked(), 1, 30000);

    dialogs_->ConfirmAnswer = false;  // "No": the job goes on, the page stays
    Click(form_->Button3());
    QCOMPARE(dialogs_->Questions.size(), 1);
    QVERIFY(dialogs_->Questions[0].contains(QStringLiteral("Stop the backup?")));
    QCOMPARE(Frame<TBackupFrame>(), backup);
    QCOMPARE(backup->PageContainer->currentIndex(), 4);

    dialogs_->ConfirmAnswer = true;
    Click(form_->Button3());
    QCOMPARE(dialogs_->Questions.size(), 2);
    prompts.gate->Open();
    QTRY_COMPARE_WITH_TIMEOUT(form_->Button2()->text(), QStringLiteral("Finish"), 30000);
    QCOMPARE(Frame<TBackupFrame>(), backup);
    QVERIFY(dialogs_->Messages.isEmpty());
    QCOMPARE(backup->Status()->Outcome(), TJobStatus::TOutcome::Cancelled);
    QVERIFY2(backup->Status()->Details().contains(QStringLiteral("cancelled")),
             qPrintable(backup->Status()->Details()));
    QCOMPARE(testing_support::ReadFileBytes(dir.Host("out.swk")), previous);
    QVERIFY(!HasPartialFile(dir.Host()));
    QCOMPARE(backup->findChild<QLabel*>(QStringLiteral("JobStatus"))->text(),
             QStringLiteral("The backup was cancelled."));
    Shot(*form_, QStringLiteral("backup-cancelled"));

    // Back to the choices, all of them kept.
    QVERIFY(form_->Button1()->isEnabled());
    Click(form_->Button1());
    QCOMPARE(backup->PageContainer->currentIndex(), 3);
    QCOMPARE(backup->TntEdit1->text(), QString::fromStdString(dir.Host("out.swk")));
    QCOMPARE(backup->TntListBox1->count(), 1);
    QCOMPARE(form_->Button2()->text(), QStringLiteral("Next"));
    QVERIFY(form_->Button2()->isEnabled());
    Click(form_->Button1());
    QCOMPARE(backup->PageContainer->currentIndex(), 2);
  }

  void cancelOnTheRunningRestoreAsksThenLeavesTheFilesAlone() {
    testing_support::TempDir dir;
    QDir().mkpath(QString::fromStdString(dir.Host("data")));
    testing_support::WriteFileText(dir.Host("data/new.txt"), "damaged in the backup");
    testing_support::WriteFileText(dir.Host("data/b.txt"), "restored bytes");
    jobs::TBackupRequest request;
    request.Folders = {platform::HostToEnginePath(dir.Host("data") + "/")};
    request.ArchivePath = dir.Engine("out.swk");
    QVERIFY(jobs::RunBackup(request).Completed);
    // A damaged item makes the engine ask; the job waits there until the gate opens.
    auto bytes = testing_support::ReadFileBytes(dir.Host("out.swk"));
    const std::string needle = "damaged in";
    auto it = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
    QVERIFY(it != bytes.end());
    *it ^= 0xFF;
    testing_support::WriteFileBytes(dir.Host("out.swk"), bytes);
    QVERIFY(QFile::remove(QString::fromStdString(dir.Host("data/new.txt"))));
    testing_support::WriteFileText(dir.Host("data/b.txt"), "old b");
    TGateInstalled prompts;

    Click(form_->Button2());
    auto* restore = Frame<TRestoreFrame>();
    restore->TntEdit1->setText(QString::fromStdString(dir.Host("out.swk")));
    Click(form_->Button2());
    QTRY_COMPARE_WITH_TIMEOUT(prompts.gate->Asked(), 1, 30000);
    dialogs_->ConfirmAnswer = true;
    Click(form_->Button3());
    QVERIFY(dialogs_->Questions.value(0).contains(QStringLiteral("Stop the restore?")));
    prompts.gate->Open();
    QTRY_COMPARE_WITH_TIMEOUT(form_->Button2()->text(), QStringLiteral("Finish"), 30000);
    QVERIFY(dialogs_->Messages.isEmpty());
    QCOMPARE(restore->Status()->Outcome(), TJobStatus::TOutcome::Cancelled);
    QVERIFY2(restore->Status()->Details().contains(QStringLiteral("cancelled")),
             qPrintable(restore->Status()->Details()));
    // The damaged item is named in the page's list and not written out; the other file is
    // either as it was or restored.
    const QString items = restore->Status()->Problems().join(QLatin1Char('\n'));
    QVERIFY2(items.contains(QString::fromStdString(dir.Host("data/new.txt"))), qPrintable(items));
    QVERIFY(!QFile::exists(QString::fromStdString(dir.Host("data/new.txt"))));
    const auto b = testing_support::ReadFileBytes(dir.Host("data/b.txt"));
    const std::string bText(b.begin(), b.end());
    QVERIFY2(bText == "old b" || bText == "restored bytes", bText.c_str());
    Shot(*form_, QStringLiteral("restore-cancelled"));

    QVERIFY(form_->Button1()->isEnabled());
    Click(form_->Button1());
    QCOMPARE(restore->PageContainer->currentIndex(), 0);
    QCOMPARE(restore->TntEdit1->text(), QString::fromStdString(dir.Host("out.swk")));
    QCOMPARE(form_->Button2()->text(), QStringLiteral("Next"));
  }

  void theRestoreRunningPageAndItsProblems() {
    testing_support::TempDir dir;
    QDir().mkpath(QString::fromStdString(dir.Host("first")));
    QDir().mkpath(QString::fromStdString(dir.Host("second")));
    testing_support::WriteFileBytes(dir.Host("first/photo.raw"),
                                    testing_support::MakeData(3 << 20, 2));
    testing_support::WriteFileText(dir.Host("second/new.txt"), "damaged in the backup");
    jobs::TBackupRequest request;
    request.Folders = {platform::HostToEnginePath(dir.Host("first") + "/"),
                       platform::HostToEnginePath(dir.Host("second") + "/")};
    request.ArchivePath = dir.Engine("out.swk");
    QVERIFY(jobs::RunBackup(request).Completed);
    auto bytes = testing_support::ReadFileBytes(dir.Host("out.swk"));
    const std::string needle = "damaged in";
    auto it = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
    QVERIFY(it != bytes.end());
    *it ^= 0xFF;
    testing_support::WriteFileBytes(dir.Host("out.swk"), bytes);
    TGateInstalled prompts;

    Click(form_->Button2());
    auto* restore = Frame<TRestoreFrame>();
    restore->TntEdit1->setText(QString::fromStdString(dir.Host("out.swk")));
    Click(form_->Button2());
    QTRY_COMPARE_WITH_TIMEOUT(prompts.gate->Asked(), 1, 30000);
    // As with the backup: wait for the snapshot the job stopped at, not an earlier one.
    QTRY_VERIFY_WITH_TIMEOUT(
        restore->Status()->ProgressText().contains(QStringLiteral("1 of 2 files")), 30000);
    QVERIFY(restore->Status()->Percent() >= 90);
    QVERIFY(restore->Status()->Percent() < 100);
    QVERIFY2(restore->Status()->ProgressText().contains(QStringLiteral("1 of 2 files")),
             qPrintable(restore->Status()->ProgressText()));
    Shot(*form_, QStringLiteral("restore-running"));

    prompts.gate->Open();
    QTRY_COMPARE_WITH_TIMEOUT(form_->Button2()->text(), QStringLiteral("Finish"), 30000);
    QCOMPARE(restore->Status()->Outcome(), TJobStatus::TOutcome::DoneWithProblems);
    QCOMPARE(restore->Status()->Problems().size(), 1);
    QVERIFY(restore->Status()->Problems()[0].contains(
        QString::fromStdString(dir.Host("second/new.txt"))));
    Shot(*form_, QStringLiteral("restore-result-problems"));
  }

  void theReportShowsEveryItemInOneCopyableList() {
    TQtDialogs real;
    const QStringList items = {QStringLiteral("/data/fifo: left out, a named pipe"),
                               QStringLiteral("/data/b.txt: changed while it was read")};
    QString listed;
    bool readOnly = false;
    int dialogs = 0;
    // Answered as soon as the report is up, however long that takes on a busy machine.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      poll.stop();
      ++dialogs;
      auto* list = dialog->findChild<QPlainTextEdit*>(QStringLiteral("ReportItems"));
      if (list) {
        listed = list->toPlainText();
        readOnly = list->isReadOnly();
      }
      for (auto* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Copy")) button->click();
      }
      dialog->reject();
    });
    poll.start();
    real.ShowReport(form_.get(), QStringLiteral("Stashwick"),
                    QStringLiteral("The backup has finished."), items);
    QCOMPARE(dialogs, 1);
    QCOMPARE(listed, items.join(QLatin1Char('\n')));
    QVERIFY(readOnly);
    QCOMPARE(QApplication::clipboard()->text(), items.join(QLatin1Char('\n')));
  }

  // The usual folders alone make a backup; the ticks are offered again next time.
  void theUsualFoldersAloneAreBackedUp() {
    testing_support::TempDir dir;
    QDir().mkpath(QString::fromStdString(dir.Host("docs")));
    testing_support::WriteFileText(dir.Host("docs/letter.txt"), "dear ann");
    const QString dirs = QString::fromStdString(config_->Host("user-dirs.dirs"));
    {
      QFile file(dirs);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(QByteArray("XDG_DOCUMENTS_DIR=\"") + QByteArray::fromStdString(dir.Host("docs")) +
                 "\"\n");
    }
    struct TRemove {
      QString path;
      ~TRemove() { QFile::remove(path); }
    } remove{dirs};
    NewForm(jobs::TSettings{});
    Click(form_->Button1());
    auto* backup = Frame<TBackupFrame>();
    QCOMPARE(backup->TntListBox1->count(), 0);
    Click(form_->Button2());
    QListWidgetItem* documents = nullptr;
    for (int i = 0; i < backup->CheckListBox1->count(); ++i) {
      if (backup->CheckListBox1->item(i)->text() == QStringLiteral("My Documents directory"))
        documents = backup->CheckListBox1->item(i);
    }
    QVERIFY(documents);
    documents->setCheckState(Qt::Checked);
    Click(form_->Button2());
    QCOMPARE(backup->PageContainer->currentIndex(), 2);
    Click(form_->Button2());
    const QString archive = QString::fromStdString(dir.Host("out.swk"));
    backup->TntEdit1->setText(archive);
    Click(form_->Button2());
    QTRY_COMPARE_WITH_TIMEOUT(form_->Button2()->text(), QStringLiteral("Finish"), 30000);
    QCOMPARE(backup->Status()->Outcome(), TJobStatus::TOutcome::Done);
    QCOMPARE(backup->LastRequest().Folders, std::vector<std::u16string>{dir.Engine("docs/")});

    NewForm(jobs::LoadSettings());  // the next start: the tick is there again
    Click(form_->Button1());
    backup = Frame<TBackupFrame>();
    bool ticked = false;
    for (int i = 0; i < backup->CheckListBox1->count(); ++i) {
      if (backup->CheckListBox1->item(i)->text() == QStringLiteral("My Documents directory"))
        ticked = backup->CheckListBox1->item(i)->checkState() == Qt::Checked;
    }
    QVERIFY(ticked);
  }

  // While "Stop the backup?" is open the job is held: it does not finish behind the
  // question, and carries on when the answer is No.
  void theStopQuestionHoldsTheJob() {
    testing_support::TempDir dir;
    QDir().mkpath(QString::fromStdString(dir.Host("data")));
    for (int i = 0; i < 16; ++i) {
      testing_support::WriteFileBytes(dir.Host("data/f" + std::to_string(i) + ".bin"),
                                      testing_support::MakeData(1 << 20, static_cast<uint32_t>(i)));
    }
    const QString archive = QString::fromStdString(dir.Host("out.swk"));
    bool heldWhileAsking = false;
    dialogs_->WhileAsking = [&] {
      // Long enough for the whole job to end if it were not held.
      QThread::msleep(1500);
      heldWhileAsking = !QFile::exists(archive);
    };
    dialogs_->ConfirmAnswer = false;
    auto* backup = StartBackup({QString::fromStdString(dir.Host("data"))}, archive, false);
    QVERIFY(backup->JobRunning());
    Click(form_->Button3());
    QCOMPARE(dialogs_->Questions.size(), 1);
    QVERIFY(heldWhileAsking);
    QVERIFY(backup->JobRunning());
    QTRY_COMPARE_WITH_TIMEOUT(form_->Button2()->text(), QStringLiteral("Finish"), 30000);
    QCOMPARE(backup->Status()->Outcome(), TJobStatus::TOutcome::Done);
    QVERIFY(QFile::exists(archive));
  }

  // A job that ends while the window is not the active one sends a desktop notification.
  void aJobEndingUnseenNotifies() {
    THalfwayTree tree;
    TGateInstalled prompts;  // the job waits at its question until the gate opens
    StartBackup({QString::fromStdString(tree.dir.Host("first")),
                 QString::fromStdString(tree.dir.Host("second"))},
                QString::fromStdString(tree.dir.Host("out.swk")), false);
    QTRY_COMPARE_WITH_TIMEOUT(prompts.gate->Asked(), 1, 30000);
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QVERIFY(!form_->isActiveWindow());
    prompts.gate->Open();
    QTRY_COMPARE_WITH_TIMEOUT(form_->Button2()->text(), QStringLiteral("Finish"), 30000);
    QCOMPARE(dialogs_->Notified.size(), 1);
    QVERIFY2(dialogs_->Notified[0].startsWith(QStringLiteral("Backup done, with problems: ")),
             qPrintable(dialogs_->Notified[0]));
  }

  // Keyboard focus shows: a button reached with Tab is drawn differently from the same button
  // without focus, and so is the start page's link.
  void keyboardFocusIsVisible() {
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    auto* link = Frame<TAboutFrame>()->Label4;
    for (QWidget* w : {static_cast<QWidget*>(form_->Button1()), static_cast<QWidget*>(link)}) {
      form_->setFocus(Qt::OtherFocusReason);
      const QImage plain = w->grab().toImage();
      w->setFocus(Qt::TabFocusReason);
      QVERIFY(w->hasFocus());
      QVERIFY2(w->grab().toImage() != plain, qPrintable(w->objectName()));
    }
    Frame<TAboutFrame>()->Label4->setFocus(Qt::TabFocusReason);
    Shot(*form_, QStringLiteral("start-page-link-focused"));
  }

  // What cannot be opened says so: the help page with no program to show it.
  void nothingToOpenTheHelpSaysSo() {
    dialogs_->OpenWorks = false;
    Click(form_->Button3());
    QCOMPARE(dialogs_->Messages.size(), 1);
    QVERIFY2(dialogs_->Messages[0].startsWith(
                 QStringLiteral("No program on this computer could show the help page")),
             qPrintable(dialogs_->Messages[0]));
  }

  // The result of a job with many problems: sorted by path, with Copy and Save; the version
  // and year come from the build.
  void aLongResultListIsSortedAndCanBeSaved() {
    QCOMPARE(form_->findChild<QLabel*>(QStringLiteral("Version"))->text(), VersionText());
    QVERIFY(!VersionText().contains(QStringLiteral("2008")));
    testing_support::TempDir dir;
    QDir().mkpath(QString::fromStdString(dir.Host("data")));
    std::vector<std::unique_ptr<platform::TFileStream>> held;
    for (int i = 40; i > 0; --i) {
      const std::string name = "data/held-" + std::to_string(100 + i) + ".txt";
      testing_support::WriteFileText(dir.Host(name), name);
      held.push_back(std::make_unique<platform::TFileStream>(
          dir.Engine(name), platform::fmOpenRead | platform::fmShareExclusive));
    }
    TGateInstalled prompts;
    prompts.gate->Open();  // every question answered Ignore at once
    auto* backup = StartBackup({QString::fromStdString(dir.Host("data"))},
                               QString::fromStdString(dir.Host("out.swk")), false);
    QTRY_COMPARE_WITH_TIMEOUT(form_->Button2()->text(), QStringLiteral("Finish"), 30000);
    const QStringList problems = backup->Status()->Problems();
    QCOMPARE(problems.size(), 40);
    QStringList sorted = problems;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(problems, sorted);
    Shot(*form_, QStringLiteral("backup-result-long-list"));
    // A larger window: the lists grow with it.
    auto* list = backup->findChild<QPlainTextEdit*>(QStringLiteral("ResultProblems"));
    const QSize before = list->size();
    form_->resize(960, 720);
    QTRY_VERIFY(list->width() >= before.width() + 200 && list->height() >= before.height() + 150);
    QVERIFY(form_->Button3()->geometry().right() > 900);
    Shot(*form_, QStringLiteral("backup-result-long-list-resized"));
    auto* copy = backup->findChild<QPushButton*>(QStringLiteral("ResultCopy"));
    auto* save = backup->findChild<QPushButton*>(QStringLiteral("ResultSave"));
    QVERIFY(copy && copy->isVisible() && save && save->isVisible());
    Click(copy);
    QVERIFY(QApplication::clipboard()->text().contains(problems.front()));
    dialogs_->NextFileName = QString::fromStdString(dir.Host("result.txt"));
    Click(save);
    const auto saved = testing_support::ReadFileBytes(dir.Host("result.txt"));
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(saved.data()),
                                           static_cast<qsizetype>(saved.size()));
    QVERIFY(text.startsWith(backup->Status()->Headline()));
    QVERIFY(text.contains(problems.back()));

    // Closed and started again: the same size.
    QVERIFY(form_->close());
    NewForm(jobs::LoadSettings());
    QCOMPARE(form_->size(), QSize(960, 720));
    NewForm(jobs::TSettings{});
  }

  void closingTheWindowDuringAJobAsksTheSameQuestion() {
    testing_support::TempDir dir;
    QDir().mkpath(QString::fromStdString(dir.Host("data")));
    testing_support::WriteFileText(dir.Host("data/held.txt"), "held");
    testing_support::WriteFileText(dir.Host("out.swk"), "the previous backup");
    platform::TFileStream held(dir.Engine("data/held.txt"),
                               platform::fmOpenRead | platform::fmShareExclusive);
    TGateInstalled prompts;
    Click(form_->Button1());
    auto* backup = Frame<TBackupFrame>();
    dialogs_->NextFolder = QString::fromStdString(dir.Host("data"));
    Click(backup->TntButton1);
    Click(form_->Button2());
    Click(form_->Button2());
    Click(form_->Button2());
    backup->TntEdit1->setText(QString::fromStdString(dir.Host("out.swk")));
    Click(form_->Button2());
    QTRY_COMPARE_WITH_TIMEOUT(prompts.gate->Asked(), 1, 30000);

    dialogs_->ConfirmAnswer = false;
    QVERIFY(!form_->close());  // "No": the window stays
    QVERIFY(form_->isVisible());
    dialogs_->ConfirmAnswer = true;
    QVERIFY(form_->close());
    QCOMPARE(dialogs_->Questions.size(), 2);
    prompts.gate->Open();
    QTRY_VERIFY_WITH_TIMEOUT(jobs::TJobThread::RunningCount() == 0, 30000);
    QCoreApplication::processEvents();
    QVERIFY(dialogs_->Messages.isEmpty());  // nothing is shown once the window has closed
    const auto kept = testing_support::ReadFileBytes(dir.Host("out.swk"));
    QCOMPARE(std::string(kept.begin(), kept.end()), std::string("the previous backup"));
  }
};

QTEST_MAIN(WizardTest)
#include "wizard_test.moc"
