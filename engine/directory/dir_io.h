// Bounds-checked reads of the directory manager: positioned reads that fail cleanly rather
// than reading past the end, and the chunked signature search used by the rebuild and the
// prefix detection. Internal to engine/directory; no state.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace platform {
class TStream;
}

namespace engine::dir_io {

// count bytes at pos; raises platform::EReadError ("Stream read error") when the stream
// does not hold them all.
std::vector<uint8_t> ReadAt(platform::TStream& stream, uint64_t pos, uint64_t count);

// Up to count bytes at pos: fewer (possibly none) near the end of the stream.
std::vector<uint8_t> ReadUpTo(platform::TStream& stream, uint64_t pos, uint64_t count);

// First position at or after from where the 4 bytes of signature occur, scanning chunkSize
// bytes at a time with 4 bytes of overlap. A hit followed by fewer than minAfter bytes
// (counting from the hit) counts as none.
std::optional<uint64_t> FindSignature(platform::TStream& stream, uint64_t from, uint32_t signature,
                                      uint64_t minAfter, uint64_t chunkSize = 65535);

// Calls visit with every position at or after from where the 4 bytes of signature occur, in
// order, until it returns true; that position, or nullopt when it never does. Reads the
// stream once, chunkSize bytes at a time, however many positions there are.
std::optional<uint64_t> VisitSignatures(platform::TStream& stream, uint64_t from,
                                        uint32_t signature,
                                        const std::function<bool(uint64_t)>& visit,
                                        uint64_t chunkSize = 65535);

}  // namespace engine::dir_io
