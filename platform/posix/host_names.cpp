/*
 * Fixed answers for this host: names are kept as given, case and trailing dots included.
 */
#include "platform/host_names.h"

namespace platform {

std::u16string HoldableName(std::u16string_view name) {
  return std::u16string(name);
}

bool HostFoldsCase() {
  return false;
}

bool HostUnescapesNames() {
  return true;
}

bool HostDropsTrailingDot() {
  return false;
}

}  // namespace platform
