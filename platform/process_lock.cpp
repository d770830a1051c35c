#include "platform/process_lock.h"

namespace platform {

std::recursive_mutex& EngineLock() {
  static std::recursive_mutex lock;
  return lock;
}

}  // namespace platform
