/*
 * Translates between raw header bytes and a catalogue item's values, in both directions. On
 * reading, the cipher and method defaults come first, then the extra blocks, which may override
 * them, and last the name, whose decoding consults those blocks. On writing, the stored name is
 * encoded again only when the item's present bytes and blocks no longer decode to it. All state
 * lives in the item passed in, so the caller's order of calls matters.
 */
#include "engine/directory/item_fields.h"

#include <algorithm>

#include "engine/paths/stored_names.h"
#include "engine/records/byte_io.h"
#include "engine/records/zip_records.h"

namespace engine {

void ApplyCipherAndMethod(TDirItem& item) {
  // Must run before ApplyExtraField: run later, it would replace the method taken from an AES
  // block with the one in the header.
  if ((item.Header.Flags & kFlagEncrypted) != 0 && item.Header.VersionNeeded < kVersionNoCipher)
    item.CipherKind = 0;
  item.DataMethod = item.Header.Method;
}

void ApplyExtraField(TDirItem& item, std::span<const uint8_t> extra, bool takeOffset) {
  item.ExtraBlocks = ParseExtraField(extra);
  item.HasZip64 = false;
  for (const TExtraBlock& block : item.ExtraBlocks) {
    if (block.HeaderId == kZip64Tag) {
      // A Zip64 block holds values only for fields set to their marker, in fixed order. With
      // UncompressedSize at the marker and CompressedSize 100, the first 8 bytes are the unpacked
      // size and no packed size is read.
      const auto v = ParseZip64Central(block.BlockData, item.Header.UncompressedSize == kMarker32,
                                       item.Header.CompressedSize == kMarker32,
                                       takeOffset && item.Header.LocalHeaderOffset == kMarker32,
                                       takeOffset && item.Header.DiskNumberStart == kMarker16);
      if (v.UncompressedSize) item.Zip64Size = *v.UncompressedSize;
      if (v.CompressedSize) item.Zip64PackedSize = *v.CompressedSize;
      if (v.LocalHeaderOffset) item.Zip64HeaderPos = *v.LocalHeaderOffset;
      if (v.DiskStart) item.Zip64StartDisk = *v.DiskStart;
      // Set by the block's presence, even if no value was taken; the rebuild then tries the 8-byte
      // descriptor form first.
      item.HasZip64 = true;
    } else if (block.HeaderId == kAesTag && item.Header.VersionNeeded < kVersionNoCipher) {
      const auto aes = TAesExtraData::Decode(block.BlockData);
      if (!aes) continue;
      // A strength outside 1 to 3 leaves CipherKind as it was, yet the method is still taken.
      if (aes->Strength >= 1 && aes->Strength <= 3) item.CipherKind = aes->Strength;
      item.DataMethod = aes->Method;
    }
  }
}

void ApplyHeaderName(TDirItem& item, std::string_view bytes, bool oem) {
  item.HeaderName.assign(bytes);
  item.StoredName =
      HeaderBytesToName(bytes, oem, item.ExtraBlocks, item.Header.Flags, item.Header.VersionMadeBy);
}

std::optional<TExtraBlock> PrepareEntryName(TDirItem& item, bool oem) {
  THeaderName name = EncodeHeaderName(item.StoredName, oem);
  if (name.Utf8) {
    item.Header.Flags |= kFlagUtf8Name;
  } else {
    // A bit left over from an earlier name would declare the new bytes to be UTF-8.
    item.Header.Flags &= static_cast<uint16_t>(~kFlagUtf8Name);
  }
  item.HeaderName = std::move(name.Bytes);
  std::erase_if(item.ExtraBlocks,
                [](const TExtraBlock& b) { return b.HeaderId == kInfoZipUnicodePathTag; });
  // A name too long for the block's 16-bit size goes without it; our own block still has it.
  if (!name.UnicodePath) return std::nullopt;
  return MakeExtraBlock(kInfoZipUnicodePathTag, name.UnicodePath->Encode());
}

// Whether the item's header bytes and blocks, read as the directory reader reads them, give
// its StoredName. Our own Unicode name block is compared where it lies: every directory write
// asks this of every item.
bool HeaderNamesItem(const TDirItem& item, bool oem) {
  for (const TExtraBlock& block : item.ExtraBlocks) {
    if (block.HeaderId != kUnicodeNameTag) continue;
    ByteReader r(block.BlockData);
    const uint32_t marker = r.U32();
    const uint32_t count = r.U32();
    // The product is 64-bit because a count of 0x80000000 doubled would wrap to 0 in 32 bits and
    // pass the check. An unusable block is skipped and the search goes on.
    if (!r.ok() || marker != kUnicodeNameMarker || r.Left() < 2 * static_cast<uint64_t>(count))
      continue;
    // The first usable block decides alone; the header bytes are not consulted.
    if (count != item.StoredName.size()) return false;
    for (char16_t c : item.StoredName)
      if (r.U16() != c) return false;
    return true;
  }
  return HeaderBytesToName(item.HeaderName, oem, item.ExtraBlocks, item.Header.Flags,
                           item.Header.VersionMadeBy) == item.StoredName;
}

std::string_view CentralHeaderName(TDirItem& item, bool oem) {
  if (HeaderNamesItem(item, oem)) return item.HeaderName;
  for (TExtraBlock& block : item.ExtraBlocks) {
    if (block.HeaderId != kUnicodeNameTag) continue;
    if (auto fresh = MakeExtraBlock(kUnicodeNameTag, BuildUnicodeNameData(item.StoredName)))
      block = std::move(*fresh);
  }
  // Appended after the loop, since growing ExtraBlocks while iterating would invalidate the
  // references. PrepareEntryName has already dropped the old path block, so only one remains.
  if (auto path = PrepareEntryName(item, oem)) item.ExtraBlocks.push_back(std::move(*path));
  return item.HeaderName;
}

}  // namespace engine
