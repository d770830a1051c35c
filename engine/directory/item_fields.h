// Turning header bytes into catalogue items and back: the name (8-bit bytes, flag bit 11, the
// Unicode name and Unicode path blocks) and the per-tag rules of the extra blocks (Zip64
// values, AES strength and method). Shared by the directory reader, the rebuild from local
// headers, the entry writer and the directory writer. No state.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/catalogue/dir_item.h"

namespace engine {

// Fills item.ExtraBlocks from the extra field bytes and applies the Zip64 and AES blocks to
// the item's header values. Zip64 offset values are taken only when takeOffset is set (a
// local header's block carries sizes alone). The item's Header must be filled first.
void ApplyExtraField(TDirItem& item, std::span<const uint8_t> extra, bool takeOffset);

// Marks classic encryption and sets DataMethod from the header, before the blocks are read.
void ApplyCipherAndMethod(TDirItem& item);

// Sets StoredName from the header's name bytes (HeaderBytesToName with the item's blocks, flags
// and host) and keeps the bytes in HeaderName. The item's Header and ExtraBlocks come first.
void ApplyHeaderName(TDirItem& item, std::string_view bytes, bool oem);

// For an entry written now: HeaderName and flag bit 11 for its StoredName, any earlier Info-ZIP
// Unicode path block dropped. Returns the new one when the name needs it; the writer puts it
// after the item's other blocks, in the local header and in ExtraBlocks alike.
std::optional<TExtraBlock> PrepareEntryName(TDirItem& item, bool oem);

// Whether the item's header bytes and blocks, read back, give its StoredName: then
// CentralHeaderName leaves the item as it is.
bool HeaderNamesItem(const TDirItem& item, bool oem);

// The name bytes of a central header. An entry carried over keeps the bytes, flag and blocks
// it was read or written with while they still name it; a renamed one gets new ones by the
// rules of PrepareEntryName, its Unicode name block (if it has one) refreshed as well.
std::string_view CentralHeaderName(TDirItem& item, bool oem);

}  // namespace engine
