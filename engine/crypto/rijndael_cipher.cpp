#include "engine/crypto/rijndael_cipher.h"

#include <algorithm>

#include <openssl/crypto.h>

#include "engine/crypto/crypto_error.h"

namespace engine {
namespace {

const EVP_CIPHER* EcbCipherFor(size_t keyBytes) {
  switch (keyBytes) {
    case 16:
      return EVP_aes_128_ecb();
    case 24:
      return EVP_aes_192_ecb();
    case 32:
      return EVP_aes_256_ecb();
    default:
      return nullptr;
  }
}

}  // namespace

TCipher_Rijndael::TCipher_Rijndael(std::span<const uint8_t> key) : ctx_(EVP_CIPHER_CTX_new()) {
  const EVP_CIPHER* cipher = EcbCipherFor(key.size());
  if (cipher == nullptr) throw ECryptoError(u"Unsupported AES key length");
  if (!ctx_ || EVP_EncryptInit_ex(ctx_.get(), cipher, nullptr, key.data(), nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx_.get(), 0) != 1) {
    throw ECryptoError(u"AES key set-up failed");
  }
}

TCipher_Rijndael::~TCipher_Rijndael() {
  OPENSSL_cleanse(keystream_.data(), keystream_.size());
}

TCipher_Rijndael::TBlock TCipher_Rijndael::EncryptBlock(const TBlock& in) {
  TBlock out{};
  int produced = 0;
  if (EVP_EncryptUpdate(ctx_.get(), out.data(), &produced, in.data(), kBlockSize) != 1 ||
      produced != static_cast<int>(kBlockSize)) {
    throw ECryptoError(u"AES block encryption failed");
  }
  return out;
}

void TCipher_Rijndael::RefillKeystream() {
  // Lay out the next counter values, then encrypt them all in one call.
  for (size_t block = 0; block < kBatchBlocks; ++block) {
    for (size_t i = 0; i < 8 && ++counter_[i] == 0; ++i) {
    }
    std::copy(counter_.begin(), counter_.end(), keystream_.begin() + block * kBlockSize);
  }
  int produced = 0;
  if (EVP_EncryptUpdate(ctx_.get(), keystream_.data(), &produced, keystream_.data(),
                        static_cast<int>(keystream_.size())) != 1 ||
      produced != static_cast<int>(keystream_.size())) {
    throw ECryptoError(u"AES block encryption failed");
  }
  position_ = 0;
}

void TCipher_Rijndael::CounterXor(const uint8_t* in, uint8_t* out, size_t count) {
  while (count > 0) {
    if (position_ == keystream_.size()) RefillKeystream();
    const size_t n = std::min(count, keystream_.size() - position_);
    for (size_t i = 0; i < n; ++i) out[i] = in[i] ^ keystream_[position_ + i];
    position_ += n;
    in += n;
    out += n;
    count -= n;
  }
}

}  // namespace engine
