// TVersionsDialog: every stored version of one file of a backup set (when its run was made,
// size, modified time, run), the newest chosen, with "Restore" of the chosen one to its
// original place or to a folder. The restore itself is the caller's (TBackupBrowser): this
// window only says which version and where. UI thread only.
#pragma once

#include <QAction>
#include <QDialog>
#include <QPushButton>
#include <QTreeWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "jobs/history/set_points.h"

namespace ui {

// A run's start as the catalogue gives it (UTC) in local time, "2026-12-16 11:00:05"; the
// text as given when it is no time.
QString RunTimeText(const std::string& started);

class TVersionsDialog : public QDialog {
  Q_OBJECT
 public:
  // shown: the file as the user knows it; canGoBack: whether it has an original place.
  TVersionsDialog(QWidget* parent, const QString& shown,
                  std::vector<jobs::history::TVersionOfFile> versions, bool canGoBack);

  // The run of the chosen version; 0 when none is chosen.
  uint32_t ChosenRun() const;
  // Chooses the version that run describes (tests).
  void ChooseRun(uint32_t run);
  // Whether Restore can be used (off while a restore started here runs).
  void SetRestoreEnabled(bool enabled);

  QTreeWidget* List = nullptr;
  QPushButton* RestoreButton = nullptr;
  QAction* ToOriginal = nullptr;
  QAction* ToFolder = nullptr;

 signals:
  // The user asked to restore the version of run to its place or (toFolder) to a folder.
  void RestoreAsked(uint32_t run, bool toFolder);

 private:
  bool FCanGoBack;
};

}  // namespace ui
