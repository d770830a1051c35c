// The backup wizard's password and leave-out choices, offscreen: the password must be typed
// the same twice, the strength hint, the rules and the password reach the job (an archive
// that only the password opens, without what the rules left out, counted on the result
// page), nothing of the password lands in the settings, and screenshots of both choices.
#include <QDir>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "jobs/archive_tools.h"
#include "jobs/backup_job.h"
#include "jobs/backup_notes.h"
#include "jobs/password_check.h"
#include "jobs/settings.h"
#include "platform/host_paths.h"
#include "tests/support/test_support.h"
#include "ui/backup_frame.h"
#include "ui/look.h"
#include "ui/main_form.h"
#include "ui/restore_frame.h"

using namespace ui;

namespace {

// Answers every dialog without a person and records the messages.
class TFakeDialogs : public TDialogs {
 public:
  // Returned for every folder question until a test changes it; unset, it answers as if the user
  // had cancelled.
  std::optional<QString> NextFolder;
  QStringList Messages;
  QStringList Passwords;  // answers to the password question, first first; then cancelled
  int PasswordsAsked = 0;
  std::optional<QString> BrowseFolder(QWidget*, const QString&) override { return NextFolder; }
  QString RunFileDialog(QWidget*, const TFileDialogSettings&, const QString& current) override {
    return current;
  }
  void ShowMessage(QWidget*, const QString&, const QString& text) override { Messages << text; }
  // Every question gets no for an answer, so nothing that needs a yes goes ahead in these tests.
  bool Confirm(QWidget*, const QString&, const QString&) override { return false; }
  void ShowReport(QWidget*, const QString&, const QString& text, const QStringList&) override {
    Messages << text;
  }
  bool OpenUrl(const QUrl&) override { return true; }
  std::optional<QString> AskPassword(QWidget*, const QString&, const QString&) override {
    // Counted before the answer is looked up, so a cancelled question counts too.
    ++PasswordsAsked;
    if (Passwords.isEmpty()) return std::nullopt;
    return Passwords.takeFirst();
  }
};

// Saves a picture below the working folder. A failed QVERIFY returns from Shot alone: the test is
// marked as failed but its remaining steps still run.
void Shot(QWidget& w, const QString& name) {
  QDir().mkpath(QStringLiteral("screenshots"));
  QVERIFY(w.grab().save(QStringLiteral("screenshots/%1.png").arg(name)));
}

}  // namespace

// Drives the real main form with clicks and keys. Each test gets new dialogs and a new form with
// default settings, while the configuration folder is shared by the whole run, so what one test
// saves is still on disk in the next.
class BackupChoicesTest : public QObject {
  Q_OBJECT

 private:
  std::shared_ptr<TFakeDialogs> dialogs_;
  std::unique_ptr<TMainForm> form_;
  std::unique_ptr<testing_support::TempDir> config_;

  // Looked up at each call, because a test may replace the form; null when another frame is
  // showing.
  TBackupFrame* Backup() { return qobject_cast<TBackupFrame*>(form_->CurrentFrame()); }
  void Click(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }

 private slots:
  void initTestCase() {
    ApplyApplicationLook();
    config_ = std::make_unique<testing_support::TempDir>();
    // Set before the first form exists, so that settings are kept in the temporary folder, where a
    // later test searches them for the password.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config_->Host()));
  }
  void cleanupTestCase() { config_.reset(); }
  void init() {
    dialogs_ = std::make_shared<TFakeDialogs>();
    // Default settings rather than LoadSettings, so choices saved by an earlier test do not show
    // up here.
    form_ = std::make_unique<TMainForm>(dialogs_, jobs::TSettings{});
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  void cleanup() { form_.reset(); }

  // The rows cover both length and variety: seven mixed characters are still weak, fourteen
  // letters of one kind only fair, and 21 characters with spaces good.
  void strengthHintIsPlain_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("hint");
    QTest::newRow("nothing typed says nothing") << QString() << QString();
    QTest::newRow("short is weak") << "abc123!"
                                   << "Strength: weak. Short passwords are guessed quickly.";
    QTest::newRow("ten letters are fair")
        << "abcdefghij"
        << "Strength: fair. A few more characters or words make it much harder.";
    QTest::newRow("fourteen of one kind are fair")
        << "abcdefghijklmn"
        << "Strength: fair. A few more characters or words make it much harder.";
    QTest::newRow("a few words are good") << "correct horse battery"
                                          << "Strength: good.";
  }
  void strengthHintIsPlain() {
    QFETCH(QString, password);
    QFETCH(QString, hint);
    QCOMPARE(StrengthHint(password), hint);
  }

