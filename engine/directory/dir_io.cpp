/*
 * Reads byte ranges after checking them against the stream's size, and scans for a four-byte
 * signature in overlapping chunks. The strict read checks its range and then hands over to the
 * lenient one, which also supplies the chunks of both searches. Reads move the stream's position
 * and do not restore it.
 */
#include "engine/directory/dir_io.h"

#include <algorithm>

#include "platform/exception.h"
#include "platform/streams.h"

namespace engine::dir_io {

std::vector<uint8_t> ReadUpTo(platform::TStream& stream, uint64_t pos, uint64_t count) {
  const auto size = static_cast<uint64_t>(stream.Size());
  if (pos >= size) return {};
  // Comparing with size - pos avoids the overflow pos + count could have: at position 90 of 100, a
  // count of 20 gives 10.
  const uint64_t n = std::min(count, size - pos);
  std::vector<uint8_t> bytes(static_cast<size_t>(n));
  stream.SetPosition(static_cast<int64_t>(pos));
  if (n > 0) stream.ReadBuffer(bytes.data(), static_cast<int64_t>(n));
  return bytes;
}

std::vector<uint8_t> ReadAt(platform::TStream& stream, uint64_t pos, uint64_t count) {
  const auto size = static_cast<uint64_t>(stream.Size());
  // Testing pos first keeps size - pos from wrapping; pos equal to size passes only with count 0.
  if (pos > size || count > size - pos) throw platform::EReadError(u"Stream read error");
  return ReadUpTo(stream, pos, count);
}

std::optional<uint64_t> FindSignature(platform::TStream& stream, uint64_t from, uint32_t signature,
                                      uint64_t minAfter, uint64_t chunkSize) {
  const auto size = static_cast<uint64_t>(stream.Size());
  // Least significant byte first: 0x04034B50 is sought as 50 4B 03 04.
  const uint8_t sig[4] = {static_cast<uint8_t>(signature), static_cast<uint8_t>(signature >> 8),
                          static_cast<uint8_t>(signature >> 16),
                          static_cast<uint8_t>(signature >> 24)};
  uint64_t pos = from;
  while (pos < size) {
    const auto chunk = ReadUpTo(stream, pos, chunkSize);
    const auto hit = std::search(chunk.begin(), chunk.end(), sig, sig + 4);
    if (hit != chunk.end()) {
      const uint64_t at = pos + static_cast<uint64_t>(hit - chunk.begin());
      // Any later hit has even fewer bytes after it, so the search ends here.
      if (size - at < minAfter) return std::nullopt;
      return at;
    }
    if (pos + chunk.size() >= size) break;
    // Overlap so a signature split across two chunks is still seen.
    const uint64_t next = pos + chunk.size() - 4;
    // A four-byte chunk would leave next equal to pos and loop forever.
    if (chunk.size() < 4 || next <= pos) break;
    pos = next;
  }
  return std::nullopt;
}

std::optional<uint64_t> VisitSignatures(platform::TStream& stream, uint64_t from,
                                        uint32_t signature,
                                        const std::function<bool(uint64_t)>& visit,
                                        uint64_t chunkSize) {
  const auto size = static_cast<uint64_t>(stream.Size());
  const uint8_t sig[4] = {static_cast<uint8_t>(signature), static_cast<uint8_t>(signature >> 8),
                          static_cast<uint8_t>(signature >> 16),
                          static_cast<uint8_t>(signature >> 24)};
  uint64_t pos = from;
  uint64_t next = from;  // first position not yet visited (chunks overlap)
  while (pos < size) {
    const auto chunk = ReadUpTo(stream, pos, chunkSize);
    for (auto it = std::search(chunk.begin(), chunk.end(), sig, sig + 4); it != chunk.end();
         it = std::search(it + 1, chunk.end(), sig, sig + 4)) {
      const uint64_t at = pos + static_cast<uint64_t>(it - chunk.begin());
      if (at < next) continue;
      next = at + 1;
      // visit may move the stream: the chunk is already in memory and the next read sets its own
      // position.
      if (visit(at)) return at;
    }
    if (pos + chunk.size() >= size || chunk.size() < 4) break;
    // Overlap so a signature split across two chunks is still seen.
    pos += chunk.size() - 3;
  }
  return std::nullopt;
}

}  // namespace engine::dir_io
