#include "platform/host_names.h"

#include "platform/windows_names.h"

namespace platform {

std::u16string HoldableName(std::u16string_view name) {
  return WindowsHoldableName(name);
}

// NTFS can be told to tell case apart per folder, but no program expects that.
bool HostFoldsCase() {
  return true;
}

bool HostUnescapesNames() {
  return false;
}

bool HostDropsTrailingDot() {
  return true;
}

}  // namespace platform
