#include "engine/crypto/sha256.h"

#include "engine/crypto/crypto_error.h"

namespace engine {

TSha256::TSha256() : ctx_(EVP_MD_CTX_new()) {
  if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1)
    throw ECryptoError(u"SHA-256 is not available");
}

void TSha256::Update(std::span<const uint8_t> data) {
  if (finished_) throw ECryptoError(u"SHA-256 already completed");
  if (data.empty()) return;
  if (EVP_DigestUpdate(ctx_.get(), data.data(), data.size()) != 1)
    throw ECryptoError(u"SHA-256 update failed");
}

TSha256Digest TSha256::Final() {
  if (finished_) return digest_;
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx_.get(), digest_.data(), &length) != 1 || length != digest_.size())
    throw ECryptoError(u"SHA-256 completion failed");
  finished_ = true;
  return digest_;
}

std::string HexOf(const TSha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(digest.size() * 2);
  for (const uint8_t byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

}  // namespace engine
