// What an extraction does with the Unix metadata of entries (owners, modes, links, hard
// links, exact times, extended attributes), what it may apply, and what it could not keep.
// Plain data; used by the component's thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/paths/holdable_names.h"
#include "platform/unix_metadata.h"
#include "platform/unix_metadata_apply.h"

namespace engine {

class TUnixRestoreOptions {
 public:
  bool Owners = false;            // give files their owners (only root can)
  bool NumericOwner = false;      // by number even where the name exists here
  bool KeepSetId = false;         // set-id bits and file capabilities without the owner
  bool PrivilegedXattrs = true;   // security.* and trusted.* attributes
  // What the file system under a folder can hold; empty: probed once per file system in a
  // hidden temporary file.
  std::function<platform::TFsAbilities(const std::u16string& folder)> Probe;
};

// What the last extraction pass could not give back; its data is there all the same.
struct TUnixRestoreReport {
  int32_t PermissionsLost = 0;  // files whose mode the drive does not keep
  int32_t PrivateLost = 0;      // of them, files only their owner could read
  std::u16string PrivateExample;
  int32_t OwnersLost = 0;
  int32_t HardLinksCopied = 0;  // names written as copies of a file already restored
  int64_t HardLinkBytes = 0;    // the bytes those copies take
  int32_t XattrsLost = 0;       // files whose extended attributes were not all kept
  int32_t AclsLost = 0;         // files whose ACLs were not kept
  int32_t AbsoluteLinksBelow = 0;  // links to absolute targets restored below another folder
  // Items written under another name than their own, in the order met.
  struct TRenamed {
    std::u16string Name;  // as the archive names it
    std::u16string Path;  // where it was written
    bool CaseTwin = false;  // the host's name was taken by one differing only in case
  };
  std::vector<TRenamed> Renamed;
};

// The state of one extraction pass.
struct TUnixPass {
  struct TLinkFirst {
    std::u16string Dest;
    uint64_t Size = 0;
    uint32_t Crc = 0;
  };
  struct TPendingLink {
    int32_t Index = -1;
    std::u16string Name;  // for its events
    std::u16string Dest;
    std::u16string Root;  // the folder nothing is written through a link below
    bool InPlace = false;
  };
  std::map<uint64_t, platform::TFsAbilities> Abilities;            // by device
  std::map<std::pair<uint64_t, uint64_t>, TLinkFirst> LinkGroups;  // first name restored
  std::unordered_map<std::u16string, bool> Folders;  // folders to finish; true: made here
  std::unordered_map<std::u16string, int32_t> FolderEntries;      // folder -> its entry
  std::vector<TPendingLink> Links;
  std::unordered_map<int32_t, std::string> LinkTargets;  // symlink entries' targets
  std::unordered_map<int32_t, std::u16string> LinkProblems;  // ... or why none was read
  std::unordered_map<std::u16string, int32_t> LinksAt;   // symlink entries by destination
  // Every entry's destination, and every folder holding one directly: a link elsewhere lies
  // on the way to what the backup holds (/home -> /var/home), not inside it.
  std::unordered_set<std::u16string> Held;
  std::unordered_set<std::u16string> HeldFolders;
  TCaseTwins CaseTwins;  // the files written in this pass, on a host that folds case
  bool Deferred = false;  // the item just handled waits for the link pass
  // The folder the last file went into, when it was made and no link was found on the way
  // (below CheckedRoot), and what it was then; empty otherwise.
  std::u16string CheckedFolder;
  std::u16string CheckedRoot;
  std::optional<std::pair<uint64_t, uint64_t>> CheckedIdentity;
  platform::TOwnerIds OwnerNames;  // user and group names looked up in this pass
  std::optional<std::pair<std::u16string, platform::TFsAbilities>> AbilitiesFolder;  // last
};

}  // namespace engine
