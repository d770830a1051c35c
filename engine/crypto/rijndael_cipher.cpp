#include "engine/crypto/rijndael_cipher.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/crypto/crypto_error.h"

namespace engine {
namespace {

// One store on little-endian hosts; the compiler does not merge the byte loop by itself here.
inline void StoreLittleEndian64(uint8_t* out, uint64_t value) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &value, 8);
  } else {
    for (size_t i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

}  // namespace

TCipher_Rijndael::TCipher_Rijndael(std::span<const uint8_t> key) {
  if (key.size() != 16 && key.size() != 24 && key.size() != 32)
    throw ECryptoError(u"Unsupported AES key length");
  ctx_ = NewAesEcb(key);
  if (!ctx_) throw ECryptoError(u"AES key set-up failed");
}

TCipher_Rijndael::~TCipher_Rijndael() {
  Cleanse(keystream_.data(), keystream_.size());
}

TCipher_Rijndael::TBlock TCipher_Rijndael::EncryptBlock(const TBlock& in) {
  TBlock out{};
  if (!AesEcbEncrypt(*ctx_, in.data(), out.data(), kBlockSize))
    throw ECryptoError(u"AES block encryption failed");
  return out;
}

void TCipher_Rijndael::RefillKeystream() {
  // Lay out the next counter values, then encrypt them all in one call.
  // The counter is the low eight bytes, little-endian; the high eight stay as they are.
  uint64_t low = 0;
  for (size_t i = 8; i-- > 0;) low = (low << 8) | counter_[i];
  uint8_t* next = keystream_.data();
  for (size_t block = 0; block < kBatchBlocks; ++block, next += kBlockSize) {
    ++low;
    StoreLittleEndian64(next, low);
    std::memcpy(next + 8, counter_.data() + 8, 8);
  }
  for (size_t i = 0; i < 8; ++i) counter_[i] = static_cast<uint8_t>(low >> (8 * i));
  if (!AesEcbEncrypt(*ctx_, keystream_.data(), keystream_.data(), keystream_.size()))
    throw ECryptoError(u"AES block encryption failed");
  position_ = 0;
}

void TCipher_Rijndael::CounterXor(const uint8_t* in, uint8_t* out, size_t count) {
  while (count > 0) {
    if (position_ == keystream_.size()) RefillKeystream();
    const size_t n = std::min(count, keystream_.size() - position_);
    const uint8_t* key = keystream_.data() + position_;
    // Eight bytes at a time (in and out may be the same buffer, which keeps the compiler
    // from widening the byte loop itself).
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t data;
      uint64_t mask;
      std::memcpy(&data, in + i, 8);
      std::memcpy(&mask, key + i, 8);
      data ^= mask;
      std::memcpy(out + i, &data, 8);
    }
    for (; i < n; ++i) out[i] = in[i] ^ key[i];
    position_ += n;
    in += n;
    out += n;
    count -= n;
  }
}

}  // namespace engine
