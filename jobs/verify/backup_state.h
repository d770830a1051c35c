// What a destination holds at one state, read from its archives' directories and notes
// without reading any file's data: a plain backup (one archive, its SHA256SUMS) or a backup
// set (every run's archive beside the first, the tree of one run from the catalogues).
// Engine-form archive paths. No state; runs on the caller's thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/crypto/sha256.h"

namespace jobs::verify {

// One path of the state.
struct TStateFile {
  std::string HostPath;          // "/home/ann/a.txt"
  uint32_t DataRun = 1;          // the run whose archive holds the data
  std::u16string StoredName;     // the entry's name there ("C:/home/ann/a.txt")
  bool Folder = false;
  std::optional<engine::TSha256Digest> Sha256;  // none: not known (a folder, an old backup)
  uint64_t Size = 0;
  uint32_t Mode = 0;  // st_mode; 0 when not known
  std::optional<uint32_t> Uid;
  std::optional<uint32_t> Gid;
  std::optional<int64_t> MtimeNs;
  // The entry's packed local DOS date-time, where it keeps no finer time (made on Windows or
  // by another tool).
  std::optional<int32_t> DosTime;
};

struct TBackupState {
  bool IsSet = false;
  uint32_t Run = 1;                             // the state's run (1 for a plain backup)
  std::map<uint32_t, std::u16string> Archives;  // run -> archive found (engine form)
  // Runs the state's catalogue names whose archive is not there: run -> file name.
  std::map<uint32_t, std::u16string> MissingArchives;
  std::vector<TStateFile> Files;   // sorted by HostPath
  // Paths whose version no readable catalogue describes: those the state's catalogue refers
  // to a run whose archive is missing, by that run; the rest (a damaged catalogue) apart.
  std::map<uint32_t, std::vector<std::string>> InMissingArchives;
  std::vector<std::string> Lost;
  // Problems met reading the notes (a catalogue that cannot be read), one line each.
  std::vector<std::string> Problems;
  bool HasChecksums = true;  // a plain backup made before it carried SHA256SUMS: false
};

// The state of dest (engine form) at run at (a set's latest readable run when not given),
// with password for encrypted notes. nullopt with why set when it cannot be known: dest
// missing or unreadable, at given for a plain backup, or no catalogue of run at readable.
std::optional<TBackupState> ReadBackupState(const std::u16string& dest, std::optional<uint32_t> at,
                                            const std::string& password, std::u16string& why);

// "C:/home/ann/a.txt" for the host path "/home/ann/a.txt".
std::u16string StoredNameOfHostPath(const std::string& hostPath);

}  // namespace jobs::verify
