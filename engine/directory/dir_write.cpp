// Writing the central directory and the end records after the last entry.
#include <algorithm>

#include "engine/component/base_archiver.h"
#include "engine/directory/dir_manager.h"
#include "engine/directory/item_fields.h"
#include "engine/errors/za_exception.h"
#include "engine/records/unix_fields.h"
#include "platform/streams.h"

namespace engine {

namespace {

// Central headers are gathered into buffers of about this size before each checked write.
constexpr size_t kWriteBatch = 64 * 1024;

// The Zip64 values of an item: one for every header field that holds its marker.
TZip64Values Zip64ValuesOf(const TDirItem& item) {
  TZip64Values v;
  if (item.Header.UncompressedSize == kMarker32) v.UncompressedSize = item.Zip64Size;
  if (item.Header.CompressedSize == kMarker32) v.CompressedSize = item.Zip64PackedSize;
  if (item.Header.LocalHeaderOffset == kMarker32) v.LocalHeaderOffset = item.Zip64HeaderPos;
  if (item.Header.DiskNumberStart == kMarker16) v.DiskStart = item.Zip64StartDisk;
  return v;
}

}  // namespace

void TZADirManager::WriteDirectory(platform::TStream* stream) {
  if (stream != nullptr) FArcStream = stream;
  platform::TStream& out = *FArcStream;
  const bool oem = FArchiver.Options.OEMFileNames;

  const auto dirStart = static_cast<uint64_t>(out.Seek(0, platform::TSeekOrigin::End));
  FDirStart = dirStart;
  const auto volume = static_cast<uint32_t>(std::max(FArchiver.FVolumeNumber, 0));
  const uint16_t volume16 = volume > 0xFFFE ? kMarker16 : static_cast<uint16_t>(volume);

  std::vector<uint8_t> batch;
  const int32_t count = FEntries.CountItems();
  for (int32_t i = 0; i < count; ++i) {
    // Read only where nothing changes: a transaction's snapshot shares the items.
    if (!HeaderNamesItem(FEntries.Item(i), oem)) CentralHeaderName(FEntries.ItemRef(i), oem);
    const TDirItem& item = FEntries.Item(i);
    const std::string_view name = item.HeaderName;
    // The Zip64 block is always built afresh from the item's values; a stored one would
    // disagree with them after the entry moved.
    std::vector<uint8_t> extra = BuildZip64Central(Zip64ValuesOf(item));
    ByteWriter w(extra);
    // An entry written with its Unix metadata has those blocks last, whatever was added
    // since (a Unicode path block for a new name).
    const auto last = [&](const TExtraBlock& block) {
      return item.UnixBlocksLast && IsUnixBlock(block.HeaderId);
    };
    for (const TExtraBlock& block : item.ExtraBlocks)
      if (block.HeaderId != kZip64Tag && !last(block)) EncodeExtraBlock(w, block);
    for (const TExtraBlock& block : item.ExtraBlocks)
      if (block.HeaderId != kZip64Tag && last(block)) EncodeExtraBlock(w, block);
    const auto image = BuildCentralHeaderImage(
        item.Header, std::span(reinterpret_cast<const uint8_t*>(name.data()), name.size()), extra,
        std::span(reinterpret_cast<const uint8_t*>(item.EntryComment.data()),
                  item.EntryComment.size()));
    // A header whose parts cannot be declared in its 16-bit lengths cannot be written.
    if (!image) throw EZAException(46, &FArchiver);
    const auto nameLength = static_cast<uint16_t>(name.size());
    const auto extraLength = static_cast<uint16_t>(extra.size());
    const auto commentLength = static_cast<uint16_t>(item.EntryComment.size());
    if (item.Header.NameLength != nameLength || item.Header.ExtraLength != extraLength ||
        item.Header.CommentLength != commentLength) {
      TDirItem& written = FEntries.ItemRef(i);
      written.Header.NameLength = nameLength;
      written.Header.ExtraLength = extraLength;
      written.Header.CommentLength = commentLength;
    }
    batch.insert(batch.end(), image->begin(), image->end());
    if (batch.size() >= kWriteBatch) {
      FArchiver.CheckedWrite(out, batch.data(), static_cast<int64_t>(batch.size()));
      batch.clear();
    }
  }
  if (!batch.empty()) FArchiver.CheckedWrite(out, batch.data(), static_cast<int64_t>(batch.size()));

  const auto dirEnd = static_cast<uint64_t>(out.Position());
  const uint64_t dirSize = dirEnd - dirStart;
  const auto total = static_cast<uint64_t>(count);

  FEndRec.Signature = kEndRecordSig;
  FEndRec.ThisDisk = volume16;
  FEndRec.DirStartDisk = volume16;
  FEndRec.EntriesOnDisk = static_cast<uint16_t>(std::min<uint64_t>(total, kMarker16));
  FEndRec.TotalEntries = FEndRec.EntriesOnDisk;
  FEndRec.DirSize = static_cast<uint32_t>(std::min<uint64_t>(dirSize, kMarker32));
  FEndRec.DirOffset = static_cast<uint32_t>(std::min<uint64_t>(dirStart, kMarker32));
  FComment.resize(std::min<size_t>(FComment.size(), 0xFFFF));
  FEndRec.CommentLength = static_cast<uint16_t>(FComment.size());

  std::vector<uint8_t> tail;
  ByteWriter w(tail);
  FHasZip64End = false;
  if (dirEnd >= kMarker32 || total >= kMarker16) {
    FZip64EndRec = TZip64EndRecord{};
    FZip64EndRec.ThisDisk = volume;
    FZip64EndRec.DirStartDisk = volume;
    FZip64EndRec.EntriesOnDisk = total;
    FZip64EndRec.TotalEntries = total;
    FZip64EndRec.DirSize = dirSize;
    FZip64EndRec.DirOffset = dirStart;
    FZip64EndRec.EncodeTo(w);
    FZip64Locator = TZip64Locator{};
    FZip64Locator.EndRecordDisk = volume;
    FZip64Locator.EndRecordOffset = dirEnd;
    FZip64Locator.TotalDisks = volume + 1;
    FZip64Locator.EncodeTo(w);
    FHasZip64End = true;
  }
  FEndRec.EncodeTo(w);
  w.Bytes(FComment);
  out.WriteBuffer(tail.data(), static_cast<int64_t>(tail.size()));
}

}  // namespace engine
