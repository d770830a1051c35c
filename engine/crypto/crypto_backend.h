// The crypto library under the primitives: libcrypto on Linux, CNG (bcrypt) on Windows, one
// source file each (openssl/, cng/), chosen by the build. The classes of this layer keep the
// library's state behind TBackendState and hold their own checks and error texts.
// Thread-safe apart from a state, which belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace engine {

// One keyed or running primitive in the library's own form.
struct TBackendState;
struct TBackendStateFree {
  void operator()(TBackendState* state) const noexcept;
};
using TBackendHandle = std::unique_ptr<TBackendState, TBackendStateFree>;

// AES keyed for single-block (ECB, no padding) encryption; key of 16, 24 or 32 bytes.
// Null when the library refuses.
TBackendHandle NewAesEcb(std::span<const uint8_t> key);
// Encrypts size bytes (whole blocks) of in to out, which may be the same buffer.
bool AesEcbEncrypt(TBackendState& state, const uint8_t* in, uint8_t* out, size_t size);

// HMAC-SHA1 keyed with key (not empty); null when the library refuses.
TBackendHandle NewHmacSha1(std::span<const uint8_t> key);
bool HmacSha1Update(TBackendState& state, std::span<const uint8_t> data);
bool HmacSha1Final(TBackendState& state, std::span<uint8_t, 20> digest);

// A running SHA-256; null when the library has none.
TBackendHandle NewSha256();
bool Sha256Update(TBackendState& state, std::span<const uint8_t> data);
bool Sha256Final(TBackendState& state, std::span<uint8_t, 32> digest);

// PBKDF2 with HMAC-SHA1 into out (not empty).
bool Pbkdf2HmacSha1(std::string_view password, std::span<const uint8_t> salt, int32_t iterations,
                    std::span<uint8_t> out);

// Fills out from the system's strong generator.
bool SystemRandom(std::span<uint8_t> out);

// Overwrites secrets in a way the compiler cannot drop.
void Cleanse(void* data, size_t size);

}  // namespace engine
