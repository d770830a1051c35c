// TContentsModel: a TContentsTree shown in a view: columns name, size and date, folders with
// their totals, and (when checkable) a tick on every node. A folder's tick is tristate: it
// is ticked when everything below it is, partly ticked when some of it is. Ticking a folder
// ticks what is shown below it (with a search, only the matches). Rows are only made when a
// view asks for them, so a huge archive costs nothing until a folder is opened. UI thread.
#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <string>
#include <vector>

#include "ui/contents_tree.h"

namespace ui {

class TContentsModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  enum TColumn { kName, kSize, kDate, kColumns };

  explicit TContentsModel(QObject* parent = nullptr);

  // Replaces the tree (all ticks cleared).
  void SetTree(TContentsTree tree);
  const TContentsTree& Tree() const { return FTree; }
  void SetCheckable(bool checkable) { FCheckable = checkable; }

  // Filters by name; returns the number of nodes shown.
  int32_t SetFilter(const QString& text);

  // Ticks or clears a node (and what is shown below it).
  void SetChecked(const QModelIndex& index, bool checked);
  // Ticks exactly the nodes these stored names stand for; unknown names are ignored.
  void SetChosen(const std::vector<std::u16string>& names);
  // The fewest stored names that choose every ticked file: a fully ticked folder by its name.
  std::vector<std::u16string> ChosenNames() const;
  // Files ticked, and whether that is every file of the archive.
  int32_t ChosenFiles() const;
  bool AllChosen() const;

  int32_t NodeOf(const QModelIndex& index) const;
  QModelIndex IndexOf(int32_t node, int column = kName) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 signals:
  void ChosenChanged();

 private:
  enum : uint8_t { kOff = 0, kPart = 1, kOn = 2 };
  void Mark(int32_t node, uint8_t state);
  void UpdateAncestors(int32_t node);
  void RefreshBelow(int32_t node);
  uint8_t StateFromChildren(int32_t node) const;

  TContentsTree FTree;
  std::vector<uint8_t> FState;
  bool FCheckable = false;
  QIcon FFolderIcon;
  QIcon FFileIcon;
};

}  // namespace ui
