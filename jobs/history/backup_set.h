// A backup set on disk: the first run's archive (the destination a user names every run) and
// the later runs' archives beside it, "<stem>.NNNN.<UTC start>.swk"; and the tree of any run,
// resolved from the runs' catalogues.
// No state; thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "jobs/history/catalogue.h"

namespace jobs::history {

// One run's archive found beside the destination.
struct TSetRun {
  uint32_t Run = 0;
  std::u16string Path;  // engine form
};

// The file name of run's archive (run >= 2) for the destination file name destName
// ("home.swk" -> "home.0002.2026-12-16T10-00-00.swk").
std::u16string RunArchiveName(const std::u16string& destName, uint32_t run,
                              std::chrono::system_clock::time_point started);

// The run a file name in the destination's folder is an archive of, for the destination file
// name destName: 1 for destName itself, N for a later run's name; nullopt for anything else.
std::optional<uint32_t> RunOfName(const std::u16string& destName, const std::u16string& name);

// The runs of the set whose first archive is dest (engine-form path), in run order. A run
// whose name appears twice (copied by hand) is taken once, the first name in name order.
std::vector<TSetRun> FindSetRuns(const std::u16string& dest);

// The set's first archive holds run firstRun (its catalogue says so; a prune that removed the
// first runs gave it the earliest kept run's archive): runs renumbered so, in run order. A
// later archive claiming the same run is left out (the first archive is that run's).
// REQUIRES: runs as FindSetRuns gives them, the first archive first.
void NumberFirstRun(std::vector<TSetRun>& runs, uint32_t firstRun);

// "2026-12-16T10:00:00.000000000Z" for a catalogue's run line.
std::string UtcStamp(std::chrono::system_clock::time_point t);

// One path of the tree at a run, with the version that describes it.
struct TStateEntry {
  std::string Path;
  TFileVersion Version;
  uint32_t DescribedIn = 0;  // the run whose catalogue holds the version
};

struct TSetState {
  uint32_t Run = 0;
  std::vector<TStateEntry> Entries;  // sorted by path
  // Paths of the run whose version cannot be known: the catalogue describing it is missing,
  // damaged or does not describe it.
  std::vector<std::string> Lost;
};

// The tree at run, from the catalogues that could be read (run -> catalogue). REQUIRES:
// catalogues holds run.
TSetState ResolveState(const std::map<uint32_t, TCatalogue>& catalogues, uint32_t run);

// What the disk says of a file now, as change detection compares it.
struct TDiskFacts {
  uint64_t Size = 0;
  uint32_t Mode = 0;
  uint32_t Uid = 0;
  uint32_t Gid = 0;
  int64_t MtimeNs = 0;
  int64_t CtimeNs = 0;
  uint64_t Inode = 0;
};

// True when the file need not be read again: size, ns mtime, ctime and inode are those of the
// version (a change of mode or owner moves ctime, so it is caught too).
bool Unchanged(const TFileVersion& version, const TDiskFacts& now);

}  // namespace jobs::history
