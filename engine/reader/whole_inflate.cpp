#include "engine/reader/whole_inflate.h"

#include <libdeflate.h>

#include "engine/reader/inflate_stream.h"

namespace engine {

TWholeInflater::~TWholeInflater() {
  Release();
}

bool TWholeInflater::Available() {
  return true;
}

void TWholeInflater::Release() noexcept {
  libdeflate_free_decompressor(decompressor_);
  decompressor_ = nullptr;
}

bool TWholeInflater::Inflate(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize) {
  if (decompressor_ == nullptr) decompressor_ = libdeflate_alloc_decompressor();
  if (decompressor_ == nullptr) return false;
  size_t used = 0;
  // No actual-output pointer: libdeflate then succeeds only when the output is exactly
  // outSize bytes (a shorter stream is LIBDEFLATE_SHORT_OUTPUT, a longer one
  // LIBDEFLATE_INSUFFICIENT_SPACE).
  const libdeflate_result rc =
      libdeflate_deflate_decompress_ex(decompressor_, in, inSize, out, outSize, &used, nullptr);
  return rc == LIBDEFLATE_SUCCESS && used <= inSize &&
         static_cast<int64_t>(inSize - used) <= TInflateStream::kMaxSpareBytes;
}

}  // namespace engine
