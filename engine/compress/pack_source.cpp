#include "engine/compress/pack_source.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/compress/deflate_stream.h"
#include "platform/read_full.h"
#include "platform/streams.h"

namespace engine {

TPackedSource PackSource(platform::TStream& source, platform::TStream& sink, uint8_t level,
                         bool deflate, int64_t chunkSize, bool digest,
                         const std::atomic<bool>& stop) {
  TPackedSource packed;
  source.SetPosition(0);
  const int64_t sourceSize = std::max<int64_t>(0, source.KnownSize());
  packed.SourceSize = sourceSize;
  int64_t itemSize = sourceSize;
  int64_t bytesRead = 0;
  // Every byte is read before it is used: no need to clear it first.
  const auto input = std::make_unique_for_overwrite<uint8_t[]>(
      static_cast<size_t>(std::max<int64_t>(1, std::min(sourceSize, chunkSize))));
  std::vector<uint8_t> output;
  std::unique_ptr<TDeflateStream> deflater;
  if (deflate && sourceSize > 0) deflater = std::make_unique<TDeflateStream>(level);
  std::optional<TSha256> hasher;
  if (digest) hasher.emplace();

  while (bytesRead < itemSize) {
    if (stop.load(std::memory_order_relaxed)) {
      packed.Stopped = true;
      break;
    }
    int64_t count = std::min(itemSize - bytesRead, chunkSize);
    const int64_t got = platform::ReadFull(source, input.get(), count);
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
    packed.Crc = CalcCrc32(packed.Crc, input.get(), static_cast<int32_t>(count));
    if (hasher) hasher->Update(input.get(), static_cast<size_t>(count));
    // A source that shrank to nothing is stored: no deflate data at all.
    if (deflater && itemSize > 0) {
      const size_t length = deflater->Deflate(input.get(), static_cast<size_t>(count), last, output);
      sink.WriteBuffer(output.data(), static_cast<int64_t>(length));
    } else {
      sink.WriteBuffer(input.get(), count);
    }
    bytesRead += count;
    packed.Chunks.push_back({bytesRead, sink.Position()});
  }
  packed.ItemSize = itemSize;
  packed.SizeAfter = source.Size();
  if (!packed.ReadFailed && !packed.Stopped && packed.SizeAfter != sourceSize)
    packed.Changed = true;
  if (hasher && !packed.ReadFailed && !packed.Stopped) packed.Sha256 = hasher->Final();
  return packed;
}

}  // namespace engine
