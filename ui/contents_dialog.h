// TContentsDialog: the contents browser. Shows a backup's folders and files as a tree with
// sizes and dates (folders with their totals) and a search by name that narrows the tree.
// In the choosing mode every node has a tick and OK returns the stored names chosen; in the
// looking mode it only shows the tree and the caller adds its own buttons (TBackupBrowser).
// The archive is read and the tree built on a worker thread while a busy bar runs, so the
// window opens at once whatever the archive's size; the destructor waits for that thread.
// UI thread only.
#pragma once

#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jobs/history/set_reader.h"
#include "ui/contents_model.h"

namespace ui {

class TContentsDialog : public QDialog {
  Q_OBJECT
 public:
  enum class TMode { Choose, Look };

  TContentsDialog(QWidget* parent, TMode mode);
  ~TContentsDialog() override;

  // Starts reading the archive (a host path); chosen: the names to show ticked once read.
  void Load(const QString& archive, std::vector<std::u16string> chosen = {});
  // Starts reading the state at run (0: the latest readable) of the backup set whose first
  // archive is archive, its catalogues opened with password.
  void LoadSetState(const QString& archive, uint32_t run, std::string password,
                    std::vector<std::u16string> chosen = {});
  bool Loaded() const { return FLoaded; }
  // Once a set's state is shown: the set as read, the run shown and the password it took;
  // nullptr and 0 for a plain backup.
  const jobs::history::TSetContents* Set() const { return FSet.get(); }
  uint32_t SetRun() const { return FSetRun; }
  const std::string& SetPassword() const { return FSetPassword; }
  // Why the archive could not be read; empty when it was.
  QString LoadError() const { return FLoadError; }
  // Seconds from Load to the tree shown.
  double LoadSeconds() const { return FLoadSeconds; }
  QString Archive() const { return FArchive; }

  // Narrows the tree to the search field's text now (typing does it after a short pause).
  void ApplySearch();

  std::vector<std::u16string> ChosenNames() const { return FModel->ChosenNames(); }
  int32_t ChosenFiles() const { return FModel->ChosenFiles(); }
  bool AllChosen() const { return FModel->AllChosen(); }
  // The stored name of the file at the view's cursor; empty when it is not on a file.
  std::u16string CurrentFile() const;

  TContentsModel* Model() const { return FModel; }
  QTreeView* Tree() const { return FTree; }
  QLineEdit* Search() const { return FSearch; }
  QLabel* Summary() const { return FSummary; }
  QDialogButtonBox* Buttons() const { return FButtons; }

 signals:
  // The tree is shown, or reading the archive failed (LoadError says why).
  void LoadFinished();
  // The cursor moved (a caller enables its buttons by CurrentFile).
  void CurrentChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Shows text under the tree (a caller's own news, such as a file being restored).
  void SetNote(const QString& text);

 private:
  struct TLoad;
  // Reads on a worker thread with read, which fills the load's tree or error.
  void StartReading(const QString& archive, std::vector<std::u16string> chosen,
                    std::function<void(TLoad&)> read);
  void Finish(const std::shared_ptr<TLoad>& load);
  void ShowSummary();
  void ExpandSingleChains();

  TMode FMode;
  TContentsModel* FModel;
  QLineEdit* FSearch;
  QTreeView* FTree;
  QProgressBar* FBusy;
  QLabel* FSummary;
  QLabel* FNote;
  QDialogButtonBox* FButtons;
  QTimer FSearchTimer;
  std::unique_ptr<QThread> FReader;
  QElapsedTimer FClock;
  QString FArchive;
  std::shared_ptr<const jobs::history::TSetContents> FSet;
  uint32_t FSetRun = 0;
  std::string FSetPassword;
  QString FLoadError;
  double FLoadSeconds = 0;
  bool FLoaded = false;
};

}  // namespace ui
