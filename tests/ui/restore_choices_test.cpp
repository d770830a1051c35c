// The restore wizard's choices (another folder, newer files, chosen files), the contents
// browser (tree, totals, search, ticks, the names it returns) and the look inside a backup
// (one file restored or opened), driven offscreen. The restore itself is a stand-in that
// records the request and answers with a chosen result, so these tests check what the
// desktop program asks for and what it shows, not the job.
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <filesystem>
#include <functional>

#include "jobs/backup_job.h"
#include "jobs/threads/job_threads.h"
#include "platform/host_paths.h"
#include "tests/support/test_support.h"
#include "ui/backup_browser.h"
#include "ui/contents_dialog.h"
#include "ui/contents_model.h"
#include "ui/look.h"
#include "ui/main_form.h"
#include "ui/restore_frame.h"

using namespace ui;
using TAction = jobs::TItemOutcome::TAction;

namespace {

// Answers every dialog at once from preset fields and keeps the texts it was given, so no modal
// window can hold up a test. init() makes a new one for each test, which is why the counts in the
// tests start from zero.
class TFakeDialogs : public TDialogs {
 public:
  // Returned as it stands by BrowseFolder; left unset, it answers with no folder at all.
  std::optional<QString> NextFolder;
  // Stays in force for each later question until a test changes it, so a test that needs "yes" has
  // to set it before the click that asks.
  bool ConfirmAnswer = false;
  // Filled by ShowMessage and ShowReport alike; the window titles are dropped.
  QStringList Messages;
  QStringList Questions;
  QList<QUrl> Opened;

  std::optional<QString> BrowseFolder(QWidget*, const QString&) override { return NextFolder; }
  QString RunFileDialog(QWidget*, const TFileDialogSettings&, const QString& current) override {
    return current;
  }
  void ShowMessage(QWidget*, const QString&, const QString& text) override { Messages << text; }
  bool Confirm(QWidget*, const QString&, const QString& text) override {
    Questions << text;
    return ConfirmAnswer;
  }
  void ShowReport(QWidget*, const QString&, const QString& text,
                  const QStringList& items) override {
    // The items follow the text one per line, so a single contains() can look for either. With no
    // items the entry still ends in a line break.
    Messages << text + QLatin1Char('\n') + items.join(QLatin1Char('\n'));
  }
  bool OpenUrl(const QUrl& url) override {
    Opened << url;
    return true;
  }
};

// A restore that runs the test's function on a worker thread, as the real job would.
class TStubRestore : public jobs::TJobThread {
 public:
  using TBody = std::function<jobs::TJobResult(const jobs::TRestoreRequest&)>;
  // The job keeps its own function and request, so a later change to the test's answer_ does not
  // reach a job that has already been started.
  TStubRestore(TBody body, jobs::TRestoreRequest request)
      : FBody(std::move(body)), FRequest(std::move(request)) {}

 protected:
  // Finish gets the result only once the body has returned, so a body that blocks keeps the job
  // running for as long as the test likes. The body must not touch widgets, as it is off the GUI
  // thread.
  void run() override { Finish(FBody(FRequest)); }

