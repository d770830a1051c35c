/*
 * Implements the backend functions on libcrypto's EVP interface. Each New function builds a
 * TBackendState, fills in the members its primitive needs and returns null if any step fails; the
 * update, final and encrypt functions then work on that state. Key derivation and random bytes
 * need no state. Library results are reduced to bool or null here, and the classes above turn them
 * into exceptions.
 */
#include <openssl/crypto.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <limits>

#include "engine/crypto/crypto_backend.h"
#include "engine/crypto/openssl/openssl_handles.h"

namespace engine {

// Only the members of one primitive are set in a given state; the rest stay null and their
// deleters are not run. Members are destroyed in reverse order, so MacCtx goes before the Mac it
// was made from.
struct TBackendState {
  TEvpCipherCtx Cipher;
  TEvpMac Mac;
  TEvpMacCtx MacCtx;
  std::unique_ptr<EVP_MD_CTX, TOpenSslFree<EVP_MD_CTX_free>> Digest;
};

void TBackendStateFree::operator()(TBackendState* state) const noexcept {
  delete state;
}

namespace {

// An unsupported length gives null, which NewAesEcb passes on as its own failure.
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

TBackendHandle NewAesEcb(std::span<const uint8_t> key) {
  const EVP_CIPHER* cipher = EcbCipherFor(key.size());
  TBackendHandle state(new TBackendState);
  state->Cipher.reset(EVP_CIPHER_CTX_new());
  // The order matters: the short-circuit keeps a null cipher or context from reaching the calls
  // after it. Padding is switched off because callers pass whole blocks and want output of equal
  // length.
  if (cipher == nullptr || !state->Cipher ||
      EVP_EncryptInit_ex(state->Cipher.get(), cipher, nullptr, key.data(), nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(state->Cipher.get(), 0) != 1) {
    return nullptr;
  }
  return state;
}

bool AesEcbEncrypt(TBackendState& state, const uint8_t* in, uint8_t* out, size_t size) {
  int produced = 0;
  // Whole blocks come out of the update at once, so no final call is made and the context stays
  // ready for the next batch. A size of 20 would produce 16 bytes and return false.
  return EVP_EncryptUpdate(state.Cipher.get(), out, &produced, in, static_cast<int>(size)) == 1 &&
         produced == static_cast<int>(size);
}

TBackendHandle NewHmacSha1(std::span<const uint8_t> key) {
  TBackendHandle state(new TBackendState);
  state->Mac.reset(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
  if (!state->Mac) return nullptr;
  state->MacCtx.reset(EVP_MAC_CTX_new(state->Mac.get()));
  if (!state->MacCtx) return nullptr;
  // A writable array because the parameter constructor takes a non-const char pointer. The
  // parameter only points at it, so it must live until EVP_MAC_init has run; the length 0 tells
  // the constructor to measure the string.
  char digest[] = "SHA1";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
  if (key.empty() || EVP_MAC_init(state->MacCtx.get(), key.data(), key.size(), params) != 1)
    return nullptr;
  return state;
}

bool HmacSha1Update(TBackendState& state, std::span<const uint8_t> data) {
  return EVP_MAC_update(state.MacCtx.get(), data.data(), data.size()) == 1;
}

bool HmacSha1Final(TBackendState& state, std::span<uint8_t, 20> digest) {
  size_t length = 0;
  // The buffer size is passed in and the written length comes back; anything but 20 bytes counts
  // as failure.
  return EVP_MAC_final(state.MacCtx.get(), digest.data(), &length, digest.size()) == 1 &&
         length == digest.size();
}

TBackendHandle NewSha256() {
  TBackendHandle state(new TBackendState);
  state->Digest.reset(EVP_MD_CTX_new());
  if (!state->Digest || EVP_DigestInit_ex(state->Digest.get(), EVP_sha256(), nullptr) != 1)
    return nullptr;
  return state;
}

bool Sha256Update(TBackendState& state, std::span<const uint8_t> data) {
  return EVP_DigestUpdate(state.Digest.get(), data.data(), data.size()) == 1;
}

bool Sha256Final(TBackendState& state, std::span<uint8_t, 32> digest) {
  unsigned int length = 0;
  // EVP_DigestFinal_ex is given no buffer size, so the span's fixed 32 bytes are what guarantee
  // room for the digest.
  return EVP_DigestFinal_ex(state.Digest.get(), digest.data(), &length) == 1 &&
         length == digest.size();
}

bool Pbkdf2HmacSha1(std::string_view password, std::span<const uint8_t> salt, int32_t iterations,
                    std::span<uint8_t> out) {
  // An empty password goes through as length 0, which libcrypto accepts, so no substitute key is
  // needed here.
  return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                           static_cast<int>(salt.size()), iterations, EVP_sha1(),
                           static_cast<int>(out.size()), out.data()) == 1;
}

bool SystemRandom(std::span<uint8_t> out) {
  while (!out.empty()) {
    // RAND_bytes takes an int length, so larger requests are split: 3,000,000,000 bytes go as
    // 2,147,483,647 and then 852,516,353.
    const size_t n = std::min<size_t>(out.size(), std::numeric_limits<int>::max());
    if (RAND_bytes(out.data(), static_cast<int>(n)) != 1) return false;
    out = out.subspan(n);
  }
  return true;
}

void Cleanse(void* data, size_t size) {
  OPENSSL_cleanse(data, size);
}

}  // namespace engine
