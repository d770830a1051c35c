// TEntryPacker: packs the source files of a commit's next entries on worker threads while
// the commit writes the earlier ones on its own thread. The commit stays sequential: it asks
// for each entry's packed data in its own order (Take), waits when a worker is not done yet,
// and writes the entry, raising every event itself, so events, prompts and the archive's
// bytes are the same as with one thread.
//
// Memory stays bounded whatever the files: at most WindowBytes of source in packed buffers
// ahead of the writer (and WindowItems entries), files above HoldBytes are not held in
// memory: deflated ones are packed into a temporary file in SpillDir (at most one per
// worker ahead of the writer), stored ones are left to the writer, which reads them as
// before. Data stored as it is is read straight into one ring of memory reused from entry to
// entry (max(WindowBytes, 2 * HoldBytes) + HoldBytes), never copied or allocated per file.
// Threading: Take and the destructor on the owning thread only; the destructor stops the
// workers at their next chunk and waits for them.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/compress/pack_source.h"
#include "engine/parallel/byte_ring.h"
#include "engine/parallel/worker_pool.h"

namespace platform {
class TStream;
}

namespace engine::parallel {

// One source file, in the order the commit writes them.
struct TPackRequest {
  std::u16string Path;    // engine-form source path
  uint16_t OpenMode = 0;  // platform open mode, share bits included
  uint8_t Level = 0;      // deflate level (the item's mode)
  bool Deflate = false;   // deflate, else store as read
  int64_t ChunkSize = 0;  // bytes read and deflated at a time
  int64_t Size = 0;       // the size the search saw
  bool Digest = false;    // take the SHA-256 of the data too
};

// What a worker made of one request.
struct TPackedEntry {
  enum class TState { Packed, OpenFailed };
  TState State = TState::Packed;
  int OpenError = 0;  // OpenFailed: the system's errno, when it gave one
  TPackedSource Source;
  std::unique_ptr<platform::TStream> Data;  // the packed bytes, from position 0, unless in Region
  TRingRegion Region;                       // stored data read into the packer's ring
  std::u16string SpillPath;                 // Data's file when not in memory; deleted with it
  TPackedEntry() = default;
  ~TPackedEntry();
  TPackedEntry(const TPackedEntry&) = delete;
  TPackedEntry& operator=(const TPackedEntry&) = delete;

  // The packed bytes when they are in memory; nullptr when they are in a file (or none).
  const uint8_t* Held() const;
};

struct TPackLimits {
  // The writer holds one taken entry besides the window: peak about WindowBytes + HoldBytes.
  int64_t HoldBytes = 8 << 20;     // a larger source is not held in memory
  int64_t WindowBytes = 24 << 20;  // source bytes packed into memory ahead of the writer
  int32_t WindowItems = 1024;      // entries packed ahead of the writer
  std::u16string SpillDir;         // temporary files of large deflated sources; empty: system's
};

class TEntryPacker {
 public:
  // Starts packing requests on threads workers (>= 1).
  TEntryPacker(int32_t threads, std::vector<TPackRequest> requests, TPackLimits limits = {});
  ~TEntryPacker();
  TEntryPacker(const TEntryPacker&) = delete;
  TEntryPacker& operator=(const TEntryPacker&) = delete;

  // The packed data of the next request for path, once a worker has it; requests before it
  // that were never taken are dropped. nullptr when path is not a request ahead, or its
  // packing did not happen (not started yet for want of room: packing goes on after it) or
  // failed in a way the writer's own reading would report (the writer then reads the file
  // itself). Raises nothing.
  std::unique_ptr<TPackedEntry> Take(const std::u16string& path);

  // Where the writer keeps the buffers of its own read-ahead (of the large stored sources
  // left to it) from one file to the next, while the packer lives.
  std::shared_ptr<TPageBlock>& ChunkBlock() { return FChunkBlock; }

 private:
  struct TSlot {
    size_t Request = 0;
    bool Spilled = false;
    TRingRegion Region;  // where a stored source is read to; goes to its entry
    std::future<std::unique_ptr<TPackedEntry>> Result;
  };
  void Refill();
  bool HeldInMemory(const TPackRequest& request) const;
  std::unique_ptr<TPackedEntry> Pack(const TPackRequest& request, bool spill,
                                     std::span<uint8_t> ring) const;
  void Release(const TSlot& slot);

  std::vector<TPackRequest> FRequests;
  TPackLimits FLimits;
  size_t FNext = 0;  // the first request not yet handed to a worker
  std::deque<TSlot> FWindow;
  int64_t FWindowBytes = 0;
  int32_t FSpilledAhead = 0;
  int32_t FThreads = 1;
  std::shared_ptr<TByteRing> FRing;
  std::shared_ptr<TPageBlock> FChunkBlock;
  std::atomic<bool> FStop{false};
  TWorkerPool FPool;  // last: its destructor joins the workers before the rest goes
};

}  // namespace engine::parallel
