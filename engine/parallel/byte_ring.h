// TByteRing: one block of memory lent out in regions, for data read ahead of a writer that
// takes it in the order the regions were reserved. Regions come from a circle, so the block
// is allocated once and its pages are faulted in once, not again for every file.
//
// A region goes back when its TRingRegion is destroyed, in any order; its room is reused once
// every region reserved before it went back too.
// Threading: any thread; a region's bytes belong to whoever holds it.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/parallel/page_block.h"

namespace engine::parallel {

class TByteRing;

// A reserved region, given back on destruction.
class TRingRegion {
 public:
  TRingRegion() = default;
  TRingRegion(std::shared_ptr<TByteRing> ring, int64_t offset, int64_t size)
      : ring_(std::move(ring)), offset_(offset), size_(size) {}
  ~TRingRegion() { Reset(); }
  TRingRegion(TRingRegion&& other) noexcept { *this = std::move(other); }
  TRingRegion& operator=(TRingRegion&& other) noexcept;

  explicit operator bool() const { return ring_ != nullptr; }
  uint8_t* Data() const;
  int64_t Size() const { return size_; }
  void Reset() noexcept;

 private:
  std::shared_ptr<TByteRing> ring_;
  int64_t offset_ = 0;
  int64_t size_ = 0;
};

class TByteRing : public std::enable_shared_from_this<TByteRing> {
 public:
  explicit TByteRing(int64_t capacity) : capacity_(capacity) {}
  TByteRing(const TByteRing&) = delete;
  TByteRing& operator=(const TByteRing&) = delete;

  // A region of size bytes in one piece, or none while the room it needs is still lent out.
  std::optional<TRingRegion> Reserve(int64_t size);
  int64_t Capacity() const { return capacity_; }

 private:
  friend class TRingRegion;
  struct TLent {
    int64_t Offset = 0;
    int64_t End = 0;  // Offset + size, rounded up
    bool Back = false;
  };
  void GiveBack(int64_t offset) noexcept;

  const int64_t capacity_;
  std::mutex lock_;
  std::unique_ptr<TPageBlock> bytes_;  // allocated at the first reservation
  std::deque<TLent> lent_;            // in the order reserved
};

}  // namespace engine::parallel
