// Reading the central directory into the catalogue: end records, Zip64 end records, the
// entries themselves, and the prefix (SFX stub) in front of the first entry.
#include <algorithm>
#include <exception>
#include <span>
#include <vector>

#include "engine/component/base_archiver.h"
#include "engine/directory/dir_io.h"
#include "engine/directory/dir_manager.h"
#include "engine/directory/item_fields.h"
#include "engine/directory/volume_number.h"
#include "engine/errors/za_exception.h"
#include "engine/paths/stored_names.h"
#include "engine/records/byte_io.h"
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

// Sequential reads of the directory's bytes through a window of about a MiB that always
// holds the next entry whole: a directory of a million entries never sits in memory at once.
class TDirWindow {
 public:
  TDirWindow(platform::TStream& stream, uint64_t pos, uint64_t end)
      : stream_(stream), pos_(pos), end_(end) {}

  // Bytes not yet taken.
  uint64_t Left() const { return (end_ - pos_) + (buf_.size() - at_); }
  // The next n bytes, taken when take is set; fewer (possibly none) at the directory's end.
  std::span<const uint8_t> Next(size_t n, bool take = true) {
    if (buf_.size() - at_ < n) Refill(n);
    const size_t got = std::min(n, buf_.size() - at_);
    const auto bytes = std::span<const uint8_t>(buf_).subspan(at_, got);
    if (take) at_ += got;
    return bytes;
  }

 private:
  static constexpr size_t kWindow = size_t{1} << 20;

  void Refill(size_t n) {
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(at_));
    at_ = 0;
    const uint64_t want = std::min<uint64_t>(end_ - pos_, std::max(kWindow, n) - buf_.size());
    if (want == 0) return;
    const auto more = dir_io::ReadAt(stream_, pos_, want);
    buf_.insert(buf_.end(), more.begin(), more.end());
    pos_ += want;
  }

  platform::TStream& stream_;
  uint64_t pos_;
  const uint64_t end_;
  std::vector<uint8_t> buf_;
  size_t at_ = 0;
};

}  // namespace

void TZADirManager::ReadDirectory() {
  ResetEndRecord();
  FPrefixSize = 0;
  FHasZip64End = false;
  FDirStart = 0;
  FRebuilt = false;
  FCutEntries.clear();
  const auto archiveSize = static_cast<uint64_t>(FArcStream->Size());

  TEndRecord found;
  const auto endRecordPos = FindEndRecord(found);
  if (!endRecordPos) {
    RebuildFromLocalHeaders();
    return;
  }
  FEndRec = found;
  const uint64_t endPos = ReadZip64EndRecords(static_cast<uint64_t>(*endRecordPos));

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

  // The directory is read until its recorded size is used up, as other tools read it: the
  // entry count is only a hint (it wraps at 65,535 in archives that outgrew it).
  const uint64_t dirSize = FHasZip64End ? FZip64EndRec.DirSize : FEndRec.DirSize;
  const uint64_t countHint =
      FHasZip64End ? (FZip64EndRec.TotalEntries & 0xFFFFFFFFu) : FEndRec.TotalEntries;
  uint64_t packed = 0;
  try {
    // A directory that cannot fit before the end records is damaged: treat it like a short
    // read instead of trusting the numbers.
    if (dirSize > endPos) throw EDamagedDirectory();
    const uint64_t dirPos = endPos - dirSize;
    FDirStart = dirPos;
    packed = ReadEntries(dirPos, endPos,
                         static_cast<uint32_t>(std::min(countHint, dirSize / kCentralHeaderSize)));
  } catch (const std::exception& e) {
    // A medium that fails to read is no damaged directory: a rebuild would hide the failure
    // (and read no better).
    const auto* failed = dynamic_cast<const platform::Exception*>(&e);
    if (failed != nullptr && failed->SystemError() != 0) throw;
    RebuildOrRethrow();
    return;
  }

  if (!FArchiver.FRebuildDamaged && packed > archiveSize) throw EZAException(57, &FArchiver);

  DetectPrefix(endPos);
  ShiftOffsetsForPrefix();
}

uint64_t TZADirManager::ReadZip64EndRecords(uint64_t endPos) {
  if (endPos < kZip64LocatorSize) return endPos;
  const uint64_t locatorPos = endPos - kZip64LocatorSize;
  const auto bytes = dir_io::ReadAt(*FArcStream, locatorPos, kZip64LocatorSize);
  ByteReader r(bytes);
  const auto locator = TZip64Locator::DecodeFrom(r);
  if (!locator || locator->Signature != kZip64LocatorSig) return endPos;

  // Right before the locator is where every writer puts the record; the locator's offset
  // leaves out a prefix added later, so it comes second (a record with extensible data).
  std::vector<uint64_t> candidates;
  if (locatorPos >= kZip64EndSize) candidates.push_back(locatorPos - kZip64EndSize);
  if (locator->EndRecordOffset <= locatorPos - std::min<uint64_t>(locatorPos, kZip64EndSize))
    candidates.push_back(locator->EndRecordOffset);
  for (uint64_t at : candidates) {
    const auto record = dir_io::ReadAt(*FArcStream, at, kZip64EndSize);
    ByteReader rr(record);
    const auto zip64End = TZip64EndRecord::DecodeFrom(rr);
    if (!zip64End || zip64End->Signature != kZip64EndSig) continue;
    // Signature bytes inside a name are no record: a record's directory (plain or encrypted)
    // ends where it begins.
    // The size comes from the file: only a size that fits before the record gives a start.
    const bool fits = zip64End->DirSize <= at;
    const auto dirStart = fits ? static_cast<int64_t>(at - zip64End->DirSize) : int64_t{0};
    const bool closesDirectory =
        zip64End->DirSize == 0 ||
        (fits &&
         (SignatureAt(dirStart, kCentralHeaderSig) || SignatureAt(dirStart, kArchiveExtraDataSig)));
    if (!closesDirectory) continue;
    FZip64Locator = *locator;
    FZip64EndRec = *zip64End;
    FHasZip64End = true;
    return at;
  }
  // No record: the locator signature was part of the directory (a name, say). The end record
  // alone serves unless it defers a value to the missing record.
  if (FEndRec.TotalEntries == kMarker16 || FEndRec.DirSize == kMarker32 ||
      FEndRec.DirOffset == kMarker32)
    throw EZAException(40, &FArchiver);
  // A lone locator in front of the end record (its record lost) is no part of the directory.
  const auto dirEndingAt = [&](uint64_t pos) {
    return SignatureAt(static_cast<int64_t>(pos) - int64_t{FEndRec.DirSize}, kCentralHeaderSig);
  };
  return !dirEndingAt(endPos) && dirEndingAt(locatorPos) ? locatorPos : endPos;
}

