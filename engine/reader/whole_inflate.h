// TWholeInflater: inflates an item's raw deflate data held whole in memory, in one call, into
// an output of exactly the recorded size (libdeflate, much faster than zlib's streaming
// inflate). It only ever says yes to a clean result, so a caller that falls back to the
// streaming inflate on no gets the same bytes either way, and the streaming path alone
// decides what a damaged item reports.
//
// Ownership: owns the libdeflate decompressor (made on first use, freed on destruction);
// borrows the caller's buffers for one call. Threading: one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

struct libdeflate_decompressor;

namespace engine {

// Largest recorded size inflated whole; larger items stream.
constexpr int64_t kWholeInflateMaxSize = 4 << 20;

class TWholeInflater {
 public:
  TWholeInflater() = default;
  ~TWholeInflater();
  TWholeInflater(const TWholeInflater&) = delete;
  TWholeInflater& operator=(const TWholeInflater&) = delete;

  // True when in holds one deflate stream that yields exactly outSize bytes into out and is
  // followed by at most as many spare bytes as the streaming inflate accepts. False for
  // anything else (damaged data, a stream ending early or late, too many spare bytes, no
  // memory for the decompressor); out is then undefined.
  bool Inflate(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize);

  // False in a build without libdeflate, where Inflate always says no: the caller then
  // streams at once instead of reading the data twice.
  static bool Available();

  // Frees the decompressor; the next Inflate makes a new one.
  void Release() noexcept;

 private:
  libdeflate_decompressor* decompressor_ = nullptr;
};

}  // namespace engine