 private:
  TBody FBody;
  jobs::TRestoreRequest FRequest;
};

// Builds the name a test expects in a request or from the browser: the engine path with its
// backslashes turned into slashes. A folder is asked for with the slash at its end, as in
// "data/docs/".
std::u16string Stored(const testing_support::TempDir& dir, const std::string& relative) {
  std::u16string name = dir.Engine(relative);
  std::replace(name.begin(), name.end(), u'\\', u'/');
  return name;
}

// A name ending in a slash stands for a stored folder; the tests give such an item size 0.
jobs::TListedItem Item(const char16_t* name, uint64_t size, int32_t dos = 0) {
  jobs::TListedItem item;
  item.Name = name;
  item.Size = size;
  item.DosDateTime = dos;
  return item;
}

// The shown names below a node, in order, one level.
QStringList Rows(const TContentsModel& model, const QModelIndex& parent = {}) {
  // Rows hidden by a search are left out, because the model's own row count and indexes are
  // followed.
  QStringList rows;
  for (int r = 0; r < model.rowCount(parent); ++r)
    rows << model.index(r, 0, parent).data().toString();
  return rows;
}

// The index of a shown path ("/", "data", "sub") from the top.
QModelIndex At(const TContentsModel& model, const QStringList& path) {
  // The invalid index stands for the top of the tree, so the first part is looked for among the
  // top rows and each later one below the row just found.
  QModelIndex at;
  for (const QString& part : path) {
    const int row = Rows(model, at).indexOf(part);
    // A part that is not shown gives the invalid index, the same value that means the top. Callers
    // that may meet a hidden path must test for it, as RowsAt does.
    if (row < 0) return {};
    at = model.index(row, 0, at);
  }
  return at;
}

// The rows below a shown path; none when the path itself is not shown.
QStringList RowsAt(const TContentsModel& model, const QStringList& path) {
  const QModelIndex at = At(model, path);
  // Without this test a hidden path would return the top rows, since Rows takes an invalid parent
  // as the top.
  return at.isValid() ? Rows(model, at) : QStringList();
}

void Shot(QWidget& w, const QString& name) {
  QDir().mkpath(QStringLiteral("screenshots"));
  // QVERIFY returns from this helper only: a failed save marks the test as failed, but the caller
  // goes on to its next line.
  QVERIFY(w.grab().save(QStringLiteral("screenshots/%1.png").arg(name)));
}

// A small backup made by the real job: data/a.txt, data/docs/{b.txt,c.txt}, data/photos/p.raw.
struct TBackup {
  testing_support::TempDir dir;
  QString archive;
  TBackup() {
    QDir().mkpath(QString::fromStdString(dir.Host("data/docs")));
    QDir().mkpath(QString::fromStdString(dir.Host("data/photos")));
    testing_support::WriteFileText(dir.Host("data/a.txt"), "alpha");
    testing_support::WriteFileText(dir.Host("data/docs/b.txt"), "bravo!");
    testing_support::WriteFileText(dir.Host("data/docs/c.txt"), "charlie");
    testing_support::WriteFileBytes(dir.Host("data/photos/p.raw"),
                                    testing_support::MakeData(3000, 4));
    jobs::TBackupRequest request;
    request.Folders = {platform::HostToEnginePath(dir.Host("data") + "/")};
    request.ArchivePath = dir.Engine("out.swk");
    // qFatal ends the whole program. A QVERIFY here would only leave the constructor, and the test
    // would go on without an archive.
    if (!jobs::RunBackup(request).Completed) qFatal("the backup fixture failed");
    archive = QString::fromStdString(dir.Host("out.swk"));
  }
  // The path from the top of the browser's tree to the data folder.
  QStringList DataPath() const {
    // The drive row "/" comes first, then one part per folder: a data folder at /tmp/x/data gives
    // "/", "tmp", "x", "data". Skipping empty parts drops the piece in front of the leading slash.
    QStringList path{QStringLiteral("/")};
    path << QString::fromStdString(dir.Host("data")).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return path;
  }
};

// Returns true for a failed load too, so that a bad backup does not use up the full minute.
// Callers that need the contents check LoadError() or the tree afterwards.
bool WaitLoaded(TContentsDialog* dialog) {
  return QTest::qWaitFor([dialog] { return dialog->Loaded() || !dialog->LoadError().isEmpty(); },
                         60000);
}

}  // namespace

class RestoreChoicesTest : public QObject {
  Q_OBJECT

 private:
  // Shared with the form: the test sets the answers here and reads back what the form showed.
  std::shared_ptr<TFakeDialogs> dialogs_;
  std::unique_ptr<TMainForm> form_;
  // One entry per restore started, in order, so the size tells whether a click started a job.
  QList<jobs::TRestoreRequest> requests_;
  TStubRestore::TBody answer_;  // what the stand-in job does and reports

  // Has to be called with the main form on its start page, where Button2 leads to the restore
  // wizard. Returns null when another frame came up.
  TRestoreFrame* OpenRestore(const QString& archive) {
    QTest::mouseClick(form_->Button2(), Qt::LeftButton);
    auto* restore = qobject_cast<TRestoreFrame*>(form_->CurrentFrame());
    if (restore) restore->TntEdit1->setText(archive);
    return restore;
  }

 private slots:
  void initTestCase() { ApplyApplicationLook(); }

