// Rebuilding the catalogue of a damaged archive from its local headers.
//
// The scan walks from entry to entry: where an entry's data extent is known (sizes in its
// local header or Zip64 local block, or a data descriptor that matches the data before it),
// the search for the next header starts behind that data, so headers inside a stored entry
// (a nested archive, a .docx, an older backup) never become entries of their own. Data
// that runs past the end of the file marks the entry as cut short; the scan stops there.
#include <algorithm>

#include "engine/component/base_archiver.h"
#include "engine/directory/dir_io.h"
#include "engine/directory/dir_manager.h"
#include "engine/directory/item_fields.h"
#include "engine/errors/za_exception.h"
#include "engine/paths/stored_names.h"
#include "platform/streams.h"

namespace engine {

namespace {

std::string_view AsText(const std::vector<uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Methods a real local header may name; anything else is a signature inside other data.
bool KnownMethod(uint16_t method) {
  return method <= 20 || (method >= 93 && method <= 99);
}

// Headers that other data merely resembles (code in a stub, say) fail these: a method and
// version that exist, and a name without control characters.
bool Plausible(const TLocalFileHeader& local, const std::vector<uint8_t>& name) {
  return KnownMethod(local.Method) && (local.VersionNeeded & 0xFF) <= 63 &&
         std::none_of(name.begin(), name.end(), [](uint8_t c) { return c < 0x20; });
}

TDirItem ItemFromLocal(const TLocalFileHeader& local, uint64_t p) {
  TDirItem item;
  TCentralFileHeader& h = item.Header;
  h.VersionNeeded = local.VersionNeeded;
  h.VersionMadeBy = local.VersionNeeded;
  h.Flags = local.Flags;
  h.Method = local.Method;
  h.Time = local.Time;
  h.Date = local.Date;
  h.Crc32 = local.Crc32;
  h.CompressedSize = local.CompressedSize;
  h.UncompressedSize = local.UncompressedSize;
  h.NameLength = local.NameLength;
  h.ExtraLength = local.ExtraLength;
  h.ExternalAttr = 0x20;
  if (p >= kMarker32) {
    h.LocalHeaderOffset = kMarker32;
    item.Zip64HeaderPos = p;
  } else {
    h.LocalHeaderOffset = static_cast<uint32_t>(p);
  }
  ApplyCipherAndMethod(item);
  return item;
}

// Sets the item's sizes to values that can be held in the central form.
void SetSizes(TDirItem& item, uint32_t crc, uint64_t packed, uint64_t unpacked) {
  TCentralFileHeader& h = item.Header;
  h.Crc32 = crc;
  if (packed >= kMarker32 || unpacked >= kMarker32) {
    h.CompressedSize = h.UncompressedSize = kMarker32;
    item.Zip64PackedSize = packed;
    item.Zip64Size = unpacked;
    item.HasZip64 = true;
  } else {
    h.CompressedSize = static_cast<uint32_t>(packed);
    h.UncompressedSize = static_cast<uint32_t>(unpacked);
  }
}

// Records that may follow an entry's data.
constexpr uint32_t kFollowers[] = {kLocalHeaderSig, kCentralHeaderSig, kDataDescriptorSig,
                                   kZip64EndSig,    kEndRecordSig,     kArchiveExtraDataSig};

struct TDescriptorHit {
  uint32_t Crc = 0;
  uint64_t Packed = 0;
  uint64_t Unpacked = 0;
  uint64_t End = 0;  // first byte after the descriptor
};

// A descriptor at pos (from its signature when signed_) whose compressed size is exactly the
// data between dataStart and it. Both widths fit some bytes (the low half of an 8-byte size
// reads as a 4-byte one), so an entry with a Zip64 block tries the 8-byte form first.
std::optional<TDescriptorHit> DescriptorAt(platform::TStream& stream, uint64_t dataStart,
                                           uint64_t pos, bool signed_, bool zip64First) {
  // A signature-less descriptor is read as if the 4 bytes before it were its signature.
  const uint64_t at = signed_ ? pos : pos - 4;
  const uint64_t packed = pos - dataStart;
  const auto bytes = dir_io::ReadUpTo(stream, at, kZip64DataDescriptorSize);
  auto narrow = [&]() -> std::optional<TDescriptorHit> {
    ByteReader r(bytes);
    const auto d = TDataDescriptor::DecodeFrom(r);
    if (!d || d->CompressedSize != packed) return std::nullopt;
    return TDescriptorHit{d->Crc32, d->CompressedSize, d->UncompressedSize,
                          at + kDataDescriptorSize};
  };
  auto wide = [&]() -> std::optional<TDescriptorHit> {
    ByteReader r(bytes);
    const auto d = TZip64DataDescriptor::DecodeFrom(r);
    if (!d || d->CompressedSize != packed) return std::nullopt;
    return TDescriptorHit{d->Crc32, d->CompressedSize, d->UncompressedSize,
                          at + kZip64DataDescriptorSize};
  };
  if (zip64First) {
    if (auto hit = wide()) return hit;
    return narrow();
  }
  if (auto hit = narrow()) return hit;
  return wide();
}

// The data descriptor that closes the data starting at dataStart: the first one with a
// signature that matches the data before it; failing that, a signature-less one that ends
// right where the next header begins.
std::optional<TDescriptorHit> FindDescriptor(platform::TStream& stream, uint64_t dataStart,
                                             bool zip64First) {
  std::optional<TDescriptorHit> found;
  dir_io::VisitSignatures(stream, dataStart, kDataDescriptorSig, [&](uint64_t at) {
    found = DescriptorAt(stream, dataStart, at, true, zip64First);
    return found.has_value();
  });
  if (found) return found;
  for (uint32_t next : {kLocalHeaderSig, kCentralHeaderSig}) {
    dir_io::VisitSignatures(stream, dataStart, next, [&](uint64_t at) {
      for (uint64_t width : {uint64_t{12}, uint64_t{20}}) {
        if (at < dataStart + width) continue;
        found = DescriptorAt(stream, dataStart, at - width, false, zip64First);
        if (found && found->End == at) return true;
      }
      found.reset();
      return false;
    });
    if (found) return found;
  }
  return std::nullopt;
}

}  // namespace

void TZADirManager::RebuildFromLocalHeaders() {
  FEntries.ClearItems();
  FRebuilt = true;
  FCutEntries.clear();
  if (FArchiver.SpanningMode() != TZASpanningMode::smNone) throw EZAException(44, &FArchiver);

  platform::TStream& stream = *FArcStream;
  const auto size = static_cast<uint64_t>(stream.Size());
  const bool oem = FArchiver.Options.OEMFileNames;

  auto hit = dir_io::FindSignature(stream, 0, kLocalHeaderSig, kLocalHeaderSize);
  if (!hit) throw EZAException(35, &FArchiver);

  while (hit) {
    const uint64_t p = *hit;
    const auto fixed = dir_io::ReadAt(stream, p, kLocalHeaderSize);
    ByteReader r(fixed);
    const auto local = TLocalFileHeader::DecodeFrom(r);
    // Name and extra field are taken as far as the file holds them.
    const uint64_t afterHeader = p + kLocalHeaderSize;
    const auto name =
        local ? dir_io::ReadUpTo(stream, afterHeader, local->NameLength) : std::vector<uint8_t>{};
    if (!local || !Plausible(*local, name)) {
      hit = dir_io::FindSignature(stream, p + 4, kLocalHeaderSig, kLocalHeaderSize);
      continue;
    }
    if ((local->Flags & kFlagMaskedHeader) != 0) FailEncryptedDirectory();

    TDirItem item = ItemFromLocal(*local, p);
    const uint64_t extraPos = afterHeader + local->NameLength;
    const auto extra = dir_io::ReadUpTo(stream, extraPos, local->ExtraLength);
    ApplyExtraField(item, extra, false);
    if (p >= kMarker32) item.HasZip64 = true;
    ApplyHeaderName(item, AsText(name), oem);
    // Only a name says folder: an empty file has the same zero sizes.
    if (!item.StoredName.empty() && item.StoredName.back() == u'/') item.Header.ExternalAttr = 0x10;

    const uint64_t dataStart = extraPos + local->ExtraLength;
    bool cut = dataStart > size;
    std::optional<uint64_t> next;  // where the next header must begin, when known
    if (!cut && (local->Flags & kFlagDataDescriptor) == 0) {
      const uint64_t packed = item.PackedSize();
      cut = packed > size - dataStart;
      next = dataStart + packed;
    } else if (!cut) {
      if (const auto d = FindDescriptor(stream, dataStart, item.HasZip64)) {
        SetSizes(item, d->Crc, d->Packed, d->Unpacked);
        next = d->End;
      } else {
        // No descriptor closes the data: it is cut short, or at least cannot be told apart
        // from what follows. Its recorded extent runs one byte past the end, so every read
        // of it fails as cut short rather than passing as an empty file.
        cut = true;
        SetSizes(item, item.Header.Crc32, size - dataStart + 1, item.UnpackedSize());
      }
    }

    const int32_t n = FEntries.CountItems();
    const std::u16string stored = item.StoredName;
    FEntries.SetCount(n + 1);
    FEntries.StoreItem(n, std::move(item));
    if (cut) {
      FCutEntries.push_back(stored);
      // Data known to run past the end holds whatever follows: a header there is not an entry.
      if (next || dataStart > size) break;
      hit = dir_io::FindSignature(stream, dataStart, kLocalHeaderSig, kLocalHeaderSize);
      continue;
    }
    // A known extent is trusted only where a record (or the end of the file) follows it;
    // otherwise the header's sizes are damaged and the search goes on right after it.
    const auto at = static_cast<int64_t>(*next);
    if (size - *next >= kLocalHeaderSize && SignatureAt(at, kLocalHeaderSig)) {
      hit = *next;  // the usual case, without a search
      continue;
    }
    const bool recordFollows =
        *next == size || std::any_of(std::begin(kFollowers), std::end(kFollowers),
                                     [&](uint32_t sig) { return SignatureAt(at, sig); });
    hit = dir_io::FindSignature(stream, recordFollows ? *next : p + 4, kLocalHeaderSig,
                                kLocalHeaderSize);
  }
  FDirStart = size;
}

}  // namespace engine
