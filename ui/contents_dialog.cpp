/*
 * Shows the contents of a backup, or of a backup set at one run, as a searchable tree, with ticks
 * in choosing mode. Load and LoadSetState each hand StartReading a function that runs on a worker
 * thread and fills a shared TLoad, touching no widget. The worker then queues Finish to the UI
 * thread, which moves the tree into the model, restores the ticks and emits LoadFinished. Until
 * FLoaded is set there, searching and the summary do nothing, apart from a summary that reports a
 * failed read.
 */
#include "ui/contents_dialog.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "jobs/archive_tools.h"
#include "jobs/backup_notes.h"
#include "jobs/history/set_points.h"
#include "jobs/history/set_restore.h"
#include "ui/frame.h"
#include "ui/job_status.h"

namespace ui {

// What the reading thread hands back.
struct TContentsDialog::TLoad {
  TContentsTree Tree;
  // Empty means the read succeeded; Finish decides by this alone whether to replace the model's
  // tree.
  QString Error;
  // Carried through the worker unread, because the names can only be ticked once the tree is in
  // the model.
  std::vector<std::u16string> Chosen;
  std::shared_ptr<const jobs::history::TSetContents> Set;  // a set's state: the set read
  // The run actually resolved, so a request for run 0 comes back with its real number.
  uint32_t Run = 0;                                        // and the run shown
};

TContentsDialog::TContentsDialog(QWidget* parent, TMode mode) : QDialog(parent), FMode(mode) {
  setObjectName(QStringLiteral("ContentsDialog"));
  setWindowTitle(mode == TMode::Choose ? QStringLiteral("Choose the files to restore")
                                       : QStringLiteral("Inside the backup"));
  resize(640, 470);
  auto* layout = new QVBoxLayout(this);
  FSearch = new QLineEdit(this);
  FSearch->setObjectName(QStringLiteral("Search"));
  FSearch->setPlaceholderText(QStringLiteral("Search by name"));
  FSearch->setClearButtonEnabled(true);
  layout->addWidget(FSearch);

  FModel = new TContentsModel(this);
  FModel->SetCheckable(mode == TMode::Choose);
  FTree = new QTreeView(this);
  FTree->setObjectName(QStringLiteral("Tree"));
  FTree->setUniformRowHeights(true);  // lets the view skip measuring rows it does not show
  FTree->setModel(FModel);
  FTree->header()->setStretchLastSection(false);
  FTree->header()->setSectionResizeMode(TContentsModel::kName, QHeaderView::Stretch);
  FTree->header()->resizeSection(TContentsModel::kSize, 80);
  FTree->header()->resizeSection(TContentsModel::kDate, 120);
  layout->addWidget(FTree, 1);

  FBusy = new QProgressBar(this);
  FBusy->setObjectName(QStringLiteral("Busy"));
  FBusy->setRange(0, 0);  // busy: the size of the work is not known
  FBusy->setTextVisible(false);
  FBusy->hide();
  layout->addWidget(FBusy);
  FSummary = new QLabel(this);
  FSummary->setObjectName(QStringLiteral("Summary"));
  layout->addWidget(FSummary);
  FNote = new QLabel(this);
  FNote->setObjectName(QStringLiteral("Note"));
  FNote->setWordWrap(true);
  FNote->hide();
  layout->addWidget(FNote);

  FButtons = new QDialogButtonBox(this);
  if (mode == TMode::Choose) {
    FButtons->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // Stays disabled until ShowSummary finds something chosen in a loaded tree.
    FButtons->button(QDialogButtonBox::Ok)->setEnabled(false);
  } else {
    FButtons->setStandardButtons(QDialogButtonBox::Close);
  }
  connect(FButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(FButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(FButtons);

  FSearchTimer.setSingleShot(true);
  FSearchTimer.setInterval(250);  // a search runs once typing pauses, not per key
  connect(&FSearchTimer, &QTimer::timeout, this, &TContentsDialog::ApplySearch);
  // Each change restarts the countdown: keys at 0, 100 and 200 ms lead to one search at 450 ms.
  connect(FSearch, &QLineEdit::textChanged, this, [this] { FSearchTimer.start(); });
  FSearch->installEventFilter(this);
  connect(FModel, &TContentsModel::ChosenChanged, this, &TContentsDialog::ShowSummary);
  connect(FTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &TContentsDialog::CurrentChanged);
  // A model reset drops the view's cursor without a currentChanged signal, so the reset itself is
  // passed on; otherwise callers would keep buttons enabled for a file no longer current.
  connect(FModel, &QAbstractItemModel::modelReset, this, &TContentsDialog::CurrentChanged);
}

bool TContentsDialog::eventFilter(QObject* watched, QEvent* event) {
  // Enter in the search field searches; it must not reach the dialog's OK button.
  if (watched == FSearch && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      ApplySearch();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

TContentsDialog::~TContentsDialog() {
  // The reader fills a TLoad it shares with us; its finishing call is queued to this object
  // and dropped with it.
  if (FReader) FReader->wait();
}

void TContentsDialog::Load(const QString& archive, std::vector<std::u16string> chosen) {
  FSet.reset();
  FSetRun = 0;
  // Finish overwrites FSet and FSetRun but not the password, so one left from an earlier set has
  // to be cleared here.
  FSetPassword.clear();
  const std::u16string path = EnginePathOf(archive, false);
  // The path is captured by value because the function runs on the worker after Load has returned.
  StartReading(archive, std::move(chosen), [path](TLoad& load) {
    jobs::TListResult list = jobs::ListArchive(path);
    if (list.Completed) {
      // What a restore writes: the backup's own notes are not among its files.
      std::erase_if(list.Items,
                    [](const jobs::TListedItem& item) { return jobs::IsBackupNote(item.Name); });
      load.Tree = TContentsTree(std::move(list.Items));
    } else {
      load.Error = QString::fromStdU16String(list.FatalMessage);
    }
  });
}

void TContentsDialog::LoadSetState(const QString& archive, uint32_t run, std::string password,
                                   std::vector<std::u16string> chosen) {
  FSetPassword = password;
  const std::u16string path = EnginePathOf(archive, false);
  StartReading(archive, std::move(chosen), [path, run, password](TLoad& load) {
    auto set = std::make_shared<jobs::history::TSetContents>(
        jobs::history::ReadSet(path, password));
    std::u16string why;
    // Run 0 is passed as an empty string, any other as its digits, for example 3 as "3". When no
    // run is found, the reason in why becomes the load's error.
    const std::optional<uint32_t> at =
        jobs::history::RunAt(*set, run == 0 ? std::string() : std::to_string(run), why);
    // A run can be found while its catalogue is absent from those read; why is then written here,
    // since the lookup itself succeeded.
    if (at && !set->Catalogues.contains(*at))
      why = u"The catalogue of run " + QString::number(*at).toStdU16String() +
            u" cannot be read, so its state cannot be shown.";
    if (!at || !set->Catalogues.contains(*at)) {
      load.Error = QString::fromStdU16String(why);
      return;
    }
    load.Tree = TContentsTree(
        jobs::history::StateListing(jobs::history::ResolveState(set->Catalogues, *at)));
    load.Run = *at;
    // Moved last, as resolving the state above still reads the set's catalogues.
    load.Set = std::move(set);
  });
}

void TContentsDialog::StartReading(const QString& archive, std::vector<std::u16string> chosen,
                                   std::function<void(TLoad&)> read) {
  // Waits for an earlier reader, blocking the UI thread meanwhile, because the reset below deletes
  // its QThread, which must not happen while it runs.
  if (FReader) FReader->wait();
  FArchive = archive;
  FLoaded = false;
  FLoadError.clear();
  FClock.start();
  FSummary->setText(QStringLiteral("Reading the backup..."));
  FBusy->show();
  FSearch->setEnabled(false);
  auto load = std::make_shared<TLoad>();
  load->Chosen = std::move(chosen);
  FReader.reset(QThread::create([this, load, read = std::move(read)] {
    read(*load);
    // Widgets and the model may only be used on the UI thread, so the result is queued there; the
    // captured pointer keeps the TLoad alive until Finish has run.
    QMetaObject::invokeMethod(
        this, [this, load] { Finish(load); }, Qt::QueuedConnection);
  }));
  FReader->start();
}

void TContentsDialog::Finish(const std::shared_ptr<TLoad>& load) {
  FBusy->hide();
  FLoadError = load->Error;
  FSet = load->Set;
  FSetRun = load->Run;
  if (FSet) {
    setWindowTitle(QStringLiteral("%1 - state of run %2")
                       .arg(FMode == TMode::Choose ? QStringLiteral("Choose the files to restore")
                                                   : QStringLiteral("Inside the backup set"))
                       .arg(FSetRun));
  }
  if (FLoadError.isEmpty()) {
    FModel->SetTree(std::move(load->Tree));
    // Must follow SetTree, since the names are looked up in the tree just installed.
    if (!load->Chosen.empty()) FModel->SetChosen(load->Chosen);
    ExpandSingleChains();
    FSearch->setEnabled(true);
  }
  // Set only after the tree and ticks are in place, so a ChosenChanged raised by the calls above
  // finds FLoaded false and ShowSummary leaves the label alone.
  FLoaded = FLoadError.isEmpty();
  ShowSummary();
  FLoadSeconds = static_cast<double>(FClock.elapsed()) / 1000.0;
  emit LoadFinished();
}

void TContentsDialog::ExpandSingleChains() {
  // A backup's names start with the same folders (/, home, ann): open them up to the first
  // level that offers a choice.
  QModelIndex at;
  // With /, home and ann each the only entry at their level, all three are expanded and the loop
  // stops at ann's several children. A file or empty folder has 0 rows and also ends it; 16 levels
  // is the limit.
  for (int depth = 0; depth < 16 && FModel->rowCount(at) == 1; ++depth) {
    at = FModel->index(0, 0, at);
    FTree->expand(at);
  }
}

void TContentsDialog::ApplySearch() {
  // Enter can arrive while the countdown is pending; stopping it prevents the same search from
  // running twice.
  FSearchTimer.stop();
  if (!FLoaded) return;
  const int32_t shown = FModel->SetFilter(FSearch->text().trimmed());
  // Few matches: show them all opened; many: as after loading.
  if (!FSearch->text().trimmed().isEmpty() && shown <= 2000) {
    FTree->expandAll();
  } else {
    ExpandSingleChains();
  }
  ShowSummary();
}

std::u16string TContentsDialog::CurrentFile() const {
  const QModelIndex current = FTree->currentIndex();
  if (!current.isValid()) return {};
  const int32_t node = FModel->NodeOf(current);
  // A folder gives an empty name, the same answer as no cursor, so callers need only one test.
  if (FModel->Tree().Node(node).Folder) return {};
  return FModel->Tree().StoredName(node);
}

void TContentsDialog::SetNote(const QString& text) {
  FNote->setText(text);
  FNote->setVisible(!text.isEmpty());
}

void TContentsDialog::ShowSummary() {
  if (!FLoadError.isEmpty()) {
    FSummary->setText(QStringLiteral("The backup could not be read: %1").arg(FLoadError));
    return;
  }
  // Keeps the "Reading the backup..." text while the worker is busy.
  if (!FLoaded) return;
  const TContentsTree& tree = FModel->Tree();
  const TContentsTree::TNode& root = tree.Node(TContentsTree::kRoot);
  QString text = (FSet ? QStringLiteral("Run %1: ").arg(FSetRun) : QString()) +
                 QStringLiteral("%1 file(s), %2")
                     .arg(root.Files)
                     .arg(SizeText(static_cast<int64_t>(root.Size)));
  if (tree.Filtered() && tree.Children(TContentsTree::kRoot).empty()) {
    text += QStringLiteral("; no name contains \"%1\"").arg(FSearch->text().trimmed());
  }
  if (FMode == TMode::Choose) {
    const int32_t chosen = FModel->ChosenFiles();
    // Names can be chosen while the file count is 0, so either one is enough to enable OK.
    const bool any = chosen > 0 || !FModel->ChosenNames().empty();
    text += FModel->AllChosen() ? QStringLiteral("; all chosen")
                                : QStringLiteral("; %1 chosen").arg(chosen);
    FButtons->button(QDialogButtonBox::Ok)->setEnabled(any);
  }
  FSummary->setText(text);
}

}  // namespace ui