void TZADirManager::FailEncryptedDirectory() const {
  throw EZAException(44, &FArchiver,
                     u"the central directory is encrypted (PKWARE strong encryption), which "
                     u"is not supported");
}

uint32_t TZADirManager::FZip64LocatorDiskCount() const {
  return FZip64Locator.TotalDisks == 0 ? 1 : FZip64Locator.TotalDisks;
}

void TZADirManager::RebuildOrRethrow() {
  if (!FArchiver.FRebuildDamaged) throw;
  RebuildFromLocalHeaders();
}

uint64_t TZADirManager::ReadEntries(uint64_t dirPos, uint64_t endPos, uint32_t countHint) {
  const bool oem = FArchiver.Options.OEMFileNames;
  TDirWindow dir(*FArcStream, dirPos, endPos);
  // An encrypted directory begins with its decryption header's record.
  if (ByteReader(dir.Next(4, false)).U32() == kArchiveExtraDataSig) FailEncryptedDirectory();
  const bool some = !FOnlyNames.empty();
  const auto kept = [&](int32_t read, const std::u16string& name) {
    return !some || read == 0 ||
           std::find(FOnlyNames.begin(), FOnlyNames.end(), name) != FOnlyNames.end();
  };
  if (!some) FEntries.SetCount(static_cast<int32_t>(countHint));
  uint64_t packed = 0;
  int32_t read = 0;
  int32_t n = 0;
  while (dir.Left() > 0) {
    TDirItem item;
    ByteReader fixed(dir.Next(kCentralHeaderSize));
    auto header = TCentralFileHeader::DecodeFrom(fixed);
    // Bytes that are not a central header mean the directory is not where it says it is.
    if (!header || header->Signature != kCentralHeaderSig) throw EDamagedDirectory();
    item.Header = *header;
    ApplyCipherAndMethod(item);
    const size_t rest = size_t{header->NameLength} + header->ExtraLength + header->CommentLength;
    if (dir.Left() < rest) throw EDamagedDirectory();
    ByteReader r(dir.Next(rest));
    const auto name = r.Bytes(header->NameLength);
    const auto extra = r.Bytes(header->ExtraLength);
    const auto comment = r.Bytes(header->CommentLength);
    ApplyExtraField(item, extra, true);
    ApplyHeaderName(item, AsText(name), oem);
    item.EntryComment.assign(AsText(comment));
    packed += item.PackedSize();
    if (!kept(read++, item.StoredName)) continue;
    if (n >= FEntries.CountItems()) FEntries.SetCount(n + 1);
    FEntries.StoreItem(n++, std::move(item));
  }
  FEntries.SetCount(n);
  return packed;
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
  // Where the directory lies against where the end record says it lies tells how far every
  // recorded offset is off: bytes added in front (a stub written after the entries) or bytes
  // lost from the front (a cut download). A directory recorded exactly where it lies was
  // written with offsets that count everything in front of it.
  const uint64_t recordedDir = FHasZip64End ? FZip64EndRec.DirOffset : FEndRec.DirOffset;
  const int64_t delta = static_cast<int64_t>(FDirStart) - static_cast<int64_t>(recordedDir);
  if (delta == 0 || FEntries.CountItems() == 0) return;
  // Offsets that already lead to the first entry's header while the shifted ones do not are
  // right as they stand: only the end record's own offset is off.
  const auto first = static_cast<int64_t>(FEntries.ItemRef(0).LocalHeaderPos());
  if (SignatureAt(first, kLocalHeaderSig) && !SignatureAt(first + delta, kLocalHeaderSig)) return;

  // Every item moves, folders included: a folder's local header lies behind the prefix as
  // much as a file's, and a commit that copies it must find it there.
  for (int32_t i = 0; i < FEntries.CountItems(); ++i) {
    TDirItem& item = FEntries.ItemRef(i);
    int64_t moved = static_cast<int64_t>(item.LocalHeaderPos()) + delta;
    if (moved < 0) {
      // Its header lay in the bytes that are gone.
      FCutEntries.push_back(item.StoredName);
      moved = 0;
    }
    if (static_cast<uint64_t>(moved) >= kMarker32) {
      item.Header.LocalHeaderOffset = kMarker32;
      item.Zip64HeaderPos = static_cast<uint64_t>(moved);
      item.HasZip64 = true;
    } else {
      item.Header.LocalHeaderOffset = static_cast<uint32_t>(moved);
    }
  }
}

}  // namespace engine
