// Owning handles for libcrypto objects, so every object is freed on every path.
// Internal to the libcrypto backend.
#pragma once

#include <memory>

#include <openssl/evp.h>

namespace engine {

template <auto FreeFn>
struct TOpenSslFree {
  template <class T>
  void operator()(T* p) const {
    FreeFn(p);
  }
};

using TEvpCipherCtx = std::unique_ptr<EVP_CIPHER_CTX, TOpenSslFree<EVP_CIPHER_CTX_free>>;
using TEvpMac = std::unique_ptr<EVP_MAC, TOpenSslFree<EVP_MAC_free>>;
using TEvpMacCtx = std::unique_ptr<EVP_MAC_CTX, TOpenSslFree<EVP_MAC_CTX_free>>;

}  // namespace engine
