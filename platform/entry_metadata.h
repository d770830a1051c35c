// What the host keeps of one entry on disk beyond its data, read without following a link:
// one statx (lstat where the kernel has none) for mode, owner, exact times, birth time, inode
// and sizes; the owner names; every extended attribute readable (ACLs among them, raw bytes);
// a link's target bytes. Engine-form paths. Thread-safe apart from TOwnerNames, which belongs
// to one caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/unix_metadata.h"

namespace platform {

// Owner and group names by id, each looked up once. Owned by the caller; one thread.
class TOwnerNames {
 public:
  // Empty when the id has no name on this host.
  const std::string& UserName(uint32_t uid);
  const std::string& GroupName(uint32_t gid);

 private:
  std::unordered_map<uint32_t, std::string> users_;
  std::unordered_map<uint32_t, std::string> groups_;
};

struct TEntryMetadata {
  // Mode, ids, names, times (birth time where the file system keeps one), the hard-link group
  // (regular files with more than one name) and the extended attributes.
  TUnixMetadata Unix;
  uint64_t Device = 0;
  uint64_t Inode = 0;
  uint64_t Links = 0;
  uint64_t Size = 0;            // st_size: a link's is its target's length
  uint64_t AllocatedBytes = 0;  // st_blocks * 512
  std::string LinkTarget;       // a symbolic link's target, byte for byte
  // The errno that kept the extended attributes from being read whole; 0 when they were.
  int XattrError = 0;

  bool IsLink() const { return (Unix.Mode & kModeTypeMask) == kModeSymlink; }
  bool IsFolder() const { return (Unix.Mode & kModeTypeMask) == kModeDirectory; }
  bool IsRegular() const { return (Unix.Mode & kModeTypeMask) == kModeRegular; }
};

// The entry at path itself (a trailing separator is ignored; a final link is never followed).
// nullopt when it cannot be examined, with the errno in *error when given.
std::optional<TEntryMetadata> ReadEntryMetadata(const std::u16string& path, TOwnerNames& names,
                                                int* error = nullptr);

// The Windows attributes of the entry metadata was read from (path names it; a dot name is
// hidden), as GetFileAttr would report them without asking the host again.
uint32_t AttributesOfEntry(const TEntryMetadata& metadata, const std::u16string& path);

// True where the host has Unix modes, owners and links to keep (every Unix host).
bool HostKeepsUnixMetadata();

}  // namespace platform
