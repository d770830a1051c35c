// TContentsTree: an archive's items arranged as folders and files, built once from the flat
// list the engine gives, for the contents browser. Every node lives in one vector and every
// child list in another (index-based, no per-node allocations), so a 200,000-item backup
// builds in a fraction of a second and costs a few dozen bytes per node. Folders that only
// appear inside names (a backup stores no item for "C:/home/") are made up as needed; each
// folder carries the total size, the file count and the latest date below it.
// A search filter narrows every child list to the nodes whose name contains the text, their
// folders, and everything below a matching folder.
// Plain data: built on any thread, then used by one thread at a time.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <QString>

#include "jobs/archive_tools.h"

namespace ui {

class TContentsTree {
 public:
  static constexpr int32_t kRoot = 0;  // the invisible node above the top-level names

  struct TNode {
    QString Name;  // shown name of this level ("/" for the host's drive C:)
    int32_t Parent = -1;
    int32_t Item = -1;  // the archive item it stands for; -1 for a made-up folder
    int32_t Row = 0;    // place among its parent's children (unfiltered)
    int32_t FilteredRow = 0;
    int32_t FirstChild = 0;  // into the child lists
    int32_t ChildCount = 0;
    int32_t FirstVisible = 0;
    int32_t VisibleCount = 0;
    int32_t Files = 0;        // files at or below this node
    int32_t NameEnd = 0;      // a folder's stored name is the first NameEnd units of...
    int32_t NameSource = -1;  // ...this item's stored name, plus "/"
    int32_t DosDateTime = 0;  // a file's date; a folder's latest below
    uint64_t Size = 0;        // a file's size; a folder's total below
    bool Folder = false;
  };

  TContentsTree() = default;
  explicit TContentsTree(std::vector<jobs::TListedItem> items);
  // Moves keep FFolders' views valid (the items' buffers stay where they are); copies would not.
  TContentsTree(TContentsTree&&) = default;
  TContentsTree& operator=(TContentsTree&&) = default;
  TContentsTree(const TContentsTree&) = delete;
  TContentsTree& operator=(const TContentsTree&) = delete;

  int32_t NodeCount() const { return static_cast<int32_t>(FNodes.size()); }
  const TNode& Node(int32_t n) const { return FNodes[static_cast<size_t>(n)]; }
  const std::vector<jobs::TListedItem>& Items() const { return FItems; }
  // The children shown under n: all of them, or with a filter the ones that pass it.
  std::span<const int32_t> Children(int32_t n) const;
  // Every child of n, whatever the filter.
  std::span<const int32_t> AllChildren(int32_t n) const;
  int32_t ShownRow(int32_t n) const;

  // The name that chooses n in a restore: a file's stored name, a folder's with its "/".
  std::u16string StoredName(int32_t n) const;
  // The node a stored name (as StoredName gives it) stands for, or -1.
  int32_t Find(const std::u16string& storedName) const;

  // Narrows the children to names containing text (case-insensitive); empty: no filter.
  // Returns the number of nodes that pass.
  int32_t SetFilter(const QString& text);
  bool Filtered() const { return !FFilter.isEmpty(); }
  bool Shown(int32_t n) const { return !Filtered() || FShown[static_cast<size_t>(n)]; }

 private:
  int32_t AddNode(int32_t parent, const QString& name, bool folder);
  // Sorts every child list (folders first, then by name) into FChildren.
  void Arrange();

  std::vector<jobs::TListedItem> FItems;
  std::vector<TNode> FNodes;
  std::unordered_map<std::u16string_view, int32_t> FFolders;  // folder name without "/"
  std::vector<int32_t> FChildren;  // each node's children, contiguous, folders first
  std::vector<int32_t> FVisible;   // the same, filtered
  std::vector<uint8_t> FShown;     // per node, while filtered
  QString FFilter;
};

// A stored name as the user knows it: a full path on drive C: as its host path
// ("C:/home/a.txt" -> "/home/a.txt"); any other name as it is.
QString ShownStoredName(const std::u16string& storedName);

// A packed DOS date-time as text ("2024-03-01 14:05"); empty for zero.
QString DosDateText(int32_t dosDateTime);

}  // namespace ui
