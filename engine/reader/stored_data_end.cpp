#include "engine/reader/stored_data_end.h"

#include <algorithm>
#include <span>
#include <vector>

#include "engine/compress/crc32.h"
#include "engine/records/byte_io.h"
#include "engine/records/zip_records.h"

namespace engine {

namespace {

constexpr int64_t kWindow = 1 << 20;
// The longest descriptor (signature, CRC-32, two 64-bit sizes) and the next signature.
constexpr int64_t kLookahead = 24 + 4;

// One way a descriptor can be written: with or without its signature, 32- or 64-bit sizes.
struct TLayout {
  bool signature;
  bool wide;
  int64_t Size() const { return (signature ? 4 : 0) + 4 + (wide ? 16 : 8); }
};
constexpr TLayout kLayouts[] = {{true, false}, {false, false}, {true, true}, {false, true}};

// The descriptor at bytes under layout, when it records length as both sizes and crc.
bool DescriptorFits(std::span<const uint8_t> bytes, const TLayout& layout, uint64_t length,
                    uint32_t crc) {
  ByteReader r(bytes);
  if (layout.signature && r.U32() != kDataDescriptorSig) return false;
  const uint32_t recordedCrc = r.U32();
  const uint64_t packed = layout.wide ? r.U64() : r.U32();
  const uint64_t unpacked = layout.wide ? r.U64() : r.U32();
  return r.ok() && packed == length && unpacked == length && recordedCrc == crc;
}

// What follows a descriptor: the next entry's local header, the central directory, or the
// end of the space the entry may use.
bool FollowedByARecord(std::span<const uint8_t> rest, bool atLimit) {
  if (atLimit) return true;
  ByteReader r(rest);
  const uint32_t sig = r.U32();
  return r.ok() && (sig == kLocalHeaderSig || sig == kCentralHeaderSig);
}

}  // namespace

std::optional<TStoredDataEnd> FindStoredDataEnd(platform::TStream& archive, int64_t dataStart,
                                                int64_t limit) {
  if (limit <= dataStart) return std::nullopt;
  std::vector<uint8_t> buf;
  int64_t bufStart = dataStart;  // archive position of buf[0]
  int64_t readTo = dataStart;    // archive position after the last byte read
  uint32_t crc = kCrc32Preset;

  for (int64_t p = dataStart; p < limit; ++p) {
    // Keep p's lookahead in the buffer.
    if (p + kLookahead > readTo && readTo < limit) {
      buf.erase(buf.begin(), buf.begin() + (p - bufStart));
      bufStart = p;
      const int64_t want = std::min(kWindow, limit - readTo);
      const size_t old = buf.size();
      buf.resize(old + static_cast<size_t>(want));
      archive.SetPosition(readTo);
      const int64_t got = archive.Read(buf.data() + old, want);
      buf.resize(old + static_cast<size_t>(std::max<int64_t>(got, 0)));
      readTo += std::max<int64_t>(got, 0);
      if (got <= 0) return std::nullopt;
    }
    const size_t at = static_cast<size_t>(p - bufStart);
    const std::span<const uint8_t> here(buf.data() + at, buf.size() - at);
    const uint64_t length = static_cast<uint64_t>(p - dataStart);
    for (const TLayout& layout : kLayouts) {
      if (static_cast<int64_t>(here.size()) < layout.Size()) continue;
      if (!DescriptorFits(here, layout, length, ~crc)) continue;
      const bool atLimit = p + layout.Size() == limit;
      if (FollowedByARecord(here.subspan(static_cast<size_t>(layout.Size())), atLimit)) {
        return TStoredDataEnd{length, ~crc};
      }
    }
    crc = CalcCrc32(crc, here.data(), 1);
  }
  return std::nullopt;
}

}  // namespace engine
