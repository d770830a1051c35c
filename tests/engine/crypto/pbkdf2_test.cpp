/*
 * Checks PBKDF2 key derivation against the RFC 6070 vectors, then where the salt comes from and
 * which arguments are refused. An instance either copies a given salt or draws one, and CopySalt
 * returns it so that a second instance can repeat the derivation.
 */
#include "engine/crypto/pbkdf2.h"

#include <gtest/gtest.h>

#include "engine/crypto/crypto_error.h"
#include "tests/engine/crypto/crypto_test_util.h"

namespace engine {
namespace {

std::vector<uint8_t> Bytes(const std::string& s) {
  return {s.begin(), s.end()};
}

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  // Takes digits in pairs, so "0c60" gives 0x0c and 0x60; a lone last digit would be ignored.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

TEST(PBKDF2, Rfc6070Vectors) {
  struct Vector {
    std::string password, salt;
    int32_t iterations;
    std::string hex;
  };
  const std::vector<Vector> vectors = {
      {"password", "salt", 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
      {"password", "salt", 2, "ea600e44311f192490414fa62d3027f05da0c066"},
      {"password", "salt", 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
      {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096,
       "56fa6aa75548099dcc37d7f03425e0c3"},
  };
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.hex);
    const auto salt = Bytes(v.salt);
    TPBKDF2 kdf(v.password, v.iterations, static_cast<int32_t>(salt.size()), salt);
    // The vector's length decides how much is derived. The 25-byte one needs a second 20-byte
    // SHA-1 block, and the 16-byte one cuts the first short.
    const auto expected = FromHex(v.hex);
    EXPECT_EQ(kdf.DeriveBytes(static_cast<int32_t>(expected.size())), expected);
    EXPECT_EQ(kdf.CopySalt(), salt);
  }
}

TEST(PBKDF2, FreshSaltComesFromTheRandomSource) {
  crypto_test::TFixedRandom random(0x10);
  TPBKDF2 kdf("pw", 1000, 8, &random);
  EXPECT_EQ(kdf.CopySalt(), (std::vector<uint8_t>{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}));
  TPBKDF2 same("pw", 1000, 8, kdf.CopySalt());
  // 66 bytes span four digest blocks, 3 * 20 + 6, and are what a 256-bit AES entry needs: two
  // 32-byte keys and the 2-byte verifier.
  EXPECT_EQ(kdf.DeriveBytes(66), same.DeriveBytes(66));

  // Without a source argument the salts are unpredictable, so only their size and difference can
  // be tested.
  TPBKDF2 system1("pw", 1, 16), system2("pw", 1, 16);
  EXPECT_EQ(system1.CopySalt().size(), 16u);
  EXPECT_NE(system1.CopySalt(), system2.CopySalt());
}

TEST(PBKDF2, RefusesBadArguments) {
  const std::vector<uint8_t> salt(8, 1);
  EXPECT_NO_THROW(TPBKDF2(std::string(kMaxPasswordBytes, 'x'), 1, 8, salt));
  EXPECT_THROW(TPBKDF2(std::string(kMaxPasswordBytes + 1, 'x'), 1, 8, salt), ECryptoError);
  EXPECT_THROW(TPBKDF2("pw", 1, 9, salt), ECryptoError);  // salt shorter than declared
  EXPECT_THROW(TPBKDF2("pw", 0, 8, salt), ECryptoError);
  TPBKDF2 kdf("pw", 1, 8, salt);
  // Zero is a valid request with an empty result; only a negative length throws.
  EXPECT_TRUE(kdf.DeriveBytes(0).empty());
  EXPECT_THROW(kdf.DeriveBytes(-1), ECryptoError);
}

}  // namespace
}  // namespace engine
