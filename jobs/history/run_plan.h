// What one run of a backup set does with each entry it meets, and the catalogue it leaves:
// an entry whose size, times, inode, mode and owner are those of the last run is not read;
// one whose data is known already (its content unchanged, or a file renamed or moved) is not
// stored again; everything else is stored by this run.
// The plan keeps the set's catalogues and looks the last run's tree up in them where it lies
// (a path by binary search in the last catalogue, its version where that refers to), so a
// tree of a million files is held once.
// Plain data; one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "jobs/history/backup_set.h"
#include "jobs/history/catalogue.h"

namespace platform {
class TStream;
}

namespace jobs::history {

class TRunPlan {
 public:
  // Whether the archive of a run is on disk: a version whose data lies in an archive that is
  // gone is no longer known (the run stores it again).
  using THasArchive = std::function<bool(uint32_t run)>;

  // catalogues: those of the set that could be read (taken); latest: the run whose tree is
  // the last state, 0 for the first run of a set (nothing known). hasArchive: none means
  // every archive is there.
  TRunPlan(uint32_t run, std::map<uint32_t, TCatalogue> catalogues, uint32_t latest,
           const THasArchive& hasArchive = {});
  TRunPlan(const TRunPlan&) = delete;
  TRunPlan& operator=(const TRunPlan&) = delete;

  // Where the last run's tree has a version of path; nullopt when it has none.
  std::optional<size_t> Previous(std::string_view path) const;
  // True when the entry need not be read: the last run has it, and nothing looked at changed.
  bool Unchanged(std::string_view path, const TDiskFacts& now) const;
  // True when data of this size may already be in the set (worth hashing before storing).
  bool SizeKnown(uint64_t size) const { return known_sizes_.count(size) > 0; }
  // True when the last run's version at (from Previous) holds these bytes.
  bool SameData(size_t at, uint64_t size, const TSha256& digest) const;
  // A version of the last run's tree with these bytes (same size and SHA-256), to take the
  // data from; nullopt when there is none.
  std::optional<size_t> KnownData(uint64_t size, const TSha256& digest) const;

  // What the run decided for each entry it met, in any order.
  void KeepUnchanged(std::string_view path);
  // The data is stored by this run (digest: SHA-256 of what was stored; none for a folder).
  void Stored(std::string_view path, const TDiskFacts& now, std::optional<TSha256> digest);
  // The data is that of the last run's version at (from Previous or KnownData): unchanged
  // content under new metadata, or a renamed file; not stored again.
  void SameDataAs(std::string_view path, const TDiskFacts& now, size_t at);

  // Counts for the run's summary.
  size_t StoredCount() const { return stored_; }
  size_t UnchangedCount() const { return unchanged_; }
  size_t ReusedCount() const { return reused_; }

  // The run's catalogue: every entry met, sorted; what was not met is gone.
  TCatalogue Catalogue(std::string started, std::map<uint32_t, std::string> archiveNames);
  // The same catalogue as text, made piece by piece as it is read: the plan must outlive it.
  // REQUIRES: nothing is decided after it is made.
  std::shared_ptr<platform::TStream> CatalogueText(std::string started,
                                                   std::map<uint32_t, std::string> archiveNames);

 private:
  // A version of the last tree: the catalogue describing it (its place in slots_) and its
  // record there. Slot 0: the path's version is not known.
  struct TRef {
    uint32_t Slot = 0;
    uint32_t At = 0;
  };
  // One entry the run met: a record of fresh_, or the last tree's entry at At.
  struct TMet {
    uint32_t At = 0;
    bool Fresh = false;
  };
  class TText;

  const TRecordList& RecordsOf(const TRef& ref) const { return *slots_[ref.Slot].second; }
  uint32_t RunOf(const TRef& ref) const { return slots_[ref.Slot].first; }
  std::string_view PathOf(const TMet& met) const;
  // The entries met, sorted by path, each path once (two chosen folders may overlap).
  void SortMet();
  // The archives the catalogue refers to: its own, and those of the runs it names.
  std::map<uint32_t, std::string> UsedArchives(std::map<uint32_t, std::string> names) const;
  // The line of the i-th entry met (once sorted) appended to out.
  void AppendLine(std::string& out, size_t i) const;

  uint32_t run_;
  std::map<uint32_t, TCatalogue> catalogues_;
  std::vector<std::pair<uint32_t, const TRecordList*>> slots_;  // run and records, by slot
  const TRecordList* latest_ = nullptr;         // the last tree's paths, sorted
  std::vector<TRef> state_;                     // the version of each of latest_'s paths
  std::unordered_map<uint64_t, std::vector<uint32_t>> known_sizes_;  // -> state_ positions
  TRecordList fresh_;  // versions described by this run
  std::vector<TMet> met_;
  size_t stored_ = 0;
  size_t unchanged_ = 0;
  size_t reused_ = 0;
};

}  // namespace jobs::history
