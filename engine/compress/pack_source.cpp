#include "engine/compress/pack_source.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/compress/deflate_stream.h"
#include "platform/read_full.h"
#include "platform/streams.h"

namespace engine {

namespace {

// The chunk loop both forms share. place(count) gives where the next count bytes are read
// to; emit(bytes, count, last) passes them on and returns where the packed bytes now end.
template <typename Place, typename Emit>
void PackChunks(platform::TStream& source, TPackedSource& packed, int64_t chunkSize,
                bool digest, const std::atomic<bool>& stop, Place&& place, Emit&& emit) {
  int64_t itemSize = packed.SourceSize;
  int64_t bytesRead = 0;
  std::optional<TSha256> hasher;
  if (digest) hasher.emplace();

  while (bytesRead < itemSize) {
    if (stop.load(std::memory_order_relaxed)) {
      packed.Stopped = true;
      break;
    }
    int64_t count = std::min(itemSize - bytesRead, chunkSize);
    uint8_t* const input = place(count);
    const int64_t got = platform::ReadFull(source, input, count);
    if (got < count) {
      // Still longer than what arrived: the read failed. Otherwise the source shrank.
      if (source.Size() > bytesRead + got) {
        packed.ReadFailed = true;
        break;
      }
      packed.Changed = true;
      count = got;
      itemSize = bytesRead + got;
    }
    const bool last = bytesRead + count == itemSize;
    packed.Crc = CalcCrc32(packed.Crc, input, static_cast<int32_t>(count));
    if (hasher) hasher->Update(input, static_cast<size_t>(count));
    const int64_t outputEnd = emit(input, count, last, itemSize);
    bytesRead += count;
    packed.Chunks.push_back({bytesRead, outputEnd});
  }
  packed.ItemSize = itemSize;
  packed.SizeAfter = source.Size();
  if (!packed.ReadFailed && !packed.Stopped && packed.SizeAfter != packed.SourceSize)
    packed.Changed = true;
  if (hasher && !packed.ReadFailed && !packed.Stopped) packed.Sha256 = hasher->Final();
}

}  // namespace

TPackedSource PackSource(platform::TStream& source, platform::TStream& sink, uint8_t level,
                         bool deflate, int64_t chunkSize, bool digest,
                         const std::atomic<bool>& stop) {
  TPackedSource packed;
  source.SetPosition(0);
  const int64_t sourceSize = std::max<int64_t>(0, source.KnownSize());
  packed.SourceSize = sourceSize;
  // Every byte is read before it is used: no need to clear it first.
  const auto input = std::make_unique_for_overwrite<uint8_t[]>(
      static_cast<size_t>(std::max<int64_t>(1, std::min(sourceSize, chunkSize))));
  std::vector<uint8_t> output;
  std::unique_ptr<TDeflateStream> deflater;
  if (deflate && sourceSize > 0) deflater = std::make_unique<TDeflateStream>(level);
  PackChunks(
      source, packed, chunkSize, digest, stop, [&](int64_t) { return input.get(); },
      [&](const uint8_t* bytes, int64_t count, bool last, int64_t itemSize) {
        // A source that shrank to nothing is stored: no deflate data at all.
        if (deflater && itemSize > 0) {
          const size_t length =
              deflater->Deflate(bytes, static_cast<size_t>(count), last, output);
          sink.WriteBuffer(output.data(), static_cast<int64_t>(length));
        } else {
          sink.WriteBuffer(bytes, count);
        }
        return sink.Position();
      });
  return packed;
}

std::optional<TPackedSource> PackStoredInto(platform::TStream& source, std::span<uint8_t> into,
                                            int64_t chunkSize, bool digest,
                                            const std::atomic<bool>& stop) {
  TPackedSource packed;
  source.SetPosition(0);
  packed.SourceSize = std::max<int64_t>(0, source.KnownSize());
  if (packed.SourceSize > static_cast<int64_t>(into.size())) return std::nullopt;
  int64_t end = 0;
  PackChunks(
      source, packed, chunkSize, digest, stop, [&](int64_t) { return into.data() + end; },
      [&](const uint8_t*, int64_t count, bool, int64_t) { return end += count; });
  return packed;
}

}  // namespace engine
