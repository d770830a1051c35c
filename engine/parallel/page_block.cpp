#include "engine/parallel/page_block.h"

#include <new>

#include "platform/large_pages.h"

namespace engine::parallel {

namespace {

// Large pages only pay for blocks of several of them; smaller ones stay ordinary.
constexpr size_t kLargeEnough = 2 * platform::kLargePageAlign;

size_t AlignOf(size_t size) {
  return size >= kLargeEnough ? platform::kLargePageAlign : alignof(std::max_align_t);
}

}  // namespace

void TPageBlock::TFree::operator()(uint8_t* bytes) const noexcept {
  ::operator delete[](bytes, std::align_val_t{Align});
}

TPageBlock::TPageBlock(size_t size)
    : size_(size == 0 ? 1 : size),
      bytes_(static_cast<uint8_t*>(::operator new[](size_, std::align_val_t{AlignOf(size_)})),
             TFree{AlignOf(size_)}) {
  if (AlignOf(size_) == platform::kLargePageAlign) platform::AdviseLargePages(bytes_.get(), size_);
}

}  // namespace engine::parallel
