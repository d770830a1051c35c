// TPageBlock: one block of memory for buffers that live across many files (read-ahead rings
// and chunks), aligned and advised for large pages, so its pages are faulted in a few times
// per run and not again for every file. Its bytes are not cleared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace engine::parallel {

class TPageBlock {
 public:
  explicit TPageBlock(size_t size);
  TPageBlock(const TPageBlock&) = delete;
  TPageBlock& operator=(const TPageBlock&) = delete;

  uint8_t* Data() const { return bytes_.get(); }
  size_t Size() const { return size_; }

 private:
  struct TFree {
    size_t Align = 0;
    void operator()(uint8_t* bytes) const noexcept;
  };
  size_t size_;
  std::unique_ptr<uint8_t, TFree> bytes_;
};

}  // namespace engine::parallel
