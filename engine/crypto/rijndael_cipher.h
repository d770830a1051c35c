// TCipher_Rijndael: AES (FIPS-197) with a 16-, 24- or 32-byte key, used in the WinZip counter
// mode: the 16-byte counter block is incremented as a little-endian integer over its first 8
// bytes before each keystream block, so the first block comes from counter value 1. The block
// cipher is the crypto library's; the mode is ours. Owns the library's state; one thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/crypto/crypto_backend.h"

namespace engine {

class TCipher_Rijndael {
 public:
  static constexpr size_t kBlockSize = 16;
  static constexpr size_t kMaxKeySize = 32;
  using TBlock = std::array<uint8_t, kBlockSize>;

  // Keys the cipher; the counter starts at zero with no keystream produced. Raises
  // ECryptoError for another key length or when the library fails.
  explicit TCipher_Rijndael(std::span<const uint8_t> key);
  ~TCipher_Rijndael();
  TCipher_Rijndael(const TCipher_Rijndael&) = delete;
  TCipher_Rijndael& operator=(const TCipher_Rijndael&) = delete;

  // One AES block encryption (no mode).
  TBlock EncryptBlock(const TBlock& in);
  // XORs the next count keystream bytes over in into out; the same call encrypts and
  // decrypts. in and out may be the same buffer. The keystream carries over between calls.
  void CounterXor(const uint8_t* in, uint8_t* out, size_t count);

 private:
  static constexpr size_t kBatchBlocks = 256;  // keystream blocks made per library call

  void RefillKeystream();

  TBackendHandle ctx_;
  TBlock counter_{};
  std::array<uint8_t, kBlockSize * kBatchBlocks> keystream_{};
  size_t position_ = kBlockSize * kBatchBlocks;
};

}  // namespace engine
