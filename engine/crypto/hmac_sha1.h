// THmacSha1: a running HMAC-SHA1 (the WinZip AES authentication code) over the crypto
// library. Owns the library's state; one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "engine/crypto/crypto_backend.h"

namespace engine {

class THmacSha1 {
 public:
  static constexpr size_t kDigestSize = 20;

  // Raises ECryptoError when the library cannot set up the MAC (an empty key is refused).
  explicit THmacSha1(std::span<const uint8_t> key);

  // Raises ECryptoError after Final or when the library fails.
  void Update(std::span<const uint8_t> data);
  // Completes the MAC; later calls return the same digest. Raises ECryptoError when
  // the library fails.
  std::array<uint8_t, kDigestSize> Final();

 private:
  TBackendHandle state_;
  bool finished_ = false;
  std::array<uint8_t, kDigestSize> digest_{};
};

}  // namespace engine
