/*
 * Checks the AES block cipher against the FIPS 197 examples, then the counter mode built on it.
 * EncryptBlock serves as the reference from which the expected keystream is computed, and
 * CounterXor is compared with it and with itself under different call sizes. A cipher object
 * carries its keystream position from call to call, so each independent stream in these tests
 * starts from a new object.
 */
#include "engine/crypto/rijndael_cipher.h"

#include <gtest/gtest.h>

#include <numeric>

#include "engine/crypto/crypto_error.h"
#include "tests/support/test_support.h"

namespace engine {
namespace {

using TBlock = TCipher_Rijndael::TBlock;

std::vector<uint8_t> Iota(size_t n) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), uint8_t{0});
  return v;
}

TBlock BlockFromHex(const std::string& hex) {
  TBlock b{};
  for (size_t i = 0; i < b.size(); ++i) {
    // Byte i comes from digits 2i and 2i + 1, so hex must hold at least 32 digits.
    b[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  }
  return b;
}

TEST(RijndaelCipher, Fips197ExampleVectors) {
  const TBlock plain = BlockFromHex("00112233445566778899aabbccddeeff");
  const std::vector<std::pair<size_t, std::string>> vectors = {
      {16, "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {24, "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {32, "8ea2b7ca516745bfeafc49904b496089"},
  };
  for (const auto& [keyBytes, hex] : vectors) {
    SCOPED_TRACE(keyBytes);
    // The key is the bytes 0, 1, 2 and so on, as in the standard's examples; its length alone
    // selects the variant.
    TCipher_Rijndael cipher(Iota(keyBytes));
    EXPECT_EQ(cipher.EncryptBlock(plain), BlockFromHex(hex));
  }
}

TEST(RijndaelCipher, OtherKeyLengthsAreRefused) {
  for (size_t n : {0u, 8u, 15u, 17u, 33u}) {
    SCOPED_TRACE(n);
    EXPECT_THROW(TCipher_Rijndael{Iota(n)}, ECryptoError);
  }
}

// Keystream block i is AES of the counter i + 1 written little-endian into the first 8
// bytes; 300 blocks cross the carry from byte 0 into byte 1.
TEST(RijndaelCipher, CounterIsLittleEndianOverTheFirstEightBytesFromOne) {
  const auto key = Iota(32);
  TCipher_Rijndael ctr(key), ecb(key);
  const size_t blocks = 300;
  // XOR with zeros leaves the bare keystream in the buffer.
  std::vector<uint8_t> stream(blocks * 16, 0);
  ctr.CounterXor(stream.data(), stream.data(), stream.size());
  for (size_t i = 0; i < blocks; ++i) {
    TBlock counter{};
    const uint64_t value = i + 1;
    // For block 255 the value is 256, so byte 0 returns to 0 and byte 1 becomes 1.
    for (int b = 0; b < 8; ++b) counter[b] = static_cast<uint8_t>(value >> (8 * b));
    const TBlock expected = ecb.EncryptBlock(counter);
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), stream.begin() + i * 16))
        << "block " << i;
  }
}

TEST(RijndaelCipher, KeystreamDoesNotDependOnCallSizes) {
  const auto data = testing_support::MakeData(70001, 3);
  std::vector<uint8_t> whole(data.size()), pieces(data.size());
  TCipher_Rijndael one(Iota(16)), many(Iota(16));
  one.CounterXor(data.data(), whole.data(), data.size());
  size_t pos = 0;
  // Sizes lie just beside multiples of 16 and 1024 to hit block edges. Three rounds of each cover
  // 18642 bytes, so the last call takes 51359 and starts 2 bytes into a block.
  for (size_t piece : {1u, 15u, 17u, 3u, 1023u, 1025u, 4097u, 33u}) {
    for (int repeat = 0; repeat < 3 && pos < data.size(); ++repeat) {
      const size_t n = std::min(piece, data.size() - pos);
      many.CounterXor(data.data() + pos, pieces.data() + pos, n);
      pos += n;
    }
  }
  many.CounterXor(data.data() + pos, pieces.data() + pos, data.size() - pos);
  EXPECT_EQ(pieces, whole);
  // The same keystream undoes it.
  TCipher_Rijndael back(Iota(16));
  back.CounterXor(whole.data(), whole.data(), whole.size());
  EXPECT_EQ(whole, data);
}

}  // namespace
}  // namespace engine
