// A build without libbz2: bzip2 entries fail as an unsupported method.
#include "engine/reader/method_factory.h"

namespace engine {

bool HasBzip2Library() {
  return false;
}

std::unique_ptr<TItemDecoder> MakeBzip2Decoder() {
  return nullptr;
}

}  // namespace engine
