// TChunkReader: reads one source's chunks ahead on a worker thread, taking the CRC-32 (and the
// SHA-256 when asked) of each as it arrives, while the caller writes the earlier chunks. A
// large file stored as it is then costs the writer its writes only.
//
// The worker reads exactly as the writer's own loop would: chunks of chunkSize up to the size
// given, each with ReadFull, and stops after the first short chunk (the source shrank, or a
// read failed; the caller tells which from the source's size once the reader ended). At most
// depth chunks are held. The source belongs to the worker until End or the destructor.
// The chunk buffers come from one block; a caller reading many files lends the reader a
// block kept from the last one (spare), so its pages are not faulted in again for each file.
// Threading: Next, End and the destructor on one thread; the destructor stops the worker at
// its next chunk and waits for it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "engine/compress/crc32.h"
#include "engine/crypto/sha256.h"
#include "engine/parallel/page_block.h"
#include "engine/parallel/worker_pool.h"

namespace platform {
class TStream;
}

namespace engine::parallel {

class TChunkReader {
 public:
  // spare: a block to take the buffers from when it is large enough; the block used goes
  // back there at the end.
  TChunkReader(platform::TStream& source, int64_t size, int64_t chunkSize, bool digest,
               int32_t depth = 4, std::shared_ptr<TPageBlock>* spare = nullptr);
  ~TChunkReader();
  TChunkReader(const TChunkReader&) = delete;
  TChunkReader& operator=(const TChunkReader&) = delete;

  // The next chunk, waiting for it: its bytes are the caller's until the next call. Fewer
  // bytes than a whole chunk (none at all at the end) mean the worker stopped there. A failed
  // read is rethrown here, once.
  std::span<uint8_t> Next();
  // Stops the worker (a worker that read everything has ended already) and waits for it; the
  // source is the caller's again.
  void End();

  // The CRC-32 register (not complemented) of every byte handed out so far.
  uint32_t Crc() const { return FCrcTaken; }
  // After End, with digest: the SHA-256 of every byte read.
  std::optional<TSha256Digest> Sha256();

 private:
  struct TChunk {
    uint8_t* Bytes = nullptr;
    int64_t Count = 0;
    uint32_t CrcAfter = kCrc32Preset;  // the register once this chunk is counted
  };
  void Read(platform::TStream& source, int64_t size, int64_t chunkSize);

  std::mutex FLock;
  std::condition_variable FChanged;
  std::deque<TChunk> FFilled;                       // read, not yet handed out
  std::shared_ptr<TPageBlock> FBlock;               // every chunk buffer
  std::shared_ptr<TPageBlock>* FSpare = nullptr;    // where FBlock goes at the end
  std::vector<uint8_t*> FFree;                      // buffers to read into
  TChunk FCurrent;                                  // handed out by the last Next
  bool FDone = false;                               // the worker ended
  bool FStop = false;                               // the caller wants no more
  std::exception_ptr FError;
  uint32_t FCrcTaken = kCrc32Preset;
  std::optional<TSha256> FHasher;                   // worker's only until it ends
  std::future<void> FWork;
  TWorkerPool FPool{1};  // last: joined before the rest goes
};

}  // namespace engine::parallel
