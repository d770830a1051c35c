// A build without libzstd: Zstandard entries fail as an unsupported method.
#include "engine/reader/method_factory.h"

namespace engine {

bool HasZstdLibrary() {
  return false;
}

std::unique_ptr<TItemDecoder> MakeZstdDecoder() {
  return nullptr;
}

}  // namespace engine
