#include "engine/parallel/chunk_reader.h"

#include <algorithm>
#include <utility>

#include "platform/read_full.h"
#include "platform/streams.h"

namespace engine::parallel {

TChunkReader::TChunkReader(platform::TStream& source, int64_t size, int64_t chunkSize,
                           bool digest, int32_t depth, std::shared_ptr<TPageBlock>* spare)
    : FSpare(spare) {
  const auto bufferSize = static_cast<size_t>(std::max<int64_t>(1, std::min(size, chunkSize)));
  const auto count = static_cast<size_t>(std::max(depth, 2));
  if (spare && *spare && (*spare)->Size() >= bufferSize * count) FBlock = std::move(*spare);
  if (!FBlock) FBlock = std::make_shared<TPageBlock>(bufferSize * count);
  for (size_t i = 0; i < count; ++i) FFree.push_back(FBlock->Data() + i * bufferSize);
  if (digest) FHasher.emplace();
  FWork = FPool.Submit([this, &source, size, chunkSize] { Read(source, size, chunkSize); });
}

TChunkReader::~TChunkReader() {
  End();
  if (FSpare) *FSpare = std::move(FBlock);
}

void TChunkReader::Read(platform::TStream& source, int64_t size, int64_t chunkSize) {
  uint32_t crc = kCrc32Preset;
  int64_t done = 0;
  try {
    for (bool more = true; more;) {
      TChunk chunk;
      {
        std::unique_lock lock(FLock);
        FChanged.wait(lock, [&] { return FStop || !FFree.empty(); });
        if (FStop) break;
        chunk.Bytes = FFree.back();
        FFree.pop_back();
      }
      const int64_t want = std::min(size - done, chunkSize);
      chunk.Count = want > 0 ? platform::ReadFull(source, chunk.Bytes, want) : 0;
      crc = CalcCrc32(crc, chunk.Bytes, static_cast<int32_t>(chunk.Count));
      if (FHasher) FHasher->Update(chunk.Bytes, static_cast<size_t>(chunk.Count));
      chunk.CrcAfter = crc;
      done += chunk.Count;
      more = chunk.Count == want && done < size;
      std::lock_guard lock(FLock);
      FFilled.push_back(std::move(chunk));
      FChanged.notify_all();
    }
  } catch (...) {
    std::lock_guard lock(FLock);
    FError = std::current_exception();
  }
  std::lock_guard lock(FLock);
  FDone = true;
  FChanged.notify_all();
}

std::span<uint8_t> TChunkReader::Next() {
  std::unique_lock lock(FLock);
  if (FCurrent.Bytes) FFree.push_back(FCurrent.Bytes);
  FCurrent = {};
  FChanged.notify_all();
  FChanged.wait(lock, [&] { return !FFilled.empty() || FDone; });
  if (FFilled.empty()) {
    if (FError) std::rethrow_exception(std::exchange(FError, nullptr));
    return {};
  }
  FCurrent = std::move(FFilled.front());
  FFilled.pop_front();
  FCrcTaken = FCurrent.CrcAfter;
  return {FCurrent.Bytes, static_cast<size_t>(FCurrent.Count)};
}

void TChunkReader::End() {
  {
    std::lock_guard lock(FLock);
    FStop = true;
  }
  FChanged.notify_all();
  if (FWork.valid()) FWork.wait();
}

std::optional<TSha256Digest> TChunkReader::Sha256() {
  End();
  if (!FHasher) return std::nullopt;
  return FHasher->Final();
}

}  // namespace engine::parallel
