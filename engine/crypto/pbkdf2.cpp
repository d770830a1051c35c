/*
 * Holds one password with either a drawn or a supplied salt, and derives key bytes from them on
 * demand. Both constructors check their arguments before touching the salt, so DeriveBytes can
 * rely on them.
 */
#include "engine/crypto/pbkdf2.h"

#include <utility>

#include "engine/crypto/crypto_backend.h"
#include "engine/crypto/crypto_error.h"
#include "engine/crypto/random_source.h"

namespace engine {

TPBKDF2::TPBKDF2(std::string password, int32_t iterations, int32_t saltBytes, TRandomSource* random)
    : FIterations(iterations), FSaltBytes(saltBytes), FPass(std::move(password)) {
  // Must precede the resize: a negative length cast to size_t would ask for an enormous buffer.
  CheckArguments(saltBytes);
  FSalt.resize(static_cast<size_t>(saltBytes));
  FillRandom(FSalt, random);
}

TPBKDF2::TPBKDF2(std::string password, int32_t iterations, int32_t saltBytes,
                 std::span<const uint8_t> salt)
    : FIterations(iterations), FSaltBytes(saltBytes), FPass(std::move(password)) {
  CheckArguments(saltBytes);
  // A longer salt is allowed and cut: 16 bytes with saltBytes 8 keep the first 8.
  if (salt.size() < static_cast<size_t>(saltBytes)) {
    throw ECryptoError(u"Salt is shorter than its declared length");
  }
  FSalt.assign(salt.begin(), salt.begin() + saltBytes);
}

TPBKDF2::~TPBKDF2() {
  Cleanse(FPass.data(), FPass.size());
}

void TPBKDF2::CheckArguments(int32_t saltBytes) const {
  // The limit is inclusive: 32768 bytes pass, 32769 raise.
  if (FPass.size() > kMaxPasswordBytes) throw ECryptoError(u"Password is too long");
  if (saltBytes < 0 || FIterations < 1) throw ECryptoError(u"Invalid key derivation parameters");
}

std::vector<uint8_t> TPBKDF2::DeriveBytes(int32_t count) const {
  if (count < 0) throw ECryptoError(u"Invalid key derivation length");
  std::vector<uint8_t> out(static_cast<size_t>(count));
  // The backend requires a non-empty out, so zero bytes are answered here.
  if (count == 0) return out;
  if (!Pbkdf2HmacSha1(FPass, FSalt, FIterations, out))
    throw ECryptoError(u"Key derivation failed");
  return out;
}

}  // namespace engine
