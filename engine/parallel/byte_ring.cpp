#include "engine/parallel/byte_ring.h"

#include <algorithm>
#include <utility>

namespace engine::parallel {

TRingRegion& TRingRegion::operator=(TRingRegion&& other) noexcept {
  if (this != &other) {
    Reset();
    ring_ = std::move(other.ring_);
    offset_ = other.offset_;
    size_ = other.size_;
    other.size_ = 0;
  }
  return *this;
}

uint8_t* TRingRegion::Data() const { return ring_ ? ring_->bytes_->Data() + offset_ : nullptr; }

void TRingRegion::Reset() noexcept {
  if (ring_) ring_->GiveBack(offset_);
  ring_.reset();
  size_ = 0;
}

std::optional<TRingRegion> TByteRing::Reserve(int64_t size) {
  // Regions start on cache lines: two workers never write into one line.
  const int64_t need = (std::max<int64_t>(size, 1) + 63) & ~int64_t{63};
  std::lock_guard guard(lock_);
  if (need > capacity_) return std::nullopt;
  if (!bytes_) bytes_ = std::make_unique<TPageBlock>(static_cast<size_t>(capacity_));
  int64_t at = -1;
  if (lent_.empty()) {
    at = 0;
  } else {
    const int64_t head = lent_.back().End;
    const int64_t tail = lent_.front().Offset;
    if (lent_.back().Offset >= tail) {
      // Not wrapped: free after the newest region and before the oldest.
      if (capacity_ - head >= need) {
        at = head;
      } else if (tail >= need) {
        at = 0;
      }
    } else if (tail - head >= need) {
      at = head;
    }
  }
  if (at < 0) return std::nullopt;
  lent_.push_back({at, at + need, false});
  return TRingRegion(shared_from_this(), at, size);
}

void TByteRing::GiveBack(int64_t offset) noexcept {
  std::lock_guard guard(lock_);
  const auto lent = std::ranges::find_if(lent_, [&](const TLent& l) { return l.Offset == offset && !l.Back; });
  if (lent != lent_.end()) lent->Back = true;
  while (!lent_.empty() && lent_.front().Back) lent_.pop_front();
}

}  // namespace engine::parallel
