// Rebuilding the catalogue of a damaged archive by scanning for local headers.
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

// Longest extra field a plausible local header may declare.
constexpr uint16_t kMaxRebuildExtra = 260;

std::string_view AsText(const std::vector<uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

void TZADirManager::RebuildFromLocalHeaders() {
  FEntries.ClearItems();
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
    const bool plausible = local &&
                           (local->CompressedSize == kMarker32 || local->CompressedSize < size) &&
                           local->ExtraLength <= kMaxRebuildExtra;
    if (plausible) {
      TDirItem item;
      TCentralFileHeader& h = item.Header;
      h.VersionNeeded = local->VersionNeeded;
      h.VersionMadeBy = local->VersionNeeded;
      h.Flags = local->Flags;
      h.Method = local->Method;
      h.Time = local->Time;
      h.Date = local->Date;
      h.Crc32 = local->Crc32;
      h.CompressedSize = local->CompressedSize;
      h.UncompressedSize = local->UncompressedSize;
      h.NameLength = local->NameLength;
      h.ExtraLength = local->ExtraLength;
      if (p >= kMarker32) {
        h.LocalHeaderOffset = kMarker32;
        item.Zip64HeaderPos = p;
      } else {
        h.LocalHeaderOffset = static_cast<uint32_t>(p);
      }
      ApplyCipherAndMethod(item);

      // Name and extra field are taken only as far as the file holds them.
      const uint64_t afterHeader = p + kLocalHeaderSize;
      const uint64_t left = size - afterHeader;
      std::vector<uint8_t> name;
      if (left >= local->NameLength) name = dir_io::ReadAt(stream, afterHeader, local->NameLength);
      const uint64_t extraPos = afterHeader + local->NameLength;
      const auto extra = dir_io::ReadUpTo(stream, extraPos, local->ExtraLength);
      ApplyExtraField(item, extra, false);
      if (p >= kMarker32) item.HasZip64 = true;
      ApplyHeaderName(item, AsText(name), oem);
      // Only a name ending in a slash makes a folder: an empty file stays a file.
      const bool folder = !item.StoredName.empty() && item.StoredName.back() == u'/';
      h.ExternalAttr = folder ? 0x10 : 0x20;

      if ((local->Flags & kFlagDataDescriptor) != 0) {
        const auto at = dir_io::FindSignature(stream, p, kDataDescriptorSig, kDataDescriptorSize);
        if (at) {
          const auto bytes = dir_io::ReadAt(stream, *at, kDataDescriptorSize);
          ByteReader dr(bytes);
          if (const auto dd = TDataDescriptor::DecodeFrom(dr)) {
            h.Crc32 = dd->Crc32;
            h.CompressedSize = dd->CompressedSize;
            h.UncompressedSize = dd->UncompressedSize;
          }
        }
      }

      const int32_t n = FEntries.CountItems();
      FEntries.SetCount(n + 1);
      FEntries.StoreItem(n, std::move(item));
    }
    hit = dir_io::FindSignature(stream, p + 4, kLocalHeaderSig, kLocalHeaderSize);
  }
  FDirStart = size;
}

}  // namespace engine
