// Where the data of a stored entry written with a data descriptor really ends, found from
// the data itself. Some writers leave the directory's sizes of such entries wrong (zero, or
// not matching the data); the descriptor behind the data still tells. Used only when the
// recorded sizes failed. Reads the archive stream; no state; one thread at a time.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/streams.h"

namespace engine {

struct TStoredDataEnd {
  uint64_t Length = 0;  // bytes of data before the descriptor
  uint32_t Crc32 = 0;   // the CRC-32 the descriptor records (that of those bytes)
};

// The first place p in [dataStart, limit) where a data descriptor starts that records
// p - dataStart as both sizes (32- or 64-bit, with or without its signature) and the CRC-32
// of the bytes from dataStart to p, and that is followed by a local or central header or by
// limit itself. nullopt when there is none: the data is then ambiguous.
std::optional<TStoredDataEnd> FindStoredDataEnd(platform::TStream& archive, int64_t dataStart,
                                                int64_t limit);

}  // namespace engine