  // Walks to the password page and tries to leave it with nothing typed, with two different
  // passwords and with protection switched off. Only the last may reach page 3.
  void thePasswordMustBeTypedTheSameTwice() {
    Click(form_->Button1());
    // The folder button asks the fake dialogs, so the answer must be in place before the click.
    dialogs_->NextFolder = QDir::tempPath();
    Click(Backup()->TntButton1);
    Click(form_->Button2());
    Click(form_->Button2());
    TPasswordBox* box = Backup()->PasswordBox;
    QCOMPARE(Backup()->PageContainer->currentIndex(), 2);
    QVERIFY(!box->PasswordEdit->isEnabled());
    box->Protect->setChecked(true);
    QVERIFY(box->PasswordEdit->isEnabled());
    QCOMPARE(box->PasswordEdit->echoMode(), QLineEdit::Password);
    // Protection is on but both fields are empty: the page stays and one message explains why.
    Click(form_->Button2());
    QCOMPARE(Backup()->PageContainer->currentIndex(), 2);
    QCOMPARE(dialogs_->Messages.size(), 1);
    QVERIFY(dialogs_->Messages[0].startsWith(QStringLiteral("Type the password twice")));
    QTest::keyClicks(box->PasswordEdit, QStringLiteral("abcdefghij"));
    // Differs from the first password in the last letter alone, so a comparison of length or
    // beginning would not notice.
    QTest::keyClicks(box->RepeatEdit, QStringLiteral("abcdefghik"));
    QCOMPARE(box->StrengthLabel->text(), QStringLiteral("The two passwords are not the same yet."));
    Click(form_->Button2());
    QCOMPARE(Backup()->PageContainer->currentIndex(), 2);
    QVERIFY(
        dialogs_->Messages.last().startsWith(QStringLiteral("The two passwords are not the same")));
    // Once both agree, the label changes from the mismatch to the strength; ten letters are fair,
    // as in the hint rows.
    box->RepeatEdit->setText(QStringLiteral("abcdefghij"));
    QVERIFY(box->StrengthLabel->text().startsWith(QStringLiteral("Strength: fair")));
    Shot(*form_, QStringLiteral("backup-password"));
    // Switched off, nothing typed is kept.
    box->Protect->setChecked(false);
    QVERIFY(box->PasswordEdit->text().isEmpty());
    QCOMPARE(box->Password(), std::string());
    Click(form_->Button2());
    QCOMPARE(Backup()->PageContainer->currentIndex(), 3);
  }

