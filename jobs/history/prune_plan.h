// What a prune of a backup set changes, worked out before anything is touched: for each kept
// run, its new catalogue (references to removed runs redirected) and the entries of removed
// runs that move into its archive. A removed run's entries that a kept state still needs move
// into the archive of the next kept run after it, whose catalogue then describes them; later
// kept runs refer to that run. A removed run whose entry cannot move (the archive it would
// move to holds another entry of that name) is kept, and so noted.
// Plain data and functions; thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include "jobs/history/catalogue.h"

namespace jobs::history {

// One entry copied as it is stored from a removed run's archive.
struct TPruneMove {
  uint32_t From = 0;
  std::u16string StoredName;  // in From's archive, kept in the new one
  std::optional<TSha256> Sha256;  // of its data, for the checksum list; none for a folder
  bool operator<(const TPruneMove& o) const {
    return std::tie(From, StoredName) < std::tie(o.From, o.StoredName);
  }
};

// A kept run whose archive is written again.
struct TPruneRewrite {
  uint32_t Run = 0;
  TCatalogue Catalogue;
  std::vector<TPruneMove> Moves;  // in From order, then name
};

struct TPrunePlan {
  std::vector<uint32_t> Keep;     // run order
  std::vector<uint32_t> Remove;   // run order
  std::vector<TPruneRewrite> Rewrites;  // run order
  // Removed runs kept after all, each with the entry that could not move.
  std::map<uint32_t, std::u16string> KeptForEntry;
};

// What tells two stored entries apart: CRC-32, method, sizes and the extra fields' bytes.
// Equal prints in two archives: the same entry, copied.
using TEntryPrint = std::string;

// The archive file names of the runs now (run -> name), and the entries each holds.
struct TSetLayout {
  std::map<uint32_t, std::string> Names;
  std::map<uint32_t, std::map<std::u16string, TEntryPrint>> Held;
};

// The plan for keeping keep (it holds the latest run) of the runs whose catalogues are
// given (every run of the set). firstName: the set's first archive's name, which the earliest
// kept run's archive takes when run 1's is removed.
TPrunePlan PlanPrune(const std::map<uint32_t, TCatalogue>& catalogues, const TSetLayout& layout,
                     std::set<uint32_t> keep, const std::string& firstName);

}  // namespace jobs::history
