// Comparing a backup's state with the disk now, below one folder: files and folders new on
// disk, deleted from it, changed in content (size, else SHA-256) and changed in metadata
// (mode, owner, modification time), each one line naming its path. Nothing is followed
// through a symbolic link. Engine-form folder. Runs on the caller's thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jobs/verify/backup_state.h"

namespace jobs::verify {

struct TDiskComparison {
  // "new: PATH", "deleted: PATH", "changed: PATH (content: size)", "changed: PATH (content:
  // SHA-256)", "changed: PATH (metadata: mode, owner, mtime)", "unreadable: PATH (why)";
  // in path order.
  std::vector<std::string> Lines;
  int32_t New = 0;
  int32_t Deleted = 0;
  int32_t Changed = 0;    // content
  int32_t Metadata = 0;   // metadata only
  int32_t Unreadable = 0;
  int32_t Same = 0;
  bool Differs() const { return New + Deleted + Changed + Metadata + Unreadable > 0; }
};

// REQUIRES: folder (engine form, ending in '\') exists.
TDiskComparison CompareWithDisk(const TBackupState& state, const std::u16string& folder);

}  // namespace jobs::verify
