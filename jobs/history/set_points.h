// What a backup set offers to restore, for front ends: its restore points (one per run) and
// every stored version of one file. Built from a set read with ReadSet; no disk access but
// the check that a file is a set's first archive.
// No state; thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jobs/archive_tools.h"
#include "jobs/history/backup_set.h"
#include "jobs/history/catalogue.h"
#include "jobs/history/set_reader.h"

namespace jobs::history {

// One run of a set as a point to restore.
struct TRestorePoint {
  uint32_t Run = 0;
  std::u16string Path;   // the run's archive (engine form)
  std::string Started;   // UTC, as the catalogue says; empty when it cannot be read
  bool Readable = false; // its catalogue was read: its state can be restored
  // Files (not folders) this run stored or saw changed: its catalogue's own versions.
  size_t FilesChanged = 0;
};

// Every run found beside the destination, in run order.
std::vector<TRestorePoint> RestorePoints(const TSetContents& set);

// One stored version of a file.
struct TVersionOfFile {
  uint32_t Run = 0;      // the run whose catalogue describes it (restore --at this run)
  std::string Started;   // that run's start, UTC
  TFileVersion Version;
  std::vector<uint32_t> StateRuns;  // the runs whose state has this version
};

// The versions of path (host form) the readable catalogues describe, oldest first.
std::vector<TVersionOfFile> VersionsOf(const TSetContents& set, const std::string& path);

// The paths of a state as an archive listing gives them, for a contents browser: stored
// names (a folder's ending in '/'), sizes, local DOS times and modes.
std::vector<TListedItem> StateListing(const TSetState& state);

// True when the file at path (engine form) is the first archive of a backup set: later runs
// lie beside it, or it holds a catalogue. False for a missing or unreadable file.
bool IsBackupSet(const std::u16string& path);

}  // namespace jobs::history
