/*
 * Plans a prune in memory, from the catalogues and a listing of what each archive holds. PlanPrune
 * hands TryPlan a set of runs to keep, and TryPlan rebuilds the kept catalogues from oldest to
 * newest, since a later one may refer to a description an earlier one has just taken over. Its
 * redirect step points versions at surviving archives and queues the entries to move. Runs whose
 * entries collide come back in blocked; PlanPrune then keeps them too and plans afresh.
 */
#include "jobs/history/prune_plan.h"

#include <algorithm>

#include "jobs/history/backup_set.h"
#include "jobs/verify/backup_state.h"

namespace jobs::history {

namespace {

bool IsFolder(const TFileVersion& v) { return (v.Mode & 0170000) == 0040000; }

// The entry that holds a version's data in its data run's archive.
std::u16string EntryOf(const std::string& path, const TFileVersion& v) {
  std::u16string name = verify::StoredNameOfHostPath(v.DataName.empty() ? path : v.DataName);
  if (IsFolder(v) && (name.empty() || name.back() != u'/')) name += u'/';
  return name;
}

const TEntryPrint* PrintOf(const TSetLayout& layout, uint32_t run, const std::u16string& entry) {
  const auto archive = layout.Held.find(run);
  if (archive == layout.Held.end()) return nullptr;
  const auto it = archive->second.find(entry);
  return it == archive->second.end() ? nullptr : &it->second;
}

// Nullopt also when the record at path only refers to another run, so callers get a real
// description or nothing.
std::optional<TFileVersion> Described(const TCatalogue& catalogue, const std::string& path) {
  const TRecordList& records = catalogue.Records;
  const std::optional<size_t> at = records.Find(path);
  if (!at || !records.HasVersion(*at)) return std::nullopt;
  return records.VersionAt(*at);
}

// One attempt at the plan for keep; a removed run whose entry cannot move is returned in
// blocked (with the entry) and the plan is then incomplete.
TPrunePlan TryPlan(const std::map<uint32_t, TCatalogue>& catalogues, const TSetLayout& layout,
                   const std::set<uint32_t>& keep, const std::string& firstName,
                   std::map<uint32_t, std::u16string>& blocked) {
  TPrunePlan plan;
  for (const auto& [run, catalogue] : catalogues)
    (keep.contains(run) ? plan.Keep : plan.Remove).push_back(run);
  // The run that takes over for run: with keep {3, 5}, run 1 gives 3, run 4 gives 5, run 5 gives
  // itself, and run 6 gives 0 because no kept run follows.
  const auto target = [&](uint32_t run) -> uint32_t {
    if (keep.contains(run)) return run;
    const auto next = keep.upper_bound(run);
    return next == keep.end() ? 0 : *next;
  };
  std::map<uint32_t, std::string> names = layout.Names;
  const uint32_t first = catalogues.begin()->first;
  if (!keep.contains(first)) names[*keep.begin()] = firstName;

  std::map<uint32_t, TCatalogue> rewritten;
  std::map<uint32_t, std::map<std::u16string, TPruneMove>> moves;  // target -> name -> move
  // The version redirected away from removed runs; the entry it needs moved.
  const auto redirect = [&](const std::string& path, TFileVersion v) {
    const uint32_t to = target(v.DataRun);
    if (to != 0 && to != v.DataRun) {
      const std::u16string entry = EntryOf(path, v);
      if (const TEntryPrint* held = PrintOf(layout, v.DataRun, entry)) {
        auto& into = moves[to];
        const auto queued = into.find(entry);
        if (const TEntryPrint* there = PrintOf(layout, to, entry)) {
          // Already there: copied by an earlier, interrupted prune, or the very same entry.
          if (*there != *held) blocked.emplace(v.DataRun, entry);
        } else if (queued != into.end()) {
          // A target takes one entry of each name. If runs 1 and 2 both send the same name to run
          // 3, the first queued stays and the other run is blocked, without comparing prints. The
          // same run again is one move shared by several versions.
          if (queued->second.From != v.DataRun) blocked.emplace(v.DataRun, entry);
        } else {
          into.emplace(entry, TPruneMove{v.DataRun, entry, v.Sha256});
        }
      }
      v.DataRun = to;
    }
    return v;
  };

  for (const uint32_t k : plan.Keep) {
    const TCatalogue& old = catalogues.at(k);
    TCatalogue c;
    c.Run = old.Run;
    c.Started = old.Started;
    for (const TCatalogueRecord& r : old.Records) {
      TCatalogueRecord n;
      n.Path = r.Path;
      if (r.Version) {
        n.Version = redirect(r.Path, *r.Version);
      } else if (keep.contains(r.DescribedIn) || r.DescribedIn >= k ||
                 !catalogues.contains(r.DescribedIn) ||
                 !Described(catalogues.at(r.DescribedIn), r.Path)) {
        n.DescribedIn = r.DescribedIn;  // kept, or lost before as after
      } else {
        const TFileVersion v = redirect(r.Path, *Described(catalogues.at(r.DescribedIn), r.Path));
        // DescribedIn is below k and k is kept, so this is at most k and never 0.
        const uint32_t to = target(r.DescribedIn);
        const auto earlier = rewritten.find(to);
        const std::optional<TFileVersion> there =
            earlier != rewritten.end() ? Described(earlier->second, r.Path) : std::nullopt;
        // With keep {3, 5} and a path described in run 1, run 3 gets the full version and run 5
        // then just refers to 3. If run 3 lacks the path or describes it differently, run 5
        // carries its own copy.
        if (to != k && there && *there == v) {
          n.DescribedIn = to;
        } else {
          n.Version = v;
        }
      }
      // Records keep their old order, so a list sorted by path stays sorted for the Find in
      // Described.
      c.Records.push_back(std::move(n));
    }
    const auto name = [&](uint32_t run) {
      if (const auto it = names.find(run); it != names.end()) c.ArchiveNames[run] = it->second;
    };
    name(k);
    for (const TCatalogueRecord& r : c.Records) name(r.Version ? r.Version->DataRun : r.DescribedIn);
    rewritten.emplace(k, std::move(c));
  }

  for (auto& [k, c] : rewritten) {
    std::vector<TPruneMove> list;
    for (const auto& [entry, move] : moves[k]) list.push_back(move);
    std::sort(list.begin(), list.end());
    if (c == catalogues.at(k) && list.empty()) continue;
    plan.Rewrites.push_back({k, std::move(c), std::move(list)});
  }
  return plan;
}

}  // namespace

TPrunePlan PlanPrune(const std::map<uint32_t, TCatalogue>& catalogues, const TSetLayout& layout,
                     std::set<uint32_t> keep, const std::string& firstName) {
  if (!catalogues.empty()) keep.insert(catalogues.rbegin()->first);
  std::map<uint32_t, std::u16string> keptFor;
  // A newly kept run changes where earlier runs move, so the whole plan is rebuilt. With keep {4}
  // and run 2 blocked, the next round keeps {2, 4} and run 1 moves to 2 instead of 4. Only runs
  // outside keep can be blocked.
  for (;;) {
    std::map<uint32_t, std::u16string> blocked;
    TPrunePlan plan = TryPlan(catalogues, layout, keep, firstName, blocked);
    if (blocked.empty()) {
      plan.KeptForEntry = std::move(keptFor);
      return plan;
    }
    // Each round keeps at least one more run, so this ends.
    for (auto& [run, entry] : blocked) {
      keep.insert(run);
      keptFor.emplace(run, std::move(entry));
    }
  }
}

}  // namespace jobs::history
