/*
 * Checks HMAC-SHA1 against the RFC 2202 vectors and pins the life of one object: construct it with
 * a key, call Update as often as needed, then Final. Bytes and Hex turn the readable test strings
 * into input and the digest into comparable text.
 */
#include "engine/crypto/hmac_sha1.h"

#include <gtest/gtest.h>

#include "engine/crypto/crypto_error.h"

namespace engine {
namespace {

std::vector<uint8_t> Bytes(const std::string& s) {
  return {s.begin(), s.end()};
}

std::string Hex(const std::array<uint8_t, THmacSha1::kDigestSize>& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : digest) {
    // The high half comes first, so 0x0b prints as "0b" and leading zeros are kept.
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

TEST(HmacSha1, Rfc2202Vectors) {
  struct Vector {
    std::vector<uint8_t> key;
    std::string data;
    std::string hex;
  };
  const std::vector<Vector> vectors = {
      {std::vector<uint8_t>(20, 0x0B), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {Bytes("Jefe"), "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      // A key longer than the 64-byte block is hashed first.
      {std::vector<uint8_t>(80, 0xAA), "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
  };
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.hex);
    THmacSha1 whole(v.key);
    whole.Update(Bytes(v.data));
    EXPECT_EQ(Hex(whole.Final()), v.hex);
    // Fed in pieces, with empty updates between them.
    THmacSha1 pieces(v.key);
    // One byte per call makes the 64-byte block fill gradually; the empty updates must change
    // nothing.
    for (char c : v.data) {
      pieces.Update(std::vector<uint8_t>{static_cast<uint8_t>(c)});
      pieces.Update({});
    }
    EXPECT_EQ(Hex(pieces.Final()), v.hex);
  }
}

TEST(HmacSha1, FinalIsStableAndEndsTheInput) {
  THmacSha1 mac(Bytes("key"));
  mac.Update(Bytes("data"));
  const auto first = mac.Final();
  // A second call returns the same digest and does not hash the finished state again.
  EXPECT_EQ(mac.Final(), first);
  // Late input throws, so it cannot be dropped unnoticed.
  EXPECT_THROW(mac.Update(Bytes("more")), ECryptoError);
  EXPECT_THROW(THmacSha1{std::vector<uint8_t>{}}, ECryptoError);
}

}  // namespace
}  // namespace engine
