// TLeaveOutBox: the backup wizard's "Leave out" choices: presets (caches, other file systems,
// files above a size) and a list of patterns typed in a pattern box, in the restore's pattern
// language. Rules() gives them as the job takes them. UI thread only.
#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>

#include "jobs/backup_rules.h"
#include "jobs/settings.h"

namespace ui {

class TLeaveOutBox : public QGroupBox {
  Q_OBJECT
 public:
  explicit TLeaveOutBox(QWidget* parent);

  // The rules as the job takes them.
  jobs::TLeaveOutRules Rules() const;
  // The patterns as typed, in list order.
  QStringList Patterns() const;
  // The choices as the settings keep them for next time, and back.
  void SaveTo(jobs::TSettings& settings) const;
  void LoadFrom(const jobs::TSettings& settings);

  void AddClick();
  void RemoveClick();

  QLineEdit* PatternEdit = nullptr;
  QPushButton* AddButton = nullptr;
  QPushButton* RemoveButton = nullptr;
  QListWidget* PatternList = nullptr;
  QCheckBox* Caches = nullptr;
  QCheckBox* OtherFileSystems = nullptr;
  QCheckBox* LargerThan = nullptr;
  QSpinBox* LargerThanMiB = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace ui
