#include "engine/crypto/hmac_sha1.h"

#include <openssl/core_names.h>
#include <openssl/params.h>

#include "engine/crypto/crypto_error.h"

namespace engine {

THmacSha1::THmacSha1(std::span<const uint8_t> key) : mac_(EVP_MAC_fetch(nullptr, "HMAC", nullptr)) {
  if (!mac_) throw ECryptoError(u"HMAC is not available");
  ctx_.reset(EVP_MAC_CTX_new(mac_.get()));
  if (!ctx_) throw ECryptoError(u"HMAC is not available");
  char digest[] = "SHA1";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
  if (key.empty() || EVP_MAC_init(ctx_.get(), key.data(), key.size(), params) != 1) {
    throw ECryptoError(u"HMAC key set-up failed");
  }
}

void THmacSha1::Update(std::span<const uint8_t> data) {
  if (finished_) throw ECryptoError(u"HMAC already completed");
  if (data.empty()) return;
  if (EVP_MAC_update(ctx_.get(), data.data(), data.size()) != 1) {
    throw ECryptoError(u"HMAC update failed");
  }
}

std::array<uint8_t, THmacSha1::kDigestSize> THmacSha1::Final() {
  if (finished_) return digest_;
  size_t length = 0;
  if (EVP_MAC_final(ctx_.get(), digest_.data(), &length, digest_.size()) != 1 ||
      length != kDigestSize) {
    throw ECryptoError(u"HMAC completion failed");
  }
  finished_ = true;
  return digest_;
}

}  // namespace engine
