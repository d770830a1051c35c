// PackSource: a source's data read in chunks, checksummed and, for deflate, compressed into a
// sink, chunk for chunk as an entry's data loop would write it; the entry itself is written
// later from the sink. A worker thread packs the next files while the archive's writer is
// still busy with earlier ones.
// Threading: any thread; the source, the sink and the result belong to the caller.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/compress/crc32.h"
#include "engine/crypto/sha256.h"

namespace platform {
class TStream;
}

namespace engine {

// Where one chunk of the source ends, and where its packed bytes end in the sink.
struct TPackedChunk {
  int64_t InputEnd = 0;
  int64_t OutputEnd = 0;
};

struct TPackedSource {
  int64_t SourceSize = 0;       // the source's size when reading began
  int64_t ItemSize = 0;         // bytes the entry holds: SourceSize, less when it shrank
  int64_t SizeAfter = 0;        // the source's size when reading ended (or failed)
  bool Changed = false;         // the source grew or shrank while it was read
  bool ReadFailed = false;      // a read failed while the source still reached further
  bool Stopped = false;         // stop was set before the end
  uint32_t Crc = kCrc32Preset;  // the CRC-32 register over the bytes read, not complemented
  std::vector<TPackedChunk> Chunks;  // one per chunk read, in order
  std::optional<TSha256Digest> Sha256;  // of the bytes read, when asked for and read whole
};

// Reads source from its start in chunks of chunkSize bytes up to the size it has now, and
// writes each chunk to sink: deflated at level (a sync flush after every chunk but the last)
// when deflate is set, else as read. A source that shrinks is taken as far as it reaches.
// With digest, the SHA-256 of the bytes read comes along. Raises ECompressionError when zlib
// fails and the sink's write errors.
TPackedSource PackSource(platform::TStream& source, platform::TStream& sink, uint8_t level,
                         bool deflate, int64_t chunkSize, bool digest,
                         const std::atomic<bool>& stop);

// The same for data stored as it is, read straight into into (no copy, nothing allocated),
// chunk for chunk as PackSource would; the packed bytes are into's first ItemSize bytes.
// None, with nothing read, when the source is now larger than into.
std::optional<TPackedSource> PackStoredInto(platform::TStream& source, std::span<uint8_t> into,
                                            int64_t chunkSize, bool digest,
                                            const std::atomic<bool>& stop);

}  // namespace engine
