// Reading a backup set from disk: its runs' archives beside the destination and the catalogue
// each holds. An archive that is missing or cannot be read, or whose catalogue is damaged, is
// named; the rest of the set is still read.
// No state; used on the job's thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "jobs/history/backup_set.h"
#include "jobs/history/catalogue.h"

namespace jobs::history {

struct TSetContents {
  std::vector<TSetRun> Runs;                  // archives found, in run order
  std::map<uint32_t, TCatalogue> Catalogues;  // those whose catalogue could be read
  std::vector<std::u16string> Problems;       // each archive whose catalogue could not be read
  // The latest run whose catalogue was read; 0 when none was.
  uint32_t LatestReadable() const {
    return Catalogues.empty() ? 0 : Catalogues.rbegin()->first;
  }
  // The archive of run, or nullptr when it is not on disk.
  const TSetRun* RunArchive(uint32_t run) const;
};

// The catalogue held by the archive at path (engine form); nullopt with why set when the
// archive cannot be opened, holds none, or it cannot be read.
std::optional<TCatalogue> ReadArchiveCatalogue(const std::u16string& path,
                                               const std::string& password, std::u16string& why);

// True when dest is the first archive of a set whose earlier runs were pruned (it holds a
// later run), or when that cannot be told without the password (its catalogue is
// encrypted): such an archive is read as a set, never as a plain backup. Never asks for a
// password; false when dest is no archive. THROWS platform::Exception when a read of the
// medium fails: a failing disk is reported, not taken for a plain backup.
bool HoldsLaterRun(const std::u16string& dest);

// The set whose first archive is dest.
TSetContents ReadSet(const std::u16string& dest, const std::string& password);

}  // namespace jobs::history
