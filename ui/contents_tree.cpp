/*
 * Turns a flat list of stored names into a tree of folders and files, then answers lookups and
 * name searches on it. The constructor creates nodes in list order, adding folders when a name
 * first needs them, sums sizes, file counts and dates upwards, and lets Arrange lay out the sorted
 * child lists. A parent's number is always lower than its children's, and the summing and filter
 * passes depend on that. Filtering leaves nodes and full child lists as they are and builds a
 * second set of lists, which Children and ShownRow switch to while a filter text is set.
 */
#include "ui/contents_tree.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <unordered_map>

#include "platform/host_paths.h"

namespace ui {

namespace {

// One level of a stored name as the user knows it: engine escapes back to host characters.
QString ShownSegment(std::u16string_view segment, bool topLevel) {
  // Only the topmost level can be the drive; a "C:" deeper down is shown as it stands.
  if (topLevel && segment.size() == 2 && (segment[0] == u'C' || segment[0] == u'c') &&
      segment[1] == u':') {
    return QStringLiteral("/");
  }
  // The range covers the surrogates and the lower part of the private use area. A segment with
  // none of these units is taken as it is and skips the conversion to host bytes.
  const bool plain = std::none_of(segment.begin(), segment.end(),
                                  [](char16_t c) { return c >= 0xD800 && c < 0xF100; });
  if (plain) return QString::fromUtf16(segment.data(), static_cast<qsizetype>(segment.size()));
  const std::string host = platform::EngineNameToHost(segment);
  return QFile::decodeName(QByteArray(host.data(), static_cast<qsizetype>(host.size())));
}

}  // namespace

QString ShownStoredName(const std::u16string& storedName) {
  const auto host = platform::EngineToHostPath(storedName);
  // Names that don't convert to an absolute host path are shown in their stored form.
  if (!host || host->empty() || host->front() != '/') return QString::fromStdU16String(storedName);
  return QFile::decodeName(QByteArray(host->data(), static_cast<qsizetype>(host->size())));
}

// The upper half holds 7 bits of year from 1980, 4 of month and 5 of day; the lower half 5 of
// hour, 6 of minute and 5 of seconds in steps of two. 0x586170A0 gives year 44, month 3, day 1, 14
// hours and 5 minutes: 2024-03-01 14:05.
QString DosDateText(int32_t dosDateTime) {
  if (dosDateTime == 0) return {};
  // From 2044 on the top bit is set, and shifting a negative signed value would spoil the year.
  const auto v = static_cast<uint32_t>(dosDateTime);
  const QDate date(static_cast<int>(1980 + (v >> 25)), static_cast<int>((v >> 21) & 15),
                   static_cast<int>((v >> 16) & 31));
  const QTime time(static_cast<int>((v >> 11) & 31), static_cast<int>((v >> 5) & 63),
                   static_cast<int>((v & 31) * 2));
  if (!date.isValid()) return {};
  // A bad time still leaves a usable date, shown with midnight; a bad date gives no text at all.
  return QDateTime(date, time.isValid() ? time : QTime(0, 0))
      .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Appending may move the vector, so a TNode reference taken before this call must not be used
// after it.
int32_t TContentsTree::AddNode(int32_t parent, const QString& name, bool folder) {
  TNode node;
  node.Name = name;
  node.Parent = parent;
  node.Folder = folder;
  FNodes.push_back(std::move(node));
  return static_cast<int32_t>(FNodes.size() - 1);
}

TContentsTree::TContentsTree(std::vector<jobs::TListedItem> items) : FItems(std::move(items)) {
  FNodes.reserve(FItems.size() + FItems.size() / 8 + 1);
  // The root has to be the first node made, since kRoot is 0.
  AddNode(-1, QString(), true);
  // Folder names without their "/" -> node; the views point into FItems, which never moves.
  std::unordered_map<std::u16string_view, int32_t> folders;
  folders.reserve(FItems.size() / 8 + 16);
  std::vector<std::u16string_view> missing;

  // The node for a folder prefix, made (with any folders above it) when first seen.
  auto folderNode = [&](std::u16string_view prefix, int32_t source) {
    missing.clear();
    int32_t parent = kRoot;
    // Climbs until a known folder or the top is reached. For "C:/home/docs" with only "C:" known,
    // missing collects "C:/home/docs" and "C:/home"; the loop after this one runs backwards, so
    // home exists before docs is hung under it.
    while (!prefix.empty()) {
      if (auto it = folders.find(prefix); it != folders.end()) {
        parent = it->second;
        break;
      }
      missing.push_back(prefix);
      const size_t slash = prefix.rfind(u'/');
      prefix = slash == std::u16string_view::npos ? std::u16string_view() : prefix.substr(0, slash);
    }
    for (auto m = missing.rbegin(); m != missing.rend(); ++m) {
      const size_t slash = m->rfind(u'/');
      const std::u16string_view segment =
          slash == std::u16string_view::npos ? *m : m->substr(slash + 1);
      const int32_t n = AddNode(parent, ShownSegment(segment, parent == kRoot), true);
      // Lets StoredName rebuild the folder's name without a copy: with the source "C:/home/a.txt"
      // and NameEnd 7 it gets "C:/home" and adds the slash.
      FNodes[static_cast<size_t>(n)].NameSource = source;
      FNodes[static_cast<size_t>(n)].NameEnd = static_cast<int32_t>(m->size());
      folders.emplace(*m, n);
      parent = n;
    }
    return parent;
  };

  for (size_t i = 0; i < FItems.size(); ++i) {
    const auto index = static_cast<int32_t>(i);
    const jobs::TListedItem& item = FItems[i];
    std::u16string_view name = item.Name;
    const bool folder = !name.empty() && name.back() == u'/';
    if (folder) name.remove_suffix(1);
    if (name.empty()) continue;  // a bare "/" names nothing to restore
    if (folder) {
      TNode& node = FNodes[static_cast<size_t>(folderNode(name, index))];
      // The folder may already exist, made up for an earlier file or listed twice. The first item
      // listed for it stays its item, while the date is taken from the last.
      if (node.Item < 0) node.Item = index;
      node.DosDateTime = item.DosDateTime;
      continue;
    }
    const size_t slash = name.rfind(u'/');
    const int32_t parent =
        slash == std::u16string_view::npos ? kRoot : folderNode(name.substr(0, slash), index);
    const std::u16string_view segment =
        slash == std::u16string_view::npos ? name : name.substr(slash + 1);
    // The reference is taken only after folderNode and AddNode have done their appending.
    TNode& node =
        FNodes[static_cast<size_t>(AddNode(parent, ShownSegment(segment, parent == kRoot), false))];
    node.Item = index;
    node.Size = item.Size;
    node.Files = 1;
    node.DosDateTime = item.DosDateTime;
  }
  FFolders = std::move(folders);

  // Children always come after their parent, so one backward pass sums every folder.
  for (size_t n = FNodes.size() - 1; n > 0; --n) {
    TNode& parent = FNodes[static_cast<size_t>(FNodes[n].Parent)];
    parent.Size += FNodes[n].Size;
    parent.Files += FNodes[n].Files;
    // Compared unsigned so that dates from 2044 on, negative as int32_t, still count as later.
    if (static_cast<uint32_t>(FNodes[n].DosDateTime) > static_cast<uint32_t>(parent.DosDateTime)) {
      parent.DosDateTime = FNodes[n].DosDateTime;
    }
  }
  Arrange();
}

// Lays out the child lists by counting. Counts are stored one place to the right, so the running
// sum turns them into start positions: parents 0, 0, 1 for nodes 1 to 3 give 0, 2, 1, 0, 0 and
// then 0, 2, 3, 3, 3. Node 0 thus owns places 0 and 1, and node 1 owns place 2.
void TContentsTree::Arrange() {
  std::vector<int32_t> counts(FNodes.size() + 1, 0);
  for (size_t n = 1; n < FNodes.size(); ++n) ++counts[static_cast<size_t>(FNodes[n].Parent) + 1];
  for (size_t n = 1; n < counts.size(); ++n) counts[n] += counts[n - 1];
  FChildren.assign(FNodes.size() > 0 ? FNodes.size() - 1 : 0, 0);
  // A separate set of write positions, because counts is still needed below for FirstChild and
  // ChildCount.
  std::vector<int32_t> fill(counts.begin(), counts.end() - 1);
  for (size_t n = 1; n < FNodes.size(); ++n) {
    FChildren[static_cast<size_t>(fill[static_cast<size_t>(FNodes[n].Parent)]++)] =
        static_cast<int32_t>(n);
  }
  auto before = [this](int32_t a, int32_t b) {
    const TNode& x = FNodes[static_cast<size_t>(a)];
    const TNode& y = FNodes[static_cast<size_t>(b)];
    if (x.Folder != y.Folder) return x.Folder;
    const int c = x.Name.compare(y.Name, Qt::CaseInsensitive);
    if (c != 0) return c < 0;
    // Names equal but for case, or duplicates, fall back to list order; std::sort alone promises
    // no order for equals.
    return a < b;
  };
  for (size_t n = 0; n < FNodes.size(); ++n) {
    TNode& node = FNodes[n];
    node.FirstChild = counts[n];
    node.ChildCount = counts[n + 1] - counts[n];
    auto first = FChildren.begin() + node.FirstChild;
    std::sort(first, first + node.ChildCount, before);
    for (int32_t r = 0; r < node.ChildCount; ++r) {
      FNodes[static_cast<size_t>(first[r])].Row = r;
    }
  }
}

// The span looks into the tree's own vectors, so one taken under a filter doesn't survive the next
// SetFilter.
std::span<const int32_t> TContentsTree::Children(int32_t n) const {
  const TNode& node = Node(n);
  if (Filtered()) {
    return {FVisible.data() + node.FirstVisible, static_cast<size_t>(node.VisibleCount)};
  }
  return {FChildren.data() + node.FirstChild, static_cast<size_t>(node.ChildCount)};
}

std::span<const int32_t> TContentsTree::AllChildren(int32_t n) const {
  const TNode& node = Node(n);
  return {FChildren.data() + node.FirstChild, static_cast<size_t>(node.ChildCount)};
}

// Under a filter the row means something only for a node that passes it, so check Shown first.
int32_t TContentsTree::ShownRow(int32_t n) const {
  return Filtered() ? Node(n).FilteredRow : Node(n).Row;
}

std::u16string TContentsTree::StoredName(int32_t n) const {
  const TNode& node = Node(n);
  // A listed folder's item name already ends in "/". The root has neither item nor source and
  // yields an empty name.
  if (node.Item >= 0) return FItems[static_cast<size_t>(node.Item)].Name;
  if (node.NameSource < 0) return {};
  const std::u16string& source = FItems[static_cast<size_t>(node.NameSource)].Name;
  return source.substr(0, static_cast<size_t>(node.NameEnd)) + u'/';
}

// Folders are found by hash, files by scanning the parent's whole child list, so the cost grows
// with the size of that folder. The filter plays no part. Of files listed twice under one name,
// the earlier is returned.
int32_t TContentsTree::Find(const std::u16string& storedName) const {
  std::u16string_view name = storedName;
  if (name.empty()) return -1;
  if (name.back() == u'/') {
    name.remove_suffix(1);
    const auto it = FFolders.find(name);
    return it == FFolders.end() ? -1 : it->second;
  }
  const size_t slash = name.rfind(u'/');
  int32_t parent = kRoot;
  if (slash != std::u16string_view::npos) {
    const auto it = FFolders.find(name.substr(0, slash));
    if (it == FFolders.end()) return -1;
    parent = it->second;
  }
  const TNode& p = Node(parent);
  for (int32_t r = 0; r < p.ChildCount; ++r) {
    const int32_t child = FChildren[static_cast<size_t>(p.FirstChild + r)];
    const TNode& c = Node(child);
    if (!c.Folder && c.Item >= 0 && FItems[static_cast<size_t>(c.Item)].Name == storedName) {
      return child;
    }
  }
  return -1;
}

// Needs a tree with at least its root. Searching "tax" over docs/tax.txt and docs/b.txt shows docs
// and tax.txt and returns 2: docs is there only as the way to its match, so b.txt stays hidden.
int32_t TContentsTree::SetFilter(const QString& text) {
  FFilter = text;
  if (text.isEmpty()) {
    FShown.clear();
    FVisible.clear();
    return NodeCount() - 1;
  }
  const size_t count = FNodes.size();
  FShown.assign(count, 0);
  std::vector<uint8_t> whole(count, 0);  // a matching folder shows everything below it
  // Going forwards, the parent's entry in whole is final before a child reads it.
  for (size_t n = 1; n < count; ++n) {
    const TNode& node = FNodes[n];
    const bool inside = whole[static_cast<size_t>(node.Parent)] != 0;
    const bool match = inside || node.Name.contains(text, Qt::CaseInsensitive);
    FShown[n] = match ? 1 : 0;
    whole[n] = (match && node.Folder) ? 1 : 0;
  }
  // Going backwards, a match passes its mark up through each folder to the root. whole is not
  // touched, so these folders don't pull in their other children.
  for (size_t n = count - 1; n > 0; --n) {
    if (FShown[n]) FShown[static_cast<size_t>(FNodes[n].Parent)] = 1;
  }
  FShown[kRoot] = 1;
  FVisible.clear();
  int32_t passing = 0;
  for (size_t n = 0; n < count; ++n) {
    TNode& node = FNodes[n];
    node.FirstVisible = static_cast<int32_t>(FVisible.size());
    for (int32_t r = 0; r < node.ChildCount; ++r) {
      const int32_t child = FChildren[static_cast<size_t>(node.FirstChild + r)];
      if (!FShown[static_cast<size_t>(child)]) continue;
      // The row is the distance from the start of this folder's part of FVisible, taken before the
      // child is appended.
      FNodes[static_cast<size_t>(child)].FilteredRow =
          static_cast<int32_t>(FVisible.size()) - node.FirstVisible;
      FVisible.push_back(child);
      ++passing;
    }
    node.VisibleCount = static_cast<int32_t>(FVisible.size()) - node.FirstVisible;
  }
  return passing;
}

}  // namespace ui
