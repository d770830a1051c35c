// What a backup's leave-out rules need to know of one entry on disk, read without following
// a symbolic link: its device, size and kind, and whether a folder carries a cache tag.
// Engine-form paths. Thread-safe: no state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct TFileFacts {
  uint64_t Device = 0;  // the file system the entry lives on
  int64_t Size = 0;     // bytes of a regular file; 0 for anything else
  bool Folder = false;
  // What tells a later run that the entry changed, as st_* gives them.
  uint64_t DataSize = 0;  // st_size: a link's target length too
  uint32_t Mode = 0;
  uint32_t Uid = 0;
  uint32_t Gid = 0;
  int64_t MtimeNs = 0;
  int64_t CtimeNs = 0;
  uint64_t Inode = 0;
};

// The entry itself (a link is not followed); nullopt when it cannot be examined.
std::optional<TFileFacts> FileFactsOf(const std::u16string& path);

// The signature a cache tag file begins with (the Cache Directory Tagging convention).
inline constexpr char kCacheTagSignature[] = "Signature: 8a477f597d28d172789f06886806bc55";

// True when folder holds a regular file CACHEDIR.TAG (not a link) that begins with the
// signature: the folder's contents can be made again and need no backup.
bool HasCacheTag(const std::u16string& folder);

// The user's home folder in engine form, ending in '\'; empty when unknown.
std::u16string HomeFolder();

}  // namespace platform

namespace platform {

// Why the file at path cannot be opened for reading now, in the system's words; empty when
// it can. Opens without following a final link and without waiting on a pipe; a link whose
// target name can be read (it is stored as itself) can be.
std::u16string ReadFailure(const std::u16string& path);

// Why the file at path cannot be opened for reading now (a final link followed), in the
// system's words; empty when it can.
std::u16string OpenFailure(const std::u16string& path);

// Why a file cannot be created at path, as far as can be told without creating it; empty
// when nothing is visibly wrong (another program may hold it).
std::u16string CreateFailure(const std::u16string& path);

}  // namespace platform
