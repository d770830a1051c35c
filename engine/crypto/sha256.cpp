/*
 * Feeds data piece by piece to the crypto library's hash context and keeps the finished digest, so
 * every Update must come before the first successful Final.
 */
#include "engine/crypto/sha256.h"

#include "engine/crypto/crypto_error.h"

namespace engine {

TSha256::TSha256() : ctx_(NewSha256()) {
  if (!ctx_) throw ECryptoError(u"SHA-256 is not available");
}

void TSha256::Update(std::span<const uint8_t> data) {
  if (finished_) throw ECryptoError(u"SHA-256 already completed");
  if (data.empty()) return;
  if (!Sha256Update(*ctx_, data)) throw ECryptoError(u"SHA-256 update failed");
}

TSha256Digest TSha256::Final() {
  // Once finished_ is set the library context is not used again.
  if (finished_) return digest_;
  if (!Sha256Final(*ctx_, digest_)) throw ECryptoError(u"SHA-256 completion failed");
  finished_ = true;
  return digest_;
}

std::string HexOf(const TSha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(digest.size() * 2);
  for (const uint8_t byte : digest) {
    // High nibble first: byte 0xA7 becomes a7.
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

}  // namespace engine
