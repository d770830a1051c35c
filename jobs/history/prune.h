// Pruning a backup set: the runs the keep rules choose stay, every other run's archive goes.
// What a kept state still needs of a removed run (entries, descriptions) moves first into the
// archive of the next kept run after it, its entries copied as they are stored (never packed
// again); each kept archive is replaced whole, in one step, by a new one written beside it.
// Only then are removed archives deleted, and, when the set's first archive goes, the
// earliest kept run's archive takes its name. Every step leaves a set whose states all
// restore; a prune interrupted and run again finishes the job.
// Runs on the caller's thread; failures are reported in the result, never thrown.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "jobs/history/prune_plan.h"
#include "jobs/history/prune_rules.h"
#include "jobs/job_types.h"

namespace jobs::history {

struct TPruneRequest {
  std::u16string ArchivePath;  // the set's first archive (engine form)
  std::string Password;
  TKeepRules Rules;
  bool DryRun = false;  // decide and report; change nothing
};

struct TPruneReport {
  TJobResult Result;  // Completed, FatalMessage, Skipped (what could not be read)
  std::vector<TKeepDecision> Decisions;  // every run, in run order
  TPrunePlan Plan;
  std::map<uint32_t, std::u16string> Archives;  // run -> archive (engine form), as found
  std::map<uint32_t, std::string> Started;      // run -> its start (UTC), from its catalogue
  int64_t Freed = 0;        // bytes the set shrank by (what it would shrink by, dry)
  size_t Deleted = 0;       // archives deleted
};

TPruneReport RunPrune(const TPruneRequest& request, const TJobObserver& observer = {});

// The local calendar day of a catalogue's start time ("2026-12-17T10:00:00.000000000Z");
// nullopt for a time it cannot read.
std::optional<TRunDay> LocalDayOf(uint32_t run, const std::string& started);

}  // namespace jobs::history