  void init() {
    dialogs_ = std::make_shared<TFakeDialogs>();
    jobs::TSettings settings;
    settings.Threads = 3;  // reaches every restore the desktop starts
    form_ = std::make_unique<TMainForm>(dialogs_, settings);
    // The test object lives through all the tests, so the requests of the one before would still
    // be counted here.
    requests_.clear();
    // The plain answer is a completed job with no files and no problems. A test that needs more
    // replaces it before it starts the job.
    answer_ = [](const jobs::TRestoreRequest&) {
      jobs::TJobResult result;
      result.Completed = true;
      return result;
    };
    form_->SetRestoreStarter([this](const jobs::TRestoreRequest& request) {
      requests_ << request;
      // answer_ is copied at this moment, so a test can already set the answer for its next job
      // while this one runs. The test keeps no pointer to the job.
      return new TStubRestore(answer_, request);
    });
    form_->show();
    // Clicks, visibility checks and screenshots need the window on screen. When this fails, Qt
    // Test skips the test slot itself.
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  // Runs after a failed test as well, so no form is left over for the next one.
  void cleanup() { form_.reset(); }

  // Gives the tree a flat, unsorted list and reads it back through the shown rows. C:/data/sub/ is
  // in the list, while C:/data/ and C:/other/ are not and can only come from the paths of their
  // files.
  void theTreeHasFoldersWithTotalsAndSearchNarrowsIt() {
    // 2023-05-17 10:30 and 2024-01-02 08:00 as DOS date-times.
    const int32_t may = (43 << 25) | (5 << 21) | (17 << 16) | (10 << 11) | (30 << 5);
    // DOS years count from 1980, so 44 is 2024. The minutes and the two-second units in the low
    // bits are left at zero.
    const int32_t jan = (44 << 25) | (1 << 21) | (2 << 16) | (8 << 11);
    TContentsModel model;
    model.SetTree(
        TContentsTree({Item(u"C:/data/zeta.txt", 5, may), Item(u"C:/data/sub/", 0),
                       Item(u"C:/other/a\uF03Ab.txt", 0),  // a host name with ':'
                       Item(u"C:/data/sub/b.txt", 100, jan), Item(u"C:/data/sub/c2.txt", 20, may),
                       Item(u"C:/other/c.txt", 7, may), Item(u"rel/x.txt", 1), Item(u"D:/y.txt", 2),
                       Item(u"C:/data/Alpha.txt", 3, may)}));
    // The host's drive shows as "/", folders before files, names without regard to case.
    QCOMPARE(Rows(model), (QStringList{"/", "D:", "rel"}));
    QCOMPARE(Rows(model, At(model, {"/"})), (QStringList{"data", "other"}));
    QCOMPARE(Rows(model, At(model, {"/", "data"})), (QStringList{"sub", "Alpha.txt", "zeta.txt"}));
    QCOMPARE(Rows(model, At(model, {"/", "other"})), (QStringList{"a:b.txt", "c.txt"}));
    const QModelIndex data = At(model, {"/", "data"});
    // Everything below counts, at any depth: 5 for zeta.txt, 3 for Alpha.txt, and 100 and 20 from
    // sub, which is 128.
    QCOMPARE(data.siblingAtColumn(TContentsModel::kSize).data().toString(),
             QStringLiteral("128 bytes"));
    QCOMPARE(data.siblingAtColumn(TContentsModel::kDate).data().toString(),
             QStringLiteral("2024-01-02 08:00"));  // the latest below
    QCOMPARE(At(model, {"/", "data", "zeta.txt"})
                 .siblingAtColumn(TContentsModel::kDate)
                 .data()
                 .toString(),
             QStringLiteral("2023-05-17 10:30"));
    // Nine items went in, but C:/data/sub/ is a folder and does not count as a file.
    QCOMPARE(model.Tree().Node(TContentsTree::kRoot).Files, 8);
    QCOMPARE(model.parent(At(model, {"/", "data", "sub"})), data);
    // Made-up and stored folders both answer to their stored names.
    QCOMPARE(model.Tree().StoredName(model.NodeOf(data)), std::u16string(u"C:/data/"));
    for (const char16_t* name :
         {u"C:/data/", u"C:/data/sub/", u"C:/data/sub/b.txt", u"rel/x.txt"}) {
      const int32_t node = model.Tree().Find(name);
      // Find and StoredName must undo each other. A miss is -1, so a node above 0 also shows that
      // the name was found, even for C:/data/, which no item listed.
      QVERIFY(node > 0);
      QCOMPARE(model.Tree().StoredName(node), std::u16string(name));
    }
    QCOMPARE(model.Tree().Find(u"C:/data/none.txt"), -1);

    struct TCase {
      const char* search;
      QStringList top;
      QStringList underData;  // empty: "data" is not shown
    };
    // The cases run in order on one model, so each search has to replace the one before, and the
    // last has to bring everything back. "B.TXT" also matches a:b.txt under "other", which leaves
    // the top row the same.
    const TCase cases[] = {
        {"B.TXT", {"/"}, {"sub"}},  // any case; its folders shown
        {"sub", {"/"}, {"sub"}},    // a folder shows all below it
        {"alpha", {"/"}, {"Alpha.txt"}},
        {"x.txt", {"rel"}, {}},
        {"nothing here", {}, {}},
        {"", {"/", "D:", "rel"}, {"sub", "Alpha.txt", "zeta.txt"}},  // cleared: everything
    };
    for (const TCase& c : cases) {
      qInfo("search: %s", c.search);
      model.SetFilter(QString::fromLatin1(c.search));
      QCOMPARE(Rows(model), c.top);
      // RowsAt and not Rows(At()), because a search may hide "data" altogether, and the empty list
      // must then mean that.
      QCOMPARE(RowsAt(model, {"/", "data"}), c.underData);
    }
    // Neither b.txt nor c2.txt has "sub" in its own name; they are shown because their folder
    // matches.
    model.SetFilter(QStringLiteral("sub"));
    QCOMPARE(Rows(model, At(model, {"/", "data", "sub"})), (QStringList{"b.txt", "c2.txt"}));
  }

  // A folder whose files are all ticked is returned as its one name ending in a slash; a partly
  // ticked one is returned as its ticked parts. Each step moves the choice across that border and
  // checks the names.
  void tickingChoosesTheFewestNames() {
    TContentsModel model;
    model.SetCheckable(true);
    model.SetTree(TContentsTree({Item(u"C:/data/a.txt", 5), Item(u"C:/data/sub/b.txt", 100),
                                 Item(u"C:/data/sub/c.txt", 20), Item(u"C:/other/d.txt", 7)}));
    const QModelIndex data = At(model, {"/", "data"});
    const QModelIndex sub = At(model, {"/", "data", "sub"});
    QVERIFY(model.ChosenNames().empty());

    // Through the view's own path: a click sets the check state.
    QVERIFY(model.setData(sub, Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(model.ChosenNames(), std::vector<std::u16string>{u"C:/data/sub/"});
    // Files are counted, not names: the single name C:/data/sub/ stands for b.txt and c.txt.
    QCOMPARE(model.ChosenFiles(), 2);
    QCOMPARE(data.data(Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
    QCOMPARE(At(model, {"/"}).data(Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));

    model.SetChecked(At(model, {"/", "data", "a.txt"}), true);  // the whole folder now
    QCOMPARE(model.ChosenNames(), std::vector<std::u16string>{u"C:/data/"});
    QCOMPARE(data.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // C:/other/d.txt is still unticked.
    QVERIFY(!model.AllChosen());

    model.SetChecked(At(model, {"/", "data", "sub", "c.txt"}), false);
    // Taking c.txt out splits C:/data/ into its remaining parts. They come in the order of the
    // tree, folders before files, so the file in sub precedes a.txt.
    QCOMPARE(model.ChosenNames(),
             (std::vector<std::u16string>{u"C:/data/sub/b.txt", u"C:/data/a.txt"}));
    QCOMPARE(sub.data(Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));

    // With a search, a folder's tick takes only what is shown below it.
    model.SetChecked(At(model, {"/"}), false);
    QVERIFY(model.ChosenNames().empty());
    model.SetFilter(QStringLiteral("c.txt"));
    model.SetChecked(At(model, {"/"}), true);
    // The names are read with the search cleared. Had the tick on "/" reached the hidden files
    // too, a folder's name would stand here in place of the one file.
    model.SetFilter(QString());
    QCOMPARE(model.ChosenNames(), std::vector<std::u16string>{u"C:/data/sub/c.txt"});
    QCOMPARE(model.ChosenFiles(), 1);

    // A choice comes back ticked as it was; everything ticked is everything.
    const std::vector<std::u16string> chosen{u"C:/data/a.txt", u"C:/other/"};
    // Replaces the earlier choice: C:/data/sub/c.txt is no longer among the names. The two names
    // are given in tree order, as the comparison is of whole lists.
    model.SetChosen(chosen);
    QCOMPARE(model.ChosenNames(), chosen);
    QCOMPARE(model.ChosenFiles(), 2);
    // No search is on now, and "/" is the only top row, so its tick takes in all four files.
    model.SetChecked(At(model, {"/"}), true);
    QVERIFY(model.AllChosen());
    QCOMPARE(model.ChosenFiles(), 4);
  }

  void theBrowserShowsABackupAndReturnsTheTickedNames() {
    TBackup backup;
    TContentsDialog dialog(form_.get(), TContentsDialog::TMode::Choose);
    // Connected before Load, so that the signal cannot be missed and exactly one can be asked for.
    QSignalSpy loaded(&dialog, &TContentsDialog::LoadFinished);
    dialog.Load(backup.archive);
    dialog.show();
    QVERIFY(WaitLoaded(&dialog));
    QCOMPARE(loaded.count(), 1);
    QVERIFY2(dialog.LoadError().isEmpty(), qPrintable(dialog.LoadError()));
    TContentsModel& model = *dialog.Model();
    const QModelIndex data = At(model, backup.DataPath());
    QVERIFY(data.isValid());
    QVERIFY(dialog.Tree()->isExpanded(data.parent()));  // the common folders are opened
    QCOMPARE(Rows(model, data), (QStringList{"docs", "photos", "a.txt"}));
    // 3018 / 1024 is 2.947, shown with one decimal.
    QCOMPARE(data.siblingAtColumn(TContentsModel::kSize).data().toString(),
             QStringLiteral("2.9 KiB"));  // 5 + 6 + 7 + 3000 bytes
    QVERIFY(dialog.Summary()->text().startsWith(QStringLiteral("4 file(s)")));
    QVERIFY(!dialog.Buttons()->button(QDialogButtonBox::Ok)->isEnabled());  // nothing ticked

    const QModelIndex a = At(model, backup.DataPath() << QStringLiteral("a.txt"));
    model.SetChecked(a, true);
    QVERIFY(dialog.Buttons()->button(QDialogButtonBox::Ok)->isEnabled());
    dialog.Search()->setText(QStringLiteral("c.t"));
    QTest::keyClick(dialog.Search(), Qt::Key_Return);  // searches at once; OK stays unpressed
    QVERIFY(dialog.isVisible());
    // A dialog's result is Rejected until it is accepted, so this shows that Return in the search
    // field did not press the default button.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    const QModelIndex docs = At(model, backup.DataPath() << QStringLiteral("docs"));
    // a.txt is ticked but does not match, and a tick does not keep a row in view.
    QCOMPARE(Rows(model, data), QStringList{"docs"});
    QCOMPARE(Rows(model, docs), QStringList{"c.txt"});
    QVERIFY(dialog.Tree()->isExpanded(docs));
    // With the search on, c.txt is the only row below docs, so row 0 is that file; without it row
    // 0 would be b.txt.
    model.SetChecked(model.index(0, 0, docs), true);
    dialog.Search()->clear();
    // Puts the cleared text into effect now: the next line looks up a.txt, which the search had
    // hidden.
    dialog.ApplySearch();
    model.SetChecked(At(model, backup.DataPath() << QStringLiteral("a.txt")), false);
    model.SetChecked(At(model, backup.DataPath() << QStringLiteral("photos")), true);
    dialog.Tree()->expand(At(model, backup.DataPath() << QStringLiteral("docs")));
    dialog.Tree()->expand(At(model, backup.DataPath() << QStringLiteral("photos")));
    QVERIFY(dialog.Buttons()->button(QDialogButtonBox::Ok)->isEnabled());
    // What is left is docs/c.txt and the one file in photos. The latter is named by its folder
    // below, since the folder is ticked as a whole.
    QVERIFY2(dialog.Summary()->text().endsWith(QStringLiteral("; 2 chosen")),
             qPrintable(dialog.Summary()->text()));
    Shot(dialog, QStringLiteral("contents-browser"));
    QCOMPARE(dialog.ChosenNames(),
             (std::vector<std::u16string>{Stored(backup.dir, "data/docs/c.txt"),
                                          Stored(backup.dir, "data/photos/")}));
  }

  void anUnreadableBackupIsSaidSo() {
    testing_support::TempDir dir;
    testing_support::WriteFileText(dir.Host("not.swk"), "this is not an archive");
    // One path has no file at all, the other a file that is no archive; both must end in a load
    // error and an empty tree.
    for (const QString& archive : {QString::fromStdString(dir.Host("missing.swk")),
                                   QString::fromStdString(dir.Host("not.swk"))}) {
      TContentsDialog dialog(form_.get(), TContentsDialog::TMode::Choose);
      dialog.Load(archive);
      QVERIFY(WaitLoaded(&dialog));
      QVERIFY(!dialog.LoadError().isEmpty());
      QVERIFY2(dialog.Summary()->text().startsWith(QStringLiteral("The backup could not be read")),
               qPrintable(dialog.Summary()->text()));
      QCOMPARE(dialog.Model()->rowCount(), 0);
      QVERIFY(!dialog.Buttons()->button(QDialogButtonBox::Ok)->isEnabled());
    }
  }

  void theWizardBuildsTheRequestFromTheNewChoices() {
    TBackup backup;
    testing_support::TempDir target;
    TRestoreFrame* restore = OpenRestore(backup.archive);
    QVERIFY(restore);
    // The defaults are today's restore.
    QVERIFY(restore->ToOriginal->isChecked());
    QVERIFY(!restore->FolderEdit->isEnabled() && !restore->FolderBrowse->isEnabled());
    QVERIFY(restore->ReplaceNewer->isChecked());
    QCOMPARE(restore->ChosenLabel->text(), QStringLiteral("All files"));

    QTest::mouseClick(restore->ChooseFiles, Qt::LeftButton);
    TContentsDialog* contents = restore->ContentsDialog();
    QVERIFY(contents);
    QVERIFY(WaitLoaded(contents));
    // Kept as a path and not as an index, because each dialog opened below has a model of its own.
    const QStringList docs = backup.DataPath() << QStringLiteral("docs");
    contents->Model()->SetChecked(At(*contents->Model(), docs), true);
    contents->Buttons()->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(restore->ChosenLabel->text(), QStringLiteral("2 files chosen"));
    // The closed dialog goes away only once events are handled, so this waits for it before the
    // button is used again.
    QTRY_VERIFY(!restore->ContentsDialog());
    // Another backup file drops the choice; the same one offers it ticked again.
    restore->TntEdit1->setText(backup.archive + QStringLiteral(".old"));
    restore->TntEdit1->setText(backup.archive);
    QCOMPARE(restore->ChosenLabel->text(), QStringLiteral("All files"));
    // The first round ticks docs and presses OK. The second only looks: docs must already be
    // ticked when the dialog opens, and Cancel must leave the choice of two files as it was.
    for (bool ok : {true, false}) {
      QTest::mouseClick(restore->ChooseFiles, Qt::LeftButton);
      contents = restore->ContentsDialog();
      QVERIFY(WaitLoaded(contents));
      if (ok) {
        contents->Model()->SetChecked(At(*contents->Model(), docs), true);
        contents->Buttons()->button(QDialogButtonBox::Ok)->click();
      } else {
        QCOMPARE(At(*contents->Model(), docs).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        contents->Buttons()->button(QDialogButtonBox::Cancel)->click();
      }
      QTRY_VERIFY(!restore->ContentsDialog());
      QCOMPARE(restore->ChosenLabel->text(), QStringLiteral("2 files chosen"));
    }

    restore->ToFolder->setChecked(true);
    QVERIFY(restore->FolderEdit->isEnabled() && restore->FolderBrowse->isEnabled());
    dialogs_->NextFolder = QString::fromStdString(target.Host());
    QTest::mouseClick(restore->FolderBrowse, Qt::LeftButton);
    QCOMPARE(restore->FolderEdit->text(), QString::fromStdString(target.Host()));
    restore->ReplaceNewer->setChecked(false);
    Shot(*form_, QStringLiteral("restore-page-0-this-folder"));

    // The stand-in reports a file of each kind and one failure.
    const std::u16string base = target.Engine("");
    // The body runs on the worker thread, so it holds its own copy of the base path.
    answer_ = [base](const jobs::TRestoreRequest&) {
      jobs::TJobResult result;
      result.Completed = true;
      result.FilesDone = 1;
      result.Outcomes = {{TAction::Created, base + u"\\data\\docs\\b.txt"},
                         {TAction::KeptNewer, base + u"\\data\\docs\\c.txt"}};
      result.Skipped = {u"/data/docs/d.txt: the data is damaged"};
      return result;
    };
    QTest::mouseClick(form_->Button2(), Qt::LeftButton);
    // The starter is called within the click, so the request can be checked at once, before the
    // job has ended.
    QCOMPARE(requests_.size(), 1);
    // A reference into requests_, good only until the next job is appended; every use of it comes
    // before the second wizard starts one.
    const jobs::TRestoreRequest& request = requests_[0];
    QCOMPARE(request.ArchivePath, backup.dir.Engine("out.swk"));
    QCOMPARE(request.DestinationRoot, platform::HostToEnginePath(target.Host() + "/"));
    QCOMPARE(request.Items, std::vector<std::u16string>{Stored(backup.dir, "data/docs/")});
    // The box asks whether to replace newer files and the request whether to keep them, so the
    // unticked box arrives as true.
    QVERIFY(request.KeepNewer);
    QVERIFY(!request.DryRun);
    QVERIFY(request.Patterns.empty());
    QCOMPARE(request.Threads, 3);

    // The button turns to "Finish" when the result has arrived; the listing, problems and details
    // are read only after that.
    QTRY_COMPARE_WITH_TIMEOUT(form_->Button2()->text(), QStringLiteral("Finish"), 30000);
    const QString host = QString::fromStdString(target.Host());
    // The kept file comes first, though the job reported it second, and the engine paths are shown
    // as host paths.
    QCOMPARE(restore->Status()->Listing(),
             (QStringList{"Kept, newer on disk: " + host + "/data/docs/c.txt",
                          "Restored: " + host + "/data/docs/b.txt"}));
    QCOMPARE(restore->Status()->Problems(), QStringList{"/data/docs/d.txt: the data is damaged"});
    const QString details = restore->Status()->Details();
    QVERIFY2(details.contains("The files went to " + host + "/."), qPrintable(details));
    QVERIFY2(
        details.contains(QStringLiteral("1 file(s) newer on disk than in the backup were kept.")),
        qPrintable(details));
    Shot(*form_, QStringLiteral("restore-result-listing"));

    // A fresh wizard asks for today's restore. Finish leaves (Cancel is off beside it).
    QVERIFY(!form_->Button3()->isEnabled());
    // Brings back the start page, which OpenRestore needs for its own click.
    QTest::mouseClick(form_->Button2(), Qt::LeftButton);
    restore = OpenRestore(backup.archive);
    QTest::mouseClick(form_->Button2(), Qt::LeftButton);
    QCOMPARE(requests_.size(), 2);
    // An empty root means that the files go back to their original places.
    QVERIFY(requests_[1].DestinationRoot.empty());
    QVERIFY(requests_[1].Items.empty());
    QVERIFY(!requests_[1].KeepNewer);
  }

  void aFolderToRestoreToMustBeUsable() {
    TBackup backup;
    testing_support::TempDir target;
    testing_support::WriteFileText(target.Host("file"), "x");
    TRestoreFrame* restore = OpenRestore(backup.archive);
    restore->ToFolder->setChecked(true);
    struct TCase {
      const char* name;
      std::string folder;
      bool yes;          // the answer to "Create it?"
      bool starts;       // the job starts
      const char* said;  // part of the message or question
    };
    // The order matters: all four cases use one wizard and one target, and only the last may start
    // a job or make the folder. Up to then the page, the request count and the missing folder must
    // all stay as they were.
    const TCase cases[] = {
        {"empty", "", true, false, "Type or choose the folder"},
        {"a file", target.Host("file"), true, false, "is a file, not a folder"},
        {"missing, not made", target.Host("new/deeper"), false, false,
         "does not exist. Create it?"},
        {"missing, made", target.Host("new/deeper"), true, true, "does not exist. Create it?"},
    };
    for (const TCase& c : cases) {
      qInfo("folder: %s", c.name);
      dialogs_->Messages.clear();
      dialogs_->Questions.clear();
      dialogs_->ConfirmAnswer = c.yes;
      restore->FolderEdit->setText(QString::fromStdString(c.folder));
      QTest::mouseClick(form_->Button2(), Qt::LeftButton);
      // A refusal comes as a message and an offer to create the folder as a question; joined, one
      // check serves both.
      const QString said = (dialogs_->Messages + dialogs_->Questions).join(QLatin1Char('\n'));
      QVERIFY2(said.contains(QLatin1String(c.said)), qPrintable(said));
      QCOMPARE(restore->PageContainer->currentIndex(), c.starts ? 1 : 0);
      QCOMPARE(requests_.size(), c.starts ? 1 : 0);
      QCOMPARE(QFileInfo(QString::fromStdString(target.Host("new/deeper"))).isDir(), c.starts);
    }
    QCOMPARE(requests_[0].DestinationRoot, platform::HostToEnginePath(target.Host("new/deeper/")));
    // Lets the job end before cleanup() takes the form away.
    QTRY_COMPARE_WITH_TIMEOUT(form_->Button2()->text(), QStringLiteral("Finish"), 30000);
  }

  void lookingInsideRestoresOrOpensOneFile() {
    TBackup backup;
    testing_support::TempDir elsewhere;
    TRestoreFrame* restore = OpenRestore(backup.archive);
    QTest::mouseClick(restore->LookInside, Qt::LeftButton);
    TBackupBrowser* browser = restore->Browser();
    QVERIFY(browser);
    QVERIFY(WaitLoaded(browser));
    TContentsModel& model = *browser->Model();
    QVERIFY(model.data(At(model, backup.DataPath()), Qt::CheckStateRole).isNull());  // no ticks
    QVERIFY(!browser->OpenButton->isEnabled());  // not on a file yet
    browser->Tree()->setCurrentIndex(At(model, backup.DataPath() << QStringLiteral("docs")));
    QVERIFY(!browser->OpenButton->isEnabled());  // a folder
    const QModelIndex b =
        At(model, backup.DataPath() << QStringLiteral("docs") << QStringLiteral("b.txt"));
    // Opens docs, so that b.txt is in view for the screenshot.
    browser->Tree()->expand(b.parent());
    browser->Tree()->setCurrentIndex(b);
    QVERIFY(browser->OpenButton->isEnabled() && browser->RestoreButton->isEnabled());
    QVERIFY(browser->ToOriginal->isEnabled());
    Shot(*browser, QStringLiteral("look-inside"));
    const std::u16string name = Stored(backup.dir, "data/docs/b.txt");

    // Restored alone to a chosen folder, then to its place (asked first: a file is there).
    QSignalSpy handled(browser, &TBackupBrowser::JobHandled);
    dialogs_->NextFolder = QString::fromStdString(elsewhere.Host());
    browser->ToFolder->trigger();
    QVERIFY(handled.wait(30000));
    QCOMPARE(requests_.size(), 1);
    QCOMPARE(requests_[0].Items, std::vector<std::u16string>{name});
    QCOMPARE(requests_[0].Threads, 3);
    QCOMPARE(requests_[0].DestinationRoot, platform::HostToEnginePath(elsewhere.Host() + "/"));
    QCOMPARE(requests_[0].ArchivePath, backup.dir.Engine("out.swk"));
    // value(0) gives an empty text when no message came, so the check fails instead of reading
    // past the end of the list.
    QVERIFY(dialogs_->Messages.value(0).contains(QStringLiteral("was restored")));

    dialogs_->ConfirmAnswer = false;
    browser->ToOriginal->trigger();
    QCOMPARE(dialogs_->Questions.size(), 1);
    QVERIFY(dialogs_->Questions[0].contains(
        QString::fromStdString(backup.dir.Host("data/docs/b.txt"))));
    QCOMPARE(requests_.size(), 1);  // "No": nothing runs
    dialogs_->ConfirmAnswer = true;
    browser->ToOriginal->trigger();
    QVERIFY(handled.wait(30000));
    QCOMPARE(requests_.size(), 2);
    QVERIFY(requests_[1].DestinationRoot.empty());
    QCOMPARE(requests_[1].Items, std::vector<std::u16string>{name});

    // Opened: restored into the private folder, and only a file there is handed on.
    answer_ = [](const jobs::TRestoreRequest& request) {
      // The root already ends in a separator, so the relative path is joined on directly.
      std::u16string path = request.DestinationRoot + u"data\\docs\\b.txt";
      const auto host = platform::EngineToHostPath(path);
      QDir().mkpath(QFileInfo(QString::fromStdString(*host)).path());
      testing_support::WriteFileText(*host, "bravo!");
      jobs::TJobResult result;
      result.Completed = true;
      result.Outcomes = {{TAction::Created, path}};
      return result;
    };
    // The job waits for the test (and is let go however the test ends).
    auto release = std::make_shared<std::atomic<bool>>(false);
    // A failed QVERIFY returns from the test, and this destructor then still ends the job's loop.
    // The flag is shared with the job, which may read it after the test's locals are gone.
    struct TRelease {
      std::shared_ptr<std::atomic<bool>> flag;
      ~TRelease() { *flag = true; }
    } releaseAtExit{release};
    auto open = answer_;
    // Calls the saved copy: answer_ is by now this very function, and calling it would never end.
    answer_ = [release, open](const jobs::TRestoreRequest& request) {
      while (!*release) QThread::msleep(5);
      return open(request);
    };
    browser->OpenButton->click();
    browser->reject();  // not while the file is on its way: its outcome must be shown
    QVERIFY(browser->isVisible());
    QVERIFY(!browser->OpenButton->isEnabled());
    *release = true;
    QVERIFY(handled.wait(30000));
    answer_ = open;
    const QString folder = form_->OpenedFilesFolder();
    QCOMPARE(requests_[2].DestinationRoot, EnginePathOf(folder, true));
    QCOMPARE(requests_[2].Items, std::vector<std::u16string>{name});
    // Compared as a whole, so any right for the group or others would fail it.
    QVERIFY(std::filesystem::status(folder.toStdString()).permissions() ==
            std::filesystem::perms::owner_all);
    QCOMPARE(dialogs_->Opened.size(), 1);
    const QString opened = dialogs_->Opened[0].toLocalFile();
    // The slash is part of the check: without it a neighbour such as "opened2" would pass for a
    // folder named "opened".
    QVERIFY2(opened.startsWith(folder + QLatin1Char('/')), qPrintable(opened));
    QVERIFY(QFile::exists(opened));

    // b.txt does exist at this path, as the fixture wrote it, so the refusal below can only come
    // from where it lies. The backup is captured by reference, so the job has to end within this
    // test.
    answer_ = [&backup](const jobs::TRestoreRequest&) {  // a job that wrote somewhere else
      jobs::TJobResult result;
      result.Completed = true;
      result.Outcomes = {{TAction::Replaced, backup.dir.Engine("data/docs/b.txt")}};
      return result;
    };
    browser->OpenButton->click();
    QVERIFY(handled.wait(30000));
    QCOMPARE(dialogs_->Opened.size(), 1);
    QVERIFY(dialogs_->Messages.last().contains(QStringLiteral("could not be opened")));

    // The private folder goes with the program.
    form_.reset();
    // The path was copied out earlier, because the form that gave it is gone by now.
    QVERIFY(!QFileInfo::exists(folder));
  }
};

// Creates the application object and runs the private slots in the order they are declared. The
// .moc include is needed because the Q_OBJECT class stands in a source file and not in a header.
QTEST_MAIN(RestoreChoicesTest)
#include "restore_choices_test.moc"
