// Turning header bytes into catalogue items: the name (8-bit bytes, then the Unicode block)
// and the per-tag rules of the extra blocks (Zip64 values, AES strength and method).
// Shared by the directory reader and the rebuild from local headers. No state.
#pragma once

#include <cstdint>
#include <span>

#include "engine/catalogue/dir_item.h"

namespace engine {

// Fills item.ExtraBlocks from the extra field bytes and applies the Zip64 and AES blocks to
// the item's header values. Zip64 offset values are taken only when takeOffset is set (a
// local header's block carries sizes alone). The item's Header must be filled first.
void ApplyExtraField(TDirItem& item, std::span<const uint8_t> extra, bool takeOffset);

// Marks classic encryption and sets DataMethod from the header, before the blocks are read.
void ApplyCipherAndMethod(TDirItem& item);

}  // namespace engine
