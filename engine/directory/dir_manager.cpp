// Creating a directory manager (with the SFX stub of a new archive) and finding the end
// record.
#include "engine/directory/dir_manager.h"

#include <algorithm>

#include "engine/component/base_archiver.h"
#include "engine/directory/dir_io.h"
#include "engine/errors/za_exception.h"
#include "platform/streams.h"

namespace engine {

namespace {

// The bytes of stream before pos end with an end record whose comment reaches pos exactly:
// a whole archive ends there.
bool EndRecordEndsAt(platform::TStream& stream, int64_t pos) {
  if (pos < int64_t{kEndRecordSize}) return false;
  const auto from =
      static_cast<uint64_t>(std::max<int64_t>(0, pos - int64_t{kEndRecordSize} - 0xFFFF));
  const auto bytes = dir_io::ReadUpTo(stream, from, static_cast<uint64_t>(pos) - from);
  if (bytes.size() != static_cast<uint64_t>(pos) - from) return false;
  for (size_t off = bytes.size() - kEndRecordSize + 1; off-- > 0;) {
    ByteReader r(std::span<const uint8_t>(bytes).subspan(off, kEndRecordSize));
    const auto record = TEndRecord::DecodeFrom(r);
    if (record && record->Signature == kEndRecordSig &&
        record->CommentLength == bytes.size() - off - kEndRecordSize)
      return true;
  }
  return false;
}

}  // namespace

TZADirManager::TZADirManager(platform::TStream* stream, TZABaseArchiver& owner, bool isNew)
    : FArcStream(stream), FForeignStream(stream != owner.FArchiveStream.get()), FArchiver(owner) {
  ResetEndRecord();
  if (!isNew) return;
  owner.FVolumeNumber = 0;
  if (owner.SFXStub.empty()) return;
  platform::TFileStream stub(owner.SFXStub, platform::fmOpenRead | platform::fmShareDenyNone);
  const int64_t stubSize = stub.Size();
  if (owner.SpanningMode() != TZASpanningMode::smNone) {
    const int64_t limit = owner.SpanningOptions.VolumeSizeBytes(true);
    if (limit >= 0 && limit < stubSize) throw EZAException(47, &owner);
  }
  FArcStream->SetSize(0);
  FArcStream->SetPosition(0);
  if (stubSize > 0) FArcStream->CopyFrom(stub, stubSize);
  FPrefixSize = static_cast<uint64_t>(stubSize);
}

void TZADirManager::ResetEndRecord() {
  FEntries.SetCount(0);
  FEndRec = TEndRecord{};
}

bool TZADirManager::ProbeEndRecord() {
  const bool found = FindEndRecord(FEndRec).has_value();
  return FArchiver.FRebuildDamaged ? true : found;
}

std::optional<int64_t> TZADirManager::FindEndRecord(TEndRecord& target) {
  FComment.clear();
  target = TEndRecord{};
  target.Signature = 0;

  const auto size = static_cast<uint64_t>(FArcStream->Size());
  const uint64_t window = std::min<uint64_t>(size, 65600);
  if (window < kEndRecordSize) return std::nullopt;
  const uint64_t base = size - window;
  const auto bytes = dir_io::ReadAt(*FArcStream, base, window);
  const std::span<const uint8_t> all(bytes);

  auto candidateAt = [&](size_t off) -> std::optional<TEndRecord> {
    if (all[off] != 0x50 || all[off + 1] != 0x4B || all[off + 2] != 0x05 || all[off + 3] != 0x06)
      return std::nullopt;
    if (window - off < kEndRecordSize) return std::nullopt;
    ByteReader r(all.subspan(off, kEndRecordSize));
    return TEndRecord::DecodeFrom(r);
  };
  auto take = [&](size_t off, const TEndRecord& record) {
    target = record;
    const auto comment = all.subspan(off + kEndRecordSize, record.CommentLength);
    FComment.assign(comment.begin(), comment.end());
    return static_cast<int64_t>(base + off);
  };

  // The end record of an archive stored inside another entry: its directory lies after
  // bytes that begin with a local header, yet the offsets it records leave those bytes out.
  // (A stub in front of an archive of its own does not begin with a local header, and a
  // whole archive in front of one, two archives joined, ends with its end record right
  // where the second begins: python and unzip read the second then.)
  auto nested = [&](size_t off, const TEndRecord& record) {
    const auto at = static_cast<int64_t>(base + off);
    const int64_t dirEnd = SignatureAt(at - int64_t{kZip64LocatorSize}, kZip64LocatorSig)
                               ? at - int64_t{kZip64LocatorSize} - int64_t{kZip64EndSize}
                               : at;
    const int64_t dirStart = dirEnd - int64_t{record.DirSize};
    return dirStart > int64_t{record.DirOffset} && SignatureAt(0, kLocalHeaderSig) &&
           !SignatureAt(int64_t{record.DirOffset}, kCentralHeaderSig) &&
           !EndRecordEndsAt(*FArcStream, dirStart - int64_t{record.DirOffset});
  };

  // A record closes something when a directory (plain or encrypted) or a Zip64 locator ends
  // where it begins, or when it is the record of an empty archive.
  auto closes = [&](size_t off, const TEndRecord& record) {
    const auto at = static_cast<int64_t>(base + off);
    const int64_t dirStart = at - int64_t{record.DirSize};
    return (record.TotalEntries == 0 && record.DirSize == 0) ||
           SignatureAt(dirStart, kCentralHeaderSig) ||
           SignatureAt(dirStart, kArchiveExtraDataSig) ||
           SignatureAt(at - int64_t{kZip64LocatorSize}, kZip64LocatorSig);
  };
  auto fitsExactly = [&](size_t off, const TEndRecord& record) {
    return record.CommentLength == window - off - kEndRecordSize;
  };

  // The end record's comment accounts for exactly the bytes after it, and the record closes
  // a directory. A comment may hold signature bytes, even a whole record that fits the end as
  // well; only the real one closes a directory.
  for (size_t off = window - 4 + 1; off-- > 0;) {
    const auto record = candidateAt(off);
    if (record && fitsExactly(off, *record) && closes(off, *record) && !nested(off, *record))
      return take(off, *record);
  }
  // None does: bytes were appended after the archive. The last record whose comment fits and
  // that closes a directory (or an empty archive) is the end record, as other tools find it.
  for (size_t off = window - 4 + 1; off-- > 0;) {
    const auto record = candidateAt(off);
    if (record && record->CommentLength <= window - off - kEndRecordSize &&
        closes(off, *record) && !nested(off, *record))
      return take(off, *record);
  }
  // Still none: the directory is damaged. The record that fits the end exactly says where
  // it should have been.
  for (size_t off = window - 4 + 1; off-- > 0;) {
    const auto record = candidateAt(off);
    if (record && fitsExactly(off, *record) && !nested(off, *record)) return take(off, *record);
  }
  return std::nullopt;
}

bool TZADirManager::SignatureAt(int64_t pos, uint32_t signature) const {
  if (pos < 0) return false;
  const auto bytes = dir_io::ReadUpTo(*FArcStream, static_cast<uint64_t>(pos), 4);
  return bytes.size() == 4 && ByteReader(bytes).U32() == signature;
}

uint64_t TZADirManager::RecordedDirOffset() const {
  return FDirStart;
}

TZADirManager::TEndState TZADirManager::SaveEndState() const {
  return TEndState{FComment, FZip64Locator, FZip64EndRec, FEndRec, FHasZip64End, FDirStart};
}

void TZADirManager::RestoreEndState(const TEndState& state) {
  FComment = state.Comment;
  FZip64Locator = state.Zip64Locator;
  FZip64EndRec = state.Zip64EndRec;
  FEndRec = state.EndRec;
  FHasZip64End = state.HasZip64End;
  FDirStart = state.DirStart;
}

}  // namespace engine
