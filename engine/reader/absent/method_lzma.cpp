// A build without liblzma: LZMA and xz entries fail as an unsupported method.
#include "engine/reader/method_factory.h"

namespace engine {

bool HasLzmaLibrary() {
  return false;
}

std::unique_ptr<TItemDecoder> MakeLzmaDecoder(uint64_t) {
  return nullptr;
}

std::unique_ptr<TItemDecoder> MakeXzDecoder() {
  return nullptr;
}

}  // namespace engine
