// The engine's one process-wide lock: recursive, as a Windows critical section is on its
// own thread. Held by an add's file search and by a whole extraction pass.
#pragma once

#include <mutex>

namespace platform {

std::recursive_mutex& EngineLock();

}  // namespace platform
