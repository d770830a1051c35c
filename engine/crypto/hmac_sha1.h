// THmacSha1: a running HMAC-SHA1 (the WinZip AES authentication code) over libcrypto's
// EVP_MAC. Owns its libcrypto objects; one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "engine/crypto/openssl_handles.h"

namespace engine {

class THmacSha1 {
 public:
  static constexpr size_t kDigestSize = 20;

  // Raises ECryptoError when libcrypto cannot set up the MAC (an empty key is refused).
  explicit THmacSha1(std::span<const uint8_t> key);

  // Raises ECryptoError after Final or when libcrypto fails.
  void Update(std::span<const uint8_t> data);
  // Completes the MAC; later calls return the same digest. Raises ECryptoError when
  // libcrypto fails.
  std::array<uint8_t, kDigestSize> Final();

 private:
  TEvpMac mac_;
  TEvpMacCtx ctx_;
  bool finished_ = false;
  std::array<uint8_t, kDigestSize> digest_{};
};

}  // namespace engine
