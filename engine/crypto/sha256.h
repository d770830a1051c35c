// TSha256: a running SHA-256 through the crypto library, for the fingerprint a backup keeps of
// each file's data (the catalogue of a backup set, the checksum list). One thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/crypto/crypto_backend.h"

namespace engine {

using TSha256Digest = std::array<uint8_t, 32>;

class TSha256 {
 public:
  // Raises ECryptoError when the library has no SHA-256 (a broken installation).
  TSha256();

  void Update(std::span<const uint8_t> data);
  void Update(const void* data, size_t size) {
    Update(std::span<const uint8_t>(static_cast<const uint8_t*>(data), size));
  }
  // Completes the digest; later calls return the same digest.
  TSha256Digest Final();

 private:
  TBackendHandle ctx_;
  bool finished_ = false;
  TSha256Digest digest_{};
};

// Lower-case hex, as sha256sum prints it.
std::string HexOf(const TSha256Digest& digest);

}  // namespace engine
