// The buffers the item reader works with: one input chunk of archive data, one inflate output
// buffer, and one output buffer a small deflated item is inflated into whole (with the
// decompressor that does it). They are made on first use as large as the item needs up to a
// cap, uninitialised (every byte is written before it is read), and kept for the next item,
// so reading thousands of small items costs no fresh pages each; memory stays at these
// buffers whatever the items' sizes. Owned by one component or one worker thread;
// not thread-safe.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "engine/reader/whole_inflate.h"

namespace engine {

constexpr int64_t kReadChunkSize = 1 << 20;      // most archive data read per step
constexpr int64_t kInflateOutputSize = 1 << 20;  // largest inflate output buffer
constexpr int64_t kSmallBufferSize = 1 << 16;    // what items smaller than that get

class TItemBuffers {
 public:
  // Room for InputSize() bytes: min(need, kReadChunkSize), at least kSmallBufferSize, plus 2
  // bytes (room for a zlib header put in front of raw deflate data).
  uint8_t* Input(int64_t need) {
    Grow(input_, inputSize_, need, kReadChunkSize, 2);
    return input_.get();
  }
  int64_t InputSize() const { return inputSize_; }
  // Room for OutputSize() bytes: min(need, kInflateOutputSize), at least kSmallBufferSize.
  uint8_t* Output(int64_t need) {
    Grow(output_, outputSize_, need, kInflateOutputSize, 0);
    return output_.get();
  }
  int64_t OutputSize() const { return outputSize_; }
  // Room for a whole item's output: min(need, kWholeInflateMaxSize), at least
  // kSmallBufferSize.
  uint8_t* Whole(int64_t need) {
    Grow(whole_, wholeSize_, need, kWholeInflateMaxSize, 0);
    return whole_.get();
  }
  TWholeInflater& Inflater() { return inflater_; }
  void Release() noexcept {
    input_.reset();
    output_.reset();
    whole_.reset();
    inputSize_ = outputSize_ = wholeSize_ = 0;
    inflater_.Release();
  }

 private:
  // Small archives never pay for megabyte buffers; a buffer only grows, up to its cap.
  static void Grow(std::unique_ptr<uint8_t[]>& buffer, int64_t& size, int64_t need, int64_t cap,
                   int64_t extra) {
    const int64_t wanted = std::clamp(need, kSmallBufferSize, cap);
    if (buffer && size >= wanted) return;
    buffer = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(wanted + extra));
    size = wanted;
  }

  std::unique_ptr<uint8_t[]> input_;
  std::unique_ptr<uint8_t[]> output_;
  std::unique_ptr<uint8_t[]> whole_;
  int64_t inputSize_ = 0;
  int64_t outputSize_ = 0;
  int64_t wholeSize_ = 0;
  TWholeInflater inflater_;
};

}  // namespace engine
