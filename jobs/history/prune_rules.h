// Which runs of a backup set a prune keeps, by the rules people know from restic and borg:
// the newest N runs; the newest run of each of the last N days, ISO weeks or months that
// have runs. A run kept by any rule is kept, and the latest run always is.
// Plain functions; thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace jobs::history {

// The rules given; 0 for a rule not given.
struct TKeepRules {
  uint32_t Last = 0;
  uint32_t Daily = 0;
  uint32_t Weekly = 0;
  uint32_t Monthly = 0;
  bool Any() const { return Last || Daily || Weekly || Monthly; }
};

// A run and the local calendar day it started on.
struct TRunDay {
  uint32_t Run = 0;
  int Year = 0;
  int Month = 0;  // 1..12
  int Day = 0;    // 1..31
};

// What the rules decided for one run; Why names each rule that keeps it ("last 2",
// "daily 1", "weekly 3", "monthly 1", "latest"), empty for a run to remove.
struct TKeepDecision {
  uint32_t Run = 0;
  std::vector<std::string> Why;
  bool Keep() const { return !Why.empty(); }
};

// The decisions for runs (any order; a higher run number is a later run), in run order.
std::vector<TKeepDecision> ChooseRuns(std::vector<TRunDay> runs, const TKeepRules& rules);

// The ISO 8601 week of a date: year * 100 + week ("2026-W53" -> 202653).
int IsoWeekOf(int year, int month, int day);

}  // namespace jobs::history
