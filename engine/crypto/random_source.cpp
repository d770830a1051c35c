/*
 * Supplies random bytes from the caller's source or the system generator, raising ECryptoError
 * when the latter fails.
 */
#include "engine/crypto/random_source.h"

#include "engine/crypto/crypto_backend.h"
#include "engine/crypto/crypto_error.h"

namespace engine {

void TSystemRandomSource::Fill(std::span<uint8_t> out) {
  if (!SystemRandom(out)) throw ECryptoError(u"The system random generator failed");
}

void FillRandom(std::span<uint8_t> out, TRandomSource* source) {
  if (source != nullptr) {
    source->Fill(out);
    return;
  }
  // The system source holds no state, so a temporary one suffices.
  TSystemRandomSource system;
  system.Fill(out);
}

}  // namespace engine
