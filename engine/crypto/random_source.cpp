#include "engine/crypto/random_source.h"

#include <limits>

#include <openssl/rand.h>

#include "engine/crypto/crypto_error.h"

namespace engine {

void TSystemRandomSource::Fill(std::span<uint8_t> out) {
  while (!out.empty()) {
    const size_t n = std::min<size_t>(out.size(), std::numeric_limits<int>::max());
    if (RAND_bytes(out.data(), static_cast<int>(n)) != 1) {
      throw ECryptoError(u"The system random generator failed");
    }
    out = out.subspan(n);
  }
}

void FillRandom(std::span<uint8_t> out, TRandomSource* source) {
  if (source != nullptr) {
    source->Fill(out);
    return;
  }
  TSystemRandomSource system;
  system.Fill(out);
}

}  // namespace engine
