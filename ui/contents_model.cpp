/*
 * Presents an archive tree to Qt views and keeps one tick state per node. An index carries its
 * node number as internal id and the invalid index stands for the root, so going from index to
 * node needs no search. Ticks are held by node number apart from the tree, which is why they
 * outlive a change of filter. Ticking runs down over the shown nodes, then up through the
 * ancestors, with dataChanged sent for what was touched. Until SetTree brings a built tree there
 * is not even a root node, and several methods test for that.
 */
#include "ui/contents_model.h"

#include <QApplication>
#include <QStyle>

#include "ui/job_status.h"

namespace ui {

// The icons are fetched once here because data() hands them out for each name cell a view paints.
TContentsModel::TContentsModel(QObject* parent) : QAbstractItemModel(parent) {
  FFolderIcon = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
  FFileIcon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
}

// States are indexed by node number, so the vector is sized anew together with the tree, inside
// the reset, before a view can ask data() about a new node.
void TContentsModel::SetTree(TContentsTree tree) {
  beginResetModel();
  FTree = std::move(tree);
  FState.assign(static_cast<size_t>(FTree.NodeCount()), kOff);
  endResetModel();
  emit ChosenChanged();
}

// A filter moves and removes rows at any depth, so the change is a full model reset and indexes
// taken before it no longer hold. FState is left alone.
int32_t TContentsModel::SetFilter(const QString& text) {
  beginResetModel();
  // The tree's own SetFilter writes to the root's entry, which a default-made tree lacks.
  const int32_t shown = FTree.NodeCount() > 0 ? FTree.SetFilter(text) : 0;
  endResetModel();
  return shown;
}

int32_t TContentsModel::NodeOf(const QModelIndex& index) const {
  return index.isValid() ? static_cast<int32_t>(index.internalId()) : TContentsTree::kRoot;
}

// Gives the invalid index for the root, for the -1 of a failed Find and for a node the filter
// hides. The Shown test must come before ShownRow, since a hidden node's filtered row may be left
// over from an earlier search.
QModelIndex TContentsModel::IndexOf(int32_t node, int column) const {
  if (node <= TContentsTree::kRoot || !FTree.Shown(node)) return {};
  return createIndex(FTree.ShownRow(node), column, static_cast<quintptr>(node));
}

QModelIndex TContentsModel::index(int row, int column, const QModelIndex& parent) const {
  if (FTree.NodeCount() == 0 || row < 0 || column < 0 || column >= kColumns) return {};
  const auto children = FTree.Children(NodeOf(parent));
  if (static_cast<size_t>(row) >= children.size()) return {};
  return createIndex(row, column, static_cast<quintptr>(children[static_cast<size_t>(row)]));
}

// A top-level node has the root as parent, and IndexOf turns that into the invalid index Qt
// expects there.
QModelIndex TContentsModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  return IndexOf(FTree.Node(NodeOf(child)).Parent);
}

int TContentsModel::rowCount(const QModelIndex& parent) const {
  // Only cells in the first column have children; the size and date cells beside them report none.
  if (FTree.NodeCount() == 0 || parent.column() > 0) return 0;
  return static_cast<int>(FTree.Children(NodeOf(parent)).size());
}

int TContentsModel::columnCount(const QModelIndex&) const {
  return kColumns;
}

QVariant TContentsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int32_t n = NodeOf(index);
  const TContentsTree::TNode& node = FTree.Node(n);
  switch (role) {
    case Qt::DisplayRole:
      if (index.column() == kName) return node.Name;
      if (index.column() == kSize) return SizeText(static_cast<int64_t>(node.Size));
      return DosDateText(node.DosDateTime);
    case Qt::DecorationRole:
      if (index.column() == kName) return node.Folder ? FFolderIcon : FFileIcon;
      return {};
    case Qt::TextAlignmentRole:
      if (index.column() == kSize) return int(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    case Qt::ToolTipRole: {
      if (index.column() != kName) return {};
      QString shown = ShownStoredName(FTree.StoredName(n));
      if (node.Folder) shown += QStringLiteral("\n%1 file(s)").arg(node.Files);
      return shown;
    }
    case Qt::CheckStateRole:
      if (!FCheckable || index.column() != kName) return {};
      return FState[static_cast<size_t>(n)] == kOn     ? Qt::Checked
             : FState[static_cast<size_t>(n)] == kPart ? Qt::PartiallyChecked
                                                       : Qt::Unchecked;
    default:
      return {};
  }
}

bool TContentsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!FCheckable || role != Qt::CheckStateRole || !index.isValid()) return false;
  // Any value but Checked clears the node: a partial tick only ever results from children, it
  // can't be set.
  SetChecked(index, value.toInt() == Qt::Checked);
  return true;
}

Qt::ItemFlags TContentsModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (FCheckable && index.column() == kName) flags |= Qt::ItemIsUserCheckable;
  if (!FTree.Node(NodeOf(index)).Folder) flags |= Qt::ItemNeverHasChildren;
  return flags;
}

QVariant TContentsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (section == kName) return QStringLiteral("Name");
  if (section == kSize) return QStringLiteral("Size");
  return QStringLiteral("Modified");
}

// Judges by the unfiltered children, so a tick made during a search can't claim files that are out
// of view. One ticked and one clear child give any = true and all = false, hence kPart. Without
// children the loop leaves all true and the answer is kOn, so callers ask only about nodes that
// have some.
uint8_t TContentsModel::StateFromChildren(int32_t node) const {
  bool any = false, all = true;
  for (const int32_t child : FTree.AllChildren(node)) {
    const uint8_t s = FState[static_cast<size_t>(child)];
    any = any || s != kOff;
    all = all && s == kOn;
    if (any && !all) return kPart;
  }
  return all ? kOn : any ? kPart : kOff;
}

