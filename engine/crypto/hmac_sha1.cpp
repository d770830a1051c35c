/*
 * Turns the backend's HMAC calls into a one-way sequence of key set-up, any number of updates and
 * completion, with each library failure raised as ECryptoError.
 */
#include "engine/crypto/hmac_sha1.h"

#include "engine/crypto/crypto_error.h"

namespace engine {

THmacSha1::THmacSha1(std::span<const uint8_t> key) {
  if (key.empty()) throw ECryptoError(u"HMAC key set-up failed");
  state_ = NewHmacSha1(key);
  if (!state_) throw ECryptoError(u"HMAC key set-up failed");
}

void THmacSha1::Update(std::span<const uint8_t> data) {
  if (finished_) throw ECryptoError(u"HMAC already completed");
  if (data.empty()) return;
  if (!HmacSha1Update(*state_, data)) throw ECryptoError(u"HMAC update failed");
}

std::array<uint8_t, THmacSha1::kDigestSize> THmacSha1::Final() {
  // The library state can be completed just once, so repeated calls are answered from the stored
  // digest.
  if (finished_) return digest_;
  if (!HmacSha1Final(*state_, digest_)) throw ECryptoError(u"HMAC completion failed");
  finished_ = true;
  return digest_;
}

}  // namespace engine
