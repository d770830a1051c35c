// A build without libdeflate: every item takes the streaming inflate (zlib).
#include "engine/reader/whole_inflate.h"

namespace engine {

TWholeInflater::~TWholeInflater() = default;

bool TWholeInflater::Available() {
  return false;
}

void TWholeInflater::Release() noexcept {}

bool TWholeInflater::Inflate(const uint8_t*, size_t, uint8_t*, size_t) {
  return false;
}

}  // namespace engine
