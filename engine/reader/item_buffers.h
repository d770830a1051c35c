// The two buffers the item reader works with: one input chunk of archive data and one inflate
// output buffer. They are made on first use, uninitialised (every byte is written before it is
// read), and kept for the next item, so reading thousands of small items costs no fresh pages
// each; memory stays at these two buffers whatever the items' sizes. Owned by one component;
// not thread-safe.
#pragma once

#include <cstdint>
#include <memory>

namespace engine {

constexpr int64_t kReadChunkSize = 1 << 20;      // archive data read per step
constexpr int64_t kInflateOutputSize = 1 << 20;  // inflate output buffer

class TItemBuffers {
 public:
  // kReadChunkSize + 2 bytes (room for a zlib header put in front of raw deflate data).
  uint8_t* Input() {
    if (!input_) input_ = std::make_unique_for_overwrite<uint8_t[]>(kReadChunkSize + 2);
    return input_.get();
  }
  // kInflateOutputSize bytes.
  uint8_t* Output() {
    if (!output_) output_ = std::make_unique_for_overwrite<uint8_t[]>(kInflateOutputSize);
    return output_.get();
  }
  void Release() noexcept {
    input_.reset();
    output_.reset();
  }

 private:
  std::unique_ptr<uint8_t[]> input_;
  std::unique_ptr<uint8_t[]> output_;
};

}  // namespace engine
