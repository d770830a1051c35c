// Creating a directory manager (with the SFX stub of a new archive) and finding the end
// record.
#include "engine/directory/dir_manager.h"

#include <algorithm>

#include "engine/component/base_archiver.h"
#include "engine/directory/dir_io.h"
#include "engine/errors/za_exception.h"
#include "platform/streams.h"

namespace engine {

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

  for (size_t off = window - 4 + 1; off-- > 0;) {
    if (bytes[off] != 0x50 || bytes[off + 1] != 0x4B || bytes[off + 2] != 0x05 ||
        bytes[off + 3] != 0x06)
      continue;
    const size_t left = window - off;
    if (left < kEndRecordSize) continue;
    ByteReader r(std::span<const uint8_t>(bytes).subspan(off, kEndRecordSize));
    auto record = TEndRecord::DecodeFrom(r);
    // A comment length that does not account for exactly the bytes after the record marks
    // a false candidate (for example the signature inside a comment).
    if (!record || record->CommentLength != left - kEndRecordSize) continue;
    target = *record;
    FComment.assign(bytes.begin() + static_cast<std::ptrdiff_t>(off + kEndRecordSize), bytes.end());
    return static_cast<int64_t>(base + off);
  }
  return std::nullopt;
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
