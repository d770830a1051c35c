// A failed system call's cause in words a user can act on: a full disk, a failing disk and a
// refused permission each need a different remedy, so each gets its own words.
// Thread-safe.
#pragma once

#include <string>

namespace platform {

// "No space left on the disk" for ENOSPC and EDQUOT, "The disk or its connection failed
// (input/output error)" for EIO, "Permission denied" for EACCES and EPERM, "The disk is
// read-only" for EROFS; the system's own text for anything else.
std::u16string CauseText(int systemError);

// ENOSPC or EDQUOT: there is no room for what was to be written.
bool IsDiskFull(int systemError);

}  // namespace platform
