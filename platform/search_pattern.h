// A search pattern split into its folder and the wildcard of its last component, for both
// backends of dir_search.h. Internal to the platform layer. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_system.h"

namespace platform {

// Attributes an entry must have in the filter to be returned.
constexpr uint32_t kFilteredAttrs = kAttrHidden | kAttrSystem | kAttrVolume | kAttrDirectory;

struct TSearchPattern {
  std::u16string Folder;  // with its separator or drive colon; empty for the current folder
  std::u16string Mask;    // never empty
};

// Splits after the last '\', '/' or ':'. nullopt, with errno ENOENT, when the pattern has no
// last component to match.
std::optional<TSearchPattern> SplitSearchPattern(const std::u16string& pattern);

}  // namespace platform