void TContentsModel::Mark(int32_t node, uint8_t state) {
  // Every shown node below gets the state; then each folder's own state follows from its
  // children (with a search, ticking a folder ticks only its matches).
  std::vector<int32_t> order{node};
  for (size_t i = 0; i < order.size(); ++i) {
    const int32_t n = order[i];
    FState[static_cast<size_t>(n)] = state;
    for (const int32_t child : FTree.Children(n)) order.push_back(child);
  }
  // The list holds parents before children, so walking it backwards finds the states below already
  // settled. If a folder has three clear files and the search shows one, ticking the folder sets
  // it to kOn first, and this pass lowers it to kPart. An empty folder keeps the state it was
  // given.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    if (FTree.Node(*it).ChildCount > 0) FState[static_cast<size_t>(*it)] = StateFromChildren(*it);
  }
}

void TContentsModel::UpdateAncestors(int32_t node) {
  for (int32_t p = FTree.Node(node).Parent; p > TContentsTree::kRoot; p = FTree.Node(p).Parent) {
    const uint8_t state = StateFromChildren(p);
    // A folder's state depends only on its direct children, so an unchanged one can't alter
    // anything higher up.
    if (state == FState[static_cast<size_t>(p)]) break;
    FState[static_cast<size_t>(p)] = state;
    const QModelIndex index = IndexOf(p);
    if (index.isValid()) emit dataChanged(index, index, {Qt::CheckStateRole});
  }
}

// Sends one signal per folder, spanning its shown children from first to last, instead of one per
// node.
void TContentsModel::RefreshBelow(int32_t node) {
  const QModelIndex self = IndexOf(node);
  if (self.isValid()) emit dataChanged(self, self, {Qt::CheckStateRole});
  std::vector<int32_t> folders{node};
  while (!folders.empty()) {
    const int32_t n = folders.back();
    folders.pop_back();
    const auto children = FTree.Children(n);
    if (children.empty()) continue;
    const QModelIndex parent = IndexOf(n);
    // The root has no valid index, yet its children need the signal; another node without an index
    // is hidden.
    if (n == TContentsTree::kRoot || parent.isValid()) {
      emit dataChanged(index(0, kName, parent),
                       index(static_cast<int>(children.size()) - 1, kName, parent),
                       {Qt::CheckStateRole});
    }
    for (const int32_t child : children) {
      if (FTree.Node(child).ChildCount > 0) folders.push_back(child);
    }
  }
}

void TContentsModel::SetChecked(const QModelIndex& index, bool checked) {
  const int32_t node = NodeOf(index);
  if (node <= TContentsTree::kRoot) return;
  // Mark must settle the node first, because UpdateAncestors works out each parent from the states
  // already stored below it.
  Mark(node, checked ? kOn : kOff);
  UpdateAncestors(node);
  RefreshBelow(node);
  emit ChosenChanged();
}

void TContentsModel::SetChosen(const std::vector<std::u16string>& names) {
  std::fill(FState.begin(), FState.end(), kOff);
  for (const auto& name : names) {
    const int32_t node = FTree.Find(name);
    if (node <= TContentsTree::kRoot) continue;
    Mark(node, kOn);
    UpdateAncestors(node);
  }
  // The clearing above also touched nodes no name leads to, so everything shown is refreshed.
  if (FTree.NodeCount() > 0) RefreshBelow(TContentsTree::kRoot);
  emit ChosenChanged();
}

// Walks down only through partly ticked folders: a fully ticked one is named and not entered, a
// clear one is dropped. With everything in "C:/home/" ticked the result is that one name; with
// only a.txt ticked it is "C:/home/a.txt".
std::vector<std::u16string> TContentsModel::ChosenNames() const {
  std::vector<std::u16string> names;
  if (FTree.NodeCount() == 0) return names;
  // Pushed in reverse so that the stack gives them back in sorted order.
  std::vector<int32_t> stack(FTree.AllChildren(TContentsTree::kRoot).rbegin(),
                             FTree.AllChildren(TContentsTree::kRoot).rend());
  while (!stack.empty()) {
    const int32_t n = stack.back();
    stack.pop_back();
    const uint8_t s = FState[static_cast<size_t>(n)];
    if (s == kOn) {
      std::u16string name = FTree.StoredName(n);
      if (!name.empty()) names.push_back(std::move(name));
    } else if (s == kPart) {
      const auto children = FTree.AllChildren(n);
      stack.insert(stack.end(), children.rbegin(), children.rend());
    }
  }
  return names;
}

int32_t TContentsModel::ChosenFiles() const {
  if (FTree.NodeCount() == 0) return 0;
  int32_t files = 0;
  // The root's own state isn't kept up to date, so it is entered without being tested.
  std::vector<int32_t> stack{TContentsTree::kRoot};
  while (!stack.empty()) {
    const int32_t n = stack.back();
    stack.pop_back();
    for (const int32_t child : FTree.AllChildren(n)) {
      const uint8_t s = FState[static_cast<size_t>(child)];
      // Files already holds the total at or below the child, so a fully ticked folder needs no
      // descent.
      if (s == kOn) files += FTree.Node(child).Files;
      if (s == kPart) stack.push_back(child);
    }
  }
  return files;
}

bool TContentsModel::AllChosen() const {
  // With only a root the loop below would find nothing to object to and report true.
  if (FTree.NodeCount() <= 1) return false;
  for (const int32_t child : FTree.AllChildren(TContentsTree::kRoot)) {
    if (FState[static_cast<size_t>(child)] != kOn) return false;
  }
  return true;
}

}  // namespace ui
