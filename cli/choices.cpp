/*
 * Turns typed patterns into masks and job results or listings into text for the commands.
 * OutcomeLines orders and words the decisions of a restore or extract. FolderTree works in passes:
 * it drops backup notes, adds each file to every folder above it, finds the deepest folder shared
 * by all items, then prints the sorted folders from there down.
 */
#include "cli/choices.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "cli/format.h"
#include "cli/terminal.h"
#include "jobs/backup_notes.h"
#include "jobs/pattern_mask.h"
#include "platform/host_paths.h"
#include "platform/text.h"

namespace cli {

using TAction = jobs::TItemOutcome::TAction;

std::u16string PatternMask(const std::string& typed) {
  return jobs::PatternMask(typed);
}

int32_t CountOutcomes(const jobs::TJobResult& result, TAction action) {
  return static_cast<int32_t>(
      std::count_if(result.Outcomes.begin(), result.Outcomes.end(),
                    [action](const auto& o) { return o.Action == action; }));
}

std::string OutcomeLines(const jobs::TJobResult& result, bool dryRun, bool keptOnly) {
  std::string out;
  // Files newer on disk that would be replaced come first: what the user may lose.
  std::vector<const jobs::TItemOutcome*> ordered;
  // Two passes instead of a sort keep the job's own order within each group. The pointers refer
  // into result.Outcomes, which stays unchanged meanwhile.
  for (const jobs::TItemOutcome& o : result.Outcomes) {
    if (o.NewerOnDisk) ordered.push_back(&o);
  }
  for (const jobs::TItemOutcome& o : result.Outcomes) {
    if (!o.NewerOnDisk) ordered.push_back(&o);
  }
  for (const jobs::TItemOutcome* p : ordered) {
    const jobs::TItemOutcome& o = *p;
    if (keptOnly && o.Action != TAction::KeptNewer) continue;
    const char* verb = o.Action == TAction::Created    ? (dryRun ? "would create " : "created  ")
                       : o.Action == TAction::Replaced ? (dryRun ? "would replace" : "replaced ")
                                                       : (dryRun ? "would keep   " : "kept     ");
    out += std::string(verb) + " " + Display(o.Path);
    if (o.Action == TAction::KeptNewer || o.NewerOnDisk) out += " (newer on disk)";
    out += "\n";
  }
  return out;
}

std::string FolderTree(const std::vector<jobs::TListedItem>& listed, bool raw, bool human) {
  // A backup's notes sit beside its drive folder, in no folder of the backed-up tree.
  std::vector<jobs::TListedItem> items;
  for (const jobs::TListedItem& item : listed)
    if (!jobs::IsBackupNote(item.Name)) items.push_back(item);
  struct TTotals {
    int64_t Files = 0;
    uint64_t Bytes = 0;
  };
  std::map<std::u16string, TTotals> folders;  // stored folder names, ending in '/'
  TTotals all;
  for (const jobs::TListedItem& item : items) {
    // Some folder items are marked by the attribute bit alone, without a closing '/' in their
    // name.
    const bool folder =
        (!item.Name.empty() && item.Name.back() == u'/') || (item.Attributes & 0x10);
    // Every '/' ends one enclosing folder: C:/home/a.txt adds its size to C:/ and to C:/home/.
    // Folder items create the rows but add nothing to the totals.
    for (size_t slash = item.Name.find(u'/'); slash != std::u16string::npos;
         slash = item.Name.find(u'/', slash + 1)) {
      TTotals& t = folders[item.Name.substr(0, slash + 1)];
      if (!folder) {
        ++t.Files;
        t.Bytes += item.Size;
      }
    }
    if (folder) {
      std::u16string name = item.Name;
      if (name.empty() || name.back() != u'/') name.push_back(u'/');
      // Gives an empty folder its row; try_emplace leaves totals already gathered for that name
      // alone.
      folders.try_emplace(name);
    } else {
      ++all.Files;
      all.Bytes += item.Size;
    }
  }
  // Start at the deepest folder every item lies in: a backup's C:/, C:/home/ ... above it say
  // nothing the first row does not.
  std::u16string common = items.empty() ? std::u16string() : items.front().Name;
  for (const jobs::TListedItem& item : items) {
    const auto diff =
        std::mismatch(common.begin(), common.end(), item.Name.begin(), item.Name.end());
    common.erase(diff.first, common.end());
  }
  // The common text may end inside a name: C:/home/ann/a.txt and C:/home/anna/b.txt share
  // C:/home/ann, so it is cut back to C:/home/. With no shared '/', top is empty and every folder
  // is shown.
  const size_t lastSlash = common.rfind(u'/');
  const std::u16string top =
      lastSlash == std::u16string::npos ? u"" : common.substr(0, lastSlash + 1);
  const auto depth = [](const std::u16string& name) {
    return std::count(name.begin(), name.end(), u'/');
  };
  const auto size = [human](uint64_t bytes) {
    return human ? HumanSize(static_cast<int64_t>(bytes)) : std::to_string(bytes);
  };
  char row[64];
  std::snprintf(row, sizeof row, "%8s %12s  ", "Files", "Size");
  std::string out = std::string(row) + "Folder\n";
  for (const auto& [name, totals] : folders) {
    // Comparing lengths is enough: every item starts with top, so a shorter folder name can only
    // be one of top's own parents.
    if (name.size() < top.size()) continue;  // above the top folder
    std::snprintf(row, sizeof row, "%8lld %12s  ", static_cast<long long>(totals.Files),
                  size(totals.Bytes).c_str());
    // Two spaces for each level below top: under C:/home/ (two slashes), C:/home/ann/ has three
    // and is indented by two.
    const std::string indent(static_cast<size_t>(2 * (depth(name) - depth(top))), ' ');
    out += row + indent + (raw ? Utf8(name) : HostName(name)) + "\n";
  }
  std::snprintf(row, sizeof row, "%8lld %12s  ", static_cast<long long>(all.Files),
                size(all.Bytes).c_str());
  const size_t shown = static_cast<size_t>(std::count_if(
      folders.begin(), folders.end(), [&](const auto& f) { return f.first.size() >= top.size(); }));
  out += row + std::to_string(shown) + (shown == 1 ? " folder\n" : " folders\n");
  return out;
}

}  // namespace cli
