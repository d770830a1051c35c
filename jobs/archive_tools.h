// The command line's inspection runs over the engine: list an archive's items, extract
// chosen items below a folder, and test every item. Engine-form paths; no Qt.
// Each runs on the caller's thread and reports a fatal failure in its result.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "jobs/job_types.h"

namespace jobs {

struct TListedItem {
  uint64_t Size = 0;
  uint64_t PackedSize = 0;
  uint16_t Method = 0;  // the method actually applied (an AES entry's inner method)
  bool Encrypted = false;
  int32_t DosDateTime = 0;  // packed local DOS date-time
  uint32_t Crc32 = 0;
  uint32_t Attributes = 0;
  std::u16string Name;  // stored name, slash form
  // Unix entries (host 3 with a mode, or our own block): st_mode, else 0; the owner's and
  // group's names and ids as far as the entry holds them; a link's target (long listing only,
  // empty when it cannot be read without a password).
  uint32_t Mode = 0;
  std::string UserName;
  std::string GroupName;
  std::optional<uint32_t> Uid;
  std::optional<uint32_t> Gid;
  std::string LinkTarget;
};

struct TListResult {
  bool Completed = false;
  std::u16string FatalMessage;
  std::vector<TListedItem> Items;
  bool DirectoryRebuilt = false;           // rebuilt from local headers: no usable directory
  std::vector<std::u16string> CutEntries;  // items whose data is cut short
};

// Answers the engine's password requests: returns false to skip the item. The first call for
// an item gets the item's stored name; password holds the rejected value and receives the
// next one to try.
using TPasswordSource = std::function<bool(const std::u16string& itemName, std::string& password)>;

struct TInspectRequest {
  std::u16string ArchivePath;
  std::string Password;         // tried first
  TPasswordSource AskPassword;  // asked when it fails; empty: skip the item
  int32_t Threads = 0;          // threads the engine may use: 0 every core, 1 this one only
};

// The items patterns select (as a restore's Patterns; every item when empty), in archive
// order. withLinkTargets reads each unencrypted link entry's target.
TListResult ListArchive(const std::u16string& archivePath,
                        const std::vector<std::u16string>& patterns = {},
                        bool withLinkTargets = false);
// The same, handing each item to each as it is read instead of keeping it in Items: a list of
// a million items holds one row at a time. Rows already handed over stay handed over when
// the run fails later.
TListResult ListArchive(const std::u16string& archivePath,
                        const std::vector<std::u16string>& patterns, bool withLinkTargets,
                        const std::function<void(const TListedItem&)>& each);

// The indices of the patterns (as a restore's Patterns) that select no item of the archive.
// Empty as well when the archive cannot be read: the run itself then says why.
std::vector<size_t> PatternsMatchingNothing(const std::u16string& archivePath,
                                            const std::vector<std::u16string>& patterns);

// Extracts what choice selects (Patterns, Items) below choice.DestinationRoot, full-path items
// included (never to the paths they name), replacing files unless choice.KeepNewer keeps
// newer ones; choice.DryRun writes nothing and only decides. choice.ArchivePath is not used.
TJobResult ExtractArchive(const TInspectRequest& request, const TRestoreRequest& choice,
                          const TJobObserver& observer = {});

// Reads every item and checks its size and CRC-32 (or AES code); each bad item is named in
// Skipped.
TJobResult TestArchive(const TInspectRequest& request, const TJobObserver& observer = {});

}  // namespace jobs
