// One writer of a backup set at a time: a run added to a set and a prune of it take turns
// instead of writing the same set at once (a prune moving a run's files into the next while
// a backup reads the set's state would lose what the backup believes stored). The lock is a
// file in the user's state folder named after the set's first archive, so the set's own
// folder holds nothing but its archives. Released when the object ends or the process exits.
#pragma once

#include <string>

#include "platform/run_lock.h"

namespace jobs::history {

// The lock file of the set whose first archive is dest (engine form).
std::string SetLockPath(const std::u16string& dest);

class TSetLock {
 public:
  // Waits until the set is ours. A lock that cannot be made (no state folder) is not held:
  // the run goes on as it would have without one.
  explicit TSetLock(const std::u16string& dest) : lock_(SetLockPath(dest)) {}

 private:
  platform::TRunLock lock_;
};

}  // namespace jobs::history
