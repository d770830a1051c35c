// What names the host holds as they are. Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// One engine name component as this host can hold it: on Windows by the rules of
// windows_names.h; on a Unix host the name itself (its host mapping holds every name).
std::u16string HoldableName(std::u16string_view name);

// True where names that differ only in case name one file (Windows), so a second such name
// restored beside the first would replace it.
bool HostFoldsCase();

}  // namespace platform
