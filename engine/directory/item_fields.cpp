#include "engine/directory/item_fields.h"

#include "engine/records/zip_records.h"

namespace engine {

void ApplyCipherAndMethod(TDirItem& item) {
  if ((item.Header.Flags & kFlagEncrypted) != 0 && item.Header.VersionNeeded < kVersionNoCipher)
    item.CipherKind = 0;
  item.DataMethod = item.Header.Method;
}

void ApplyExtraField(TDirItem& item, std::span<const uint8_t> extra, bool takeOffset) {
  item.ExtraBlocks = ParseExtraField(extra);
  item.HasZip64 = false;
  for (const TExtraBlock& block : item.ExtraBlocks) {
    if (block.HeaderId == kZip64Tag) {
      const auto v = ParseZip64Central(block.BlockData, item.Header.UncompressedSize == kMarker32,
                                       item.Header.CompressedSize == kMarker32,
                                       takeOffset && item.Header.LocalHeaderOffset == kMarker32,
                                       takeOffset && item.Header.DiskNumberStart == kMarker16);
      if (v.UncompressedSize) item.Zip64Size = *v.UncompressedSize;
      if (v.CompressedSize) item.Zip64PackedSize = *v.CompressedSize;
      if (v.LocalHeaderOffset) item.Zip64HeaderPos = *v.LocalHeaderOffset;
      if (v.DiskStart) item.Zip64StartDisk = *v.DiskStart;
      item.HasZip64 = true;
    } else if (block.HeaderId == kAesTag && item.Header.VersionNeeded < kVersionNoCipher) {
      const auto aes = TAesExtraData::Decode(block.BlockData);
      if (!aes) continue;
      if (aes->Strength >= 1 && aes->Strength <= 3) item.CipherKind = aes->Strength;
      item.DataMethod = aes->Method;
    }
  }
}

}  // namespace engine
