// A restore drill: a random sample of a backup's files restored as a disaster restore would
// do it, by a fresh process of the command line with no saved password (the password, when
// the backup has one, only on its standard input), into a private temporary folder (0700)
// that is removed afterwards whatever happens; each restored file's SHA-256 is compared with
// the backup's record of it. Runs on the caller's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace jobs::verify {

struct TDrillRequest {
  std::u16string Dest;         // a backup or the first archive of a set (engine form)
  std::optional<uint32_t> At;  // a set's run; its latest readable one when not given
  std::string Password;        // held in memory only; handed to the restore on its stdin
  double Percent = 10;         // of the files, at least one
  std::string Program;         // the command line program's host path
  std::optional<uint32_t> Seed;  // tests pin the sample; else a random one
  // Set from any thread or a signal handler: no further restore is started; the folder is
  // still removed.
  const std::atomic<bool>* Cancel = nullptr;
};

struct TDrillReport {
  bool Completed = false;
  bool Cancelled = false;
  std::u16string FatalMessage;
  int32_t Files = 0;      // files in the state with a recorded SHA-256
  int32_t Sampled = 0;
  int32_t Matched = 0;    // restored with the recorded SHA-256
  // "not restored: PATH (...)", "damaged: PATH (the restored copy's SHA-256 differs)",
  // "restore of NAME failed (status N): ...".
  std::vector<std::string> Problems;
  std::string Folder;     // the private folder used (gone by now), for the record
};

TDrillReport RunDrill(const TDrillRequest& request);

}  // namespace jobs::verify
