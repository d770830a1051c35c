// Reading the central directory into the catalogue: end records, Zip64 end records, the
// entries themselves, and the prefix (SFX stub) in front of the first entry.
#include <algorithm>
#include <exception>

#include "engine/component/base_archiver.h"
#include "engine/directory/dir_io.h"
#include "engine/directory/dir_manager.h"
#include "engine/directory/item_fields.h"
#include "engine/directory/volume_number.h"
#include "engine/errors/za_exception.h"
#include "engine/paths/stored_names.h"
#include "platform/exception.h"
#include "platform/streams.h"

namespace engine {

namespace {

// Raised inside the guarded entry loop for directory data that cannot be right.
class EDamagedDirectory : public platform::EReadError {
 public:
  EDamagedDirectory() : platform::EReadError(u"Stream read error") {}
};

std::string_view AsText(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

void TZADirManager::ReadDirectory() {
  ResetEndRecord();
  FPrefixSize = 0;
  FHasZip64End = false;
  FDirStart = 0;
  platform::TStream& stream = *FArcStream;
  const auto archiveSize = static_cast<uint64_t>(stream.Size());

  TEndRecord found;
  const auto endRecordPos = FindEndRecord(found);
  if (!endRecordPos) {
    RebuildFromLocalHeaders();
    return;
  }
  FEndRec = found;
  uint64_t endPos = static_cast<uint64_t>(*endRecordPos);

  if (endPos > kZip64LocatorSize) {
    const auto bytes = dir_io::ReadAt(stream, endPos - kZip64LocatorSize, kZip64LocatorSize);
    ByteReader r(bytes);
    auto locator = TZip64Locator::DecodeFrom(r);
    if (locator && locator->Signature == kZip64LocatorSig) {
      FZip64Locator = *locator;
      FHasZip64End = true;
      endPos -= kZip64LocatorSize;
      if (endPos <= kZip64EndSize) throw EZAException(40, &FArchiver);
      const auto record = dir_io::ReadAt(stream, FZip64Locator.EndRecordOffset, kZip64EndSize);
      ByteReader rr(record);
      auto zip64End = TZip64EndRecord::DecodeFrom(rr);
      if (!zip64End || zip64End->Signature != kZip64EndSig) throw EZAException(40, &FArchiver);
      FZip64EndRec = *zip64End;
      endPos -= kZip64EndSize;
    }
  }

  if (!FHasZip64End && FEndRec.TotalEntries == kMarker16) {
    RebuildFromLocalHeaders();
    return;
  }

  // Disk numbers: this engine reads single-file archives only. An archive that says it
  // continues on other volumes is refused rather than read as if it were whole.
  const uint32_t startDisk = FEndRec.DirStartDisk != kMarker16
                                 ? FEndRec.DirStartDisk
                                 : (FHasZip64End ? FZip64EndRec.DirStartDisk : 0);
  const uint32_t lastDisk = FEndRec.ThisDisk != kMarker16
                                ? FEndRec.ThisDisk
                                : (FHasZip64End ? FZip64LocatorDiskCount() - 1 : 0);
  TZAVolumeNumberInfo volume;
  volume.FLastNumber = static_cast<int32_t>(lastDisk);
  volume.SetNumber(static_cast<int32_t>(startDisk));
  if (lastDisk != 0 || startDisk != 0) throw EZAException(44, &FArchiver);

  const uint64_t dirSize = FHasZip64End ? FZip64EndRec.DirSize : FEndRec.DirSize;
  const uint64_t count64 =
      FHasZip64End ? (FZip64EndRec.TotalEntries & 0xFFFFFFFFu) : FEndRec.TotalEntries;
  try {
    // A directory that cannot fit before the end records, or a count that cannot fit in
    // it, is damaged: treat it like a short read instead of trusting the numbers.
    if (dirSize > endPos || count64 > dirSize / kCentralHeaderSize) throw EDamagedDirectory();
    const uint64_t dirPos = endPos - dirSize;
    FDirStart = dirPos;
    ReadEntries(dirPos, endPos, static_cast<uint32_t>(count64));
  } catch (const std::exception&) {
    RebuildOrRethrow();
    return;
  }

  if (!FArchiver.FRebuildDamaged) {
    uint64_t packed = 0;
    for (int32_t i = 0; i < FEntries.CountItems(); ++i) packed += FEntries.ItemRef(i).PackedSize();
    if (packed > archiveSize) throw EZAException(57, &FArchiver);
  }

  DetectPrefix(endPos);
  ShiftOffsetsForPrefix();
}

uint32_t TZADirManager::FZip64LocatorDiskCount() const {
  return FZip64Locator.TotalDisks == 0 ? 1 : FZip64Locator.TotalDisks;
}

void TZADirManager::RebuildOrRethrow() {
  if (!FArchiver.FRebuildDamaged) throw;
  RebuildFromLocalHeaders();
}

void TZADirManager::ReadEntries(uint64_t dirPos, uint64_t endPos, uint32_t count) {
  const bool oem = FArchiver.Options.OEMFileNames;
  const auto dir = dir_io::ReadAt(*FArcStream, dirPos, endPos - dirPos);
  ByteReader r(dir);
  FEntries.SetCount(static_cast<int32_t>(count));
  for (uint32_t i = 0; i < count; ++i) {
    TDirItem item;
    auto header = TCentralFileHeader::DecodeFrom(r);
    if (!header) throw EDamagedDirectory();
    item.Header = *header;
    ApplyCipherAndMethod(item);
    const auto name = r.Bytes(header->NameLength);
    const auto extra = r.Bytes(header->ExtraLength);
    const auto comment = r.Bytes(header->CommentLength);
    if (!r.ok()) throw EDamagedDirectory();
    ApplyExtraField(item, extra, true);
    ApplyHeaderName(item, AsText(name), oem);
    item.EntryComment.assign(AsText(comment));
    FEntries.StoreItem(static_cast<int32_t>(i), std::move(item));
  }
}

void TZADirManager::DetectPrefix(uint64_t endPosition) {
  if (FEndRec.TotalEntries == 0 || FEntries.CountItems() == 0) {
    FPrefixSize = endPosition;
    return;
  }
  const TDirItem& first = FEntries.ItemRef(0);
  const TCentralFileHeader& want = first.Header;
  uint64_t from = first.LocalHeaderPos();
  while (true) {
    const auto hit =
        dir_io::FindSignature(*FArcStream, from, kLocalHeaderSig, kLocalHeaderSize, 10000);
    if (!hit) return;
    // A header exactly where the directory puts item 0 means the offsets are right, whatever
    // its fields say (a damaged name length, values the rebuild took from a data descriptor):
    // searching on could take a later entry's header for item 0's and shift every offset.
    if (*hit == first.LocalHeaderPos()) {
      FPrefixSize = *hit;
      return;
    }
    const auto bytes = dir_io::ReadUpTo(*FArcStream, *hit, kLocalHeaderSize);
    ByteReader r(bytes);
    const auto local = TLocalFileHeader::DecodeFrom(r);
    const auto size = static_cast<uint64_t>(FArcStream->Size());
    const bool nameFits = local && size - *hit - kLocalHeaderSize >= local->NameLength;
    if (local && nameFits && local->Signature == kLocalHeaderSig &&
        (*hit == 0 || (local->Crc32 == want.Crc32 && local->VersionNeeded == want.VersionNeeded &&
                       local->Method == want.Method && local->Time == want.Time &&
                       local->Date == want.Date && local->CompressedSize == want.CompressedSize &&
                       local->UncompressedSize == want.UncompressedSize))) {
      FPrefixSize = *hit;
      return;
    }
    from = *hit + 1;
  }
}

void TZADirManager::ShiftOffsetsForPrefix() {
  if (FPrefixSize == 0) return;
  // A directory recorded exactly where it lies was written with offsets that count everything
  // in front of it; shifting them because some header further on resembles the first item's
  // would break an archive that reads fine as it is.
  const uint64_t recordedDir =
      FHasZip64End && FEndRec.DirOffset == kMarker32 ? FZip64EndRec.DirOffset : FEndRec.DirOffset;
  if (recordedDir == FDirStart) return;
  const TDirItem* probe = nullptr;
  for (int32_t i = 0; i < FEntries.CountItems() && probe == nullptr; ++i)
    if (FEntries.ItemRef(i).Header.CompressedSize != 0) probe = &FEntries.ItemRef(i);
  if (probe == nullptr || probe->Header.LocalHeaderOffset >= static_cast<uint32_t>(FPrefixSize))
    return;
  // Every item moves, folders included: a folder's local header lies behind the prefix as
  // much as a file's, and a commit that copies it must find it there.
  for (int32_t i = 0; i < FEntries.CountItems(); ++i) {
    TDirItem& item = FEntries.ItemRef(i);
    if (item.Header.LocalHeaderOffset == kMarker32) {
      item.Zip64HeaderPos += FPrefixSize;
      continue;
    }
    const uint64_t moved = item.Header.LocalHeaderOffset + FPrefixSize;
    if (moved >= kMarker32) {
      item.Header.LocalHeaderOffset = kMarker32;
      item.Zip64HeaderPos = moved;
      item.HasZip64 = true;
    } else {
      item.Header.LocalHeaderOffset = static_cast<uint32_t>(moved);
    }
  }
}

}  // namespace engine