  // Follows the choices from the widgets through a finished backup into the archive and the saved
  // settings. Of the four files made here, only main.c should be stored.
  void theChoicesReachTheJobAndThePasswordNoFile() {
    namespace fs = std::filesystem;
    testing_support::TempDir dir;
    fs::create_directories(dir.Host("data/cache"));
    testing_support::WriteFileText(dir.Host("data/main.c"), "int main;");
    testing_support::WriteFileText(dir.Host("data/main.o"), "object");
    // The signature in this file is what marks data/cache as a cache folder; the name CACHEDIR.TAG
    // alone is not enough by the tagging convention.
    testing_support::WriteFileText(dir.Host("data/cache/CACHEDIR.TAG"),
                                   std::string(platform::kCacheTagSignature));
    testing_support::WriteFileText(dir.Host("data/cache/c.bin"), "cached");
    Click(form_->Button1());
    dialogs_->NextFolder = QString::fromStdString(dir.Host("data"));
    Click(Backup()->TntButton1);
    Click(form_->Button2());
    TLeaveOutBox* leaveOut = Backup()->LeaveOut;
    QTest::keyClicks(leaveOut->PatternEdit, QStringLiteral("*.o"));
    // One pattern is added with Return and the next with the button, so both ways are covered.
    QTest::keyClick(leaveOut->PatternEdit, Qt::Key_Return);
    QTest::keyClicks(leaveOut->PatternEdit, QStringLiteral("/home/ann/Videos/"));
    Click(leaveOut->AddButton);
    QCOMPARE(leaveOut->Patterns(), QStringList({"*.o", "/home/ann/Videos/"}));
    leaveOut->Caches->setChecked(true);
    leaveOut->LargerThan->setChecked(true);
    QVERIFY(leaveOut->LargerThanMiB->isEnabled());
    Shot(*form_, QStringLiteral("backup-leave-out"));
    // Takes out the second pattern again, which leaves *.o as the only one for the job.
    leaveOut->PatternList->item(1)->setSelected(true);
    Click(leaveOut->RemoveButton);
    const jobs::TLeaveOutRules rules = leaveOut->Rules();
    QCOMPARE(rules.Patterns.size(), size_t{1});
    QVERIFY(rules.Caches);
    // The size field was not touched, so it holds 1024 MiB: 1024 * 1048576 = 1073741824 bytes. No
    // file here is that large, so this rule leaves nothing out.
    QCOMPARE(rules.LargerThan, int64_t{1024} * 1048576);
    QVERIFY(!rules.OneFileSystem);

    Click(form_->Button2());
    // An unusual text, so that finding it in a settings file cannot be chance.
    const std::string password = "Unmistakable-Passw0rd";
    Backup()->PasswordBox->Protect->setChecked(true);
    Backup()->PasswordBox->PasswordEdit->setText(QString::fromStdString(password));
    Backup()->PasswordBox->RepeatEdit->setText(QString::fromStdString(password));
    Click(form_->Button2());
    Backup()->TntEdit1->setText(QString::fromStdString(dir.Host("out.swk")));
    Click(form_->Button2());
    // QTRY keeps the event loop running while it polls, so the form can show progress and reach
    // its last page within 30 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(form_->Button2()->text(), QStringLiteral("Finish"), 30000);
    const QString details = Backup()->Status()->Details();
    // main.o goes by the pattern, CACHEDIR.TAG and c.bin go with the cache folder: three files.
    QVERIFY2(details.contains(QStringLiteral("Left out 3 files, ")), qPrintable(details));
    QVERIFY2(details.contains(QStringLiteral("protected with your password")), qPrintable(details));
    QVERIFY(Backup()->Status()->Problems().isEmpty());
    Shot(*form_, QStringLiteral("backup-choices-result"));

    const std::u16string archive = platform::HostToEnginePath(dir.Host("out.swk"));
    QCOMPARE(jobs::CheckArchivePassword(archive, password), jobs::TPasswordFit::Accepted);
    // The same letters with two of them in lower case, so the check must be sensitive to case.
    QCOMPARE(jobs::CheckArchivePassword(archive, "unmistakable-passw0rd"),
             jobs::TPasswordFit::Wrong);
    const jobs::TListResult list = jobs::ListArchive(archive);
    int files = 0;
    // Folders, whose names end in a slash, and the program's own notes are not counted.
    for (const auto& item : list.Items)
      files += item.Name.back() == u'/' || jobs::IsBackupNote(item.Name) ? 0 : 1;
    QCOMPARE(files, 1);  // main.c alone
    // The frame still remembers its last request, but the password in it must be gone once the job
    // is done.
    QCOMPARE(Backup()->LastRequest().Password, std::string());
    // The leave-out choices are offered again next time; the password is not.
    form_ = std::make_unique<TMainForm>(dialogs_, jobs::LoadSettings());
    form_->show();
    Click(form_->Button1());
    QCOMPARE(Backup()->LeaveOut->Patterns(), QStringList({"*.o"}));
    QVERIFY(Backup()->LeaveOut->Caches->isChecked());
    QVERIFY(Backup()->LeaveOut->LargerThan->isChecked());
    QCOMPARE(Backup()->LeaveOut->LargerThanMiB->value(), 1024);
    QVERIFY(!Backup()->LeaveOut->OtherFileSystems->isChecked());
    QVERIFY(!Backup()->PasswordBox->Wanted());
    form_.reset();  // whatever the program keeps is written by now
    // Searches the raw bytes of each regular file, whatever its name or format.
    for (const auto& entry : fs::recursive_directory_iterator(config_->Host())) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      QVERIFY2(text.str().find(password) == std::string::npos, entry.path().c_str());
    }
  }

  // Makes the archive by calling the job directly, then restores it through the form. The running
  // count of password questions shows when the form asks and when it does not.
  void restoreAsksOnceAndSaysWhenThePasswordIsWrong() {
    namespace fs = std::filesystem;
    testing_support::TempDir dir;
    fs::create_directories(dir.Host("data"));
    testing_support::WriteFileText(dir.Host("data/a.txt"), "private");
    testing_support::WriteFileText(dir.Host("data/b.txt"), "also private");
    jobs::TBackupRequest backup;
    backup.Folders = {platform::HostToEnginePath(dir.Host("data/"))};
    backup.ArchivePath = platform::HostToEnginePath(dir.Host("out.swk"));
    backup.Password = "right-one";
    QVERIFY(jobs::RunBackup(backup).Completed);
    fs::create_directories(dir.Host("back"));

    // On the start page this button opens the restore frame; the later clicks on it move that
    // frame forward.
    Click(form_->Button2());
    auto* restore = qobject_cast<TRestoreFrame*>(form_->CurrentFrame());
    QVERIFY(restore);
    restore->TntEdit1->setText(QString::fromStdString(dir.Host("out.swk")));
    restore->ToFolder->setChecked(true);
    restore->FolderEdit->setText(QString::fromStdString(dir.Host("back")));
    // Given up at the question: nothing starts, the choices stay.
    Click(form_->Button2());
    // The list of answers is empty, so the fake cancels, and the question still counts as one.
    QCOMPARE(dialogs_->PasswordsAsked, 1);
    QCOMPARE(restore->PageContainer->currentIndex(), 0);
    // Restored files lie below the chosen folder by their full original path, so the two absolute
    // paths are simply joined.
    QVERIFY(!fs::exists(dir.Host("back") + dir.Host("data/a.txt")));
    // A wrong answer is said to be wrong and asked again; the right one restores both files
    // without a further question.
    dialogs_->Passwords = {QStringLiteral("Right-one"), QStringLiteral("right-one")};
    Click(form_->Button2());
    // One cancelled question and two answered ones make three. They are checked right after the
    // click, without waiting, so the asking must be over before the click returns.
    QCOMPARE(dialogs_->PasswordsAsked, 3);
    // Only the wrong answer brings a message; giving up earlier brought none.
    QCOMPARE(dialogs_->Messages.size(), 1);
    QVERIFY2(dialogs_->Messages[0].startsWith(
                 QStringLiteral("The password is wrong: it does not open ")),
             qPrintable(dialogs_->Messages[0]));
    QTRY_COMPARE_WITH_TIMEOUT(form_->Button2()->text(), QStringLiteral("Finish"), 30000);
    QVERIFY2(restore->Status()->Problems().isEmpty(),
             qPrintable(restore->Status()->Problems().join(QLatin1Char('\n'))));
    // "also private" is 12 bytes long, so an empty or cut-off file would be noticed.
    QCOMPARE(testing_support::ReadFileBytes(dir.Host("back") + dir.Host("data/b.txt")).size(),
             size_t{12});
    // Checked again after the end, since the restore itself could have asked once more for the
    // second file.
    QCOMPARE(dialogs_->PasswordsAsked, 3);
  }
};

// Supplies main with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(BackupChoicesTest)
#include "backup_choices_test.moc"
