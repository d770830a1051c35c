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
#include <memory>
#include <string>
#include <vector>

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
  bool Loaded() const { return FLoaded; }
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
  QString FLoadError;
  double FLoadSeconds = 0;
  bool FLoaded = false;
};

}  // namespace ui
