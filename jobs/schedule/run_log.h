// The log of scheduled runs: one line per run (job, start, end, result, counts) under the
// user's state folder, appended as each run ends; and what a user is told from it: when the
// last backup was made, or for how long none was.
// Pure functions apart from the file itself; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace jobs::schedule {

enum class TRunResult { Done, PartlyFailed, Failed, Cancelled };

struct TRunRecord {
  std::string Job;
  int64_t Started = 0;  // UTC seconds
  int64_t Ended = 0;
  TRunResult Result = TRunResult::Done;
  uint64_t Files = 0;        // files backed up
  uint64_t NotBackedUp = 0;  // files named as not backed up
  bool Changes = false;      // a run of a set: Files counts the changed files
  std::string Message;       // the run's summary or its failure
  bool operator==(const TRunRecord&) const = default;
};

std::string FormatRunRecord(const TRunRecord& record);
std::optional<TRunRecord> ParseRunRecord(const std::string& line);

// $XDG_STATE_HOME/stashwick/runs.log (else ~/.local/state/...).
std::string RunLogPath();
bool AppendRun(const TRunRecord& record);
// The file two runs of one job take turns on, beside the log.
std::string RunLockPath(const std::string& job);
// Every readable line of the log, oldest first.
std::vector<TRunRecord> ReadRuns();

// A run that made a backup (done, or done with some files named as not backed up).
bool MadeBackup(const TRunRecord& record);

// "Last backup: today at 18:30 (3 files changed)", "Last backup: yesterday at 09:05 (4,000
// files)", "Last backup: 2026-12-01 at 18:30 (...)"; "No backup for 9 days" once the last is
// at least overdueDays old; "No backup yet" without one. now: UTC seconds.
std::string StatusLine(const std::vector<TRunRecord>& runs, const std::string& job, int64_t now,
                       int overdueDays);

// Whole days since the job's last backup (or since its first run when none succeeded); nullopt
// when the job never ran.
std::optional<int64_t> DaysWithoutBackup(const std::vector<TRunRecord>& runs,
                                         const std::string& job, int64_t now);

}  // namespace jobs::schedule
