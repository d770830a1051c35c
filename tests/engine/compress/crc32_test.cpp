/*
 * Checks a CRC-32 whose register belongs to the caller: CalcCrc32 and Crc32Step take a register
 * and return the advanced one, so a result can be fed back in to continue over later data. ZipCrc
 * adds the preset and the final complement around one bulk call, which gives the form that known
 * check values use. StepwiseCrc advances one byte at a time and is the reference for bulk and
 * chunked runs, with zlib's crc32 as a second, independent one.
 */
#include "engine/compress/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace engine {
namespace {

uint32_t ZipCrc(const void* data, int32_t count) {
  return ~CalcCrc32(kCrc32Preset, data, count);
}

uint32_t StepwiseCrc(uint32_t crc, const std::vector<uint8_t>& data) {
  for (uint8_t b : data) crc = Crc32Step(crc, b);
  return crc;
}

// The same seed gives the same bytes on each run, so a failing length or split can be reproduced.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> out(n);
  for (auto& b : out) b = static_cast<uint8_t>(gen());
  return out;
}

TEST(Crc32, KnownValues) {
  const char* check = "123456789";
  EXPECT_EQ(ZipCrc(check, 9), 0xCBF43926u);
  EXPECT_EQ(ZipCrc("", 0), 0u);  // complement of the untouched preset
  const char* fox = "The quick brown fox jumps over the lazy dog";
  EXPECT_EQ(ZipCrc(fox, static_cast<int32_t>(std::strlen(fox))), 0x414FA339u);
}

TEST(Crc32, AbsentBufferOrNonPositiveCountLeavesRegister) {
  const uint8_t byte = 0x5A;
  for (uint32_t crc : {0u, 0x12345678u, kCrc32Preset}) {
    SCOPED_TRACE(crc);
    // The count is positive here, so a check of the count alone would not keep the null buffer
    // from being read.
    EXPECT_EQ(CalcCrc32(crc, nullptr, 10), crc);
    EXPECT_EQ(CalcCrc32(crc, &byte, 0), crc);
    EXPECT_EQ(CalcCrc32(crc, &byte, -1), crc);
  }
}

TEST(Crc32, RegisterIsNeitherPresetNorComplementedInside) {
  // A zero register over a zero byte stays zero only when nothing is preset or complemented.
  const uint8_t zero = 0;
  EXPECT_EQ(CalcCrc32(0, &zero, 1), 0u);
  EXPECT_EQ(CalcCrc32(0x12345678u, &zero, 1), Crc32Step(0x12345678u, 0));
}

TEST(Crc32, StepUsesTheStandardTable) {
  // With a zero register the step returns the table entry itself.
  EXPECT_EQ(Crc32Step(0, 0), 0u);
  EXPECT_EQ(Crc32Step(0, 1), 0x77073096u);
  EXPECT_EQ(Crc32Step(0, 255), 0x2D02EF8Du);
  // 0xFF ^ 0 selects entry 255, and 0xFF >> 8 is 0, so nothing else is mixed in.
  EXPECT_EQ(Crc32Step(0xFF, 0), 0x2D02EF8Du);  // index comes from (crc ^ b) & 0xFF
  // The index is (0x100 ^ 1) & 0xFF = 1, and the shifted register 0x100 >> 8 = 1 is XORed into
  // that entry.
  EXPECT_EQ(Crc32Step(0x100, 1), 0x77073096u ^ 0x1u);
}

TEST(Crc32, StepByStepEqualsBulkAcrossChunkSplits) {
  const auto data = RandomBytes(100000, 7);
  const uint32_t expected = StepwiseCrc(kCrc32Preset, data);
  EXPECT_EQ(CalcCrc32(kCrc32Preset, data.data(), static_cast<int32_t>(data.size())), expected);
  // Continuing the register over uneven chunks gives the same value.
  for (size_t chunk : {1u, 3u, 4095u, 65535u}) {
    SCOPED_TRACE(chunk);
    uint32_t crc = kCrc32Preset;
    for (size_t pos = 0; pos < data.size(); pos += chunk) {
      // The last chunk is usually short: 100000 bytes in chunks of 4095 end with one of 1720.
      const size_t n = std::min(chunk, data.size() - pos);
      crc = CalcCrc32(crc, data.data() + pos, static_cast<int32_t>(n));
    }
    EXPECT_EQ(crc, expected);
  }
}

TEST(Crc32, LargeBufferMatchesStepwise) {
  const auto data = RandomBytes(3 * 1024 * 1024 + 17, 11);
  EXPECT_EQ(CalcCrc32(kCrc32Preset, data.data(), static_cast<int32_t>(data.size())),
            StepwiseCrc(kCrc32Preset, data));
}

TEST(Crc32, MatchesZlibForLengthsAroundBlockSizesAndAnySplit) {
  const auto data = RandomBytes((1 << 20) + 7, 13);
  for (size_t length : {0u, 1u, 15u, 16u, 17u, 4095u, 65536u + 3u, (1u << 20) + 7u}) {
    // zlib presets and complements internally, so its result is compared with the complement of
    // our register.
    const uint32_t expected = static_cast<uint32_t>(
        crc32(crc32(0, nullptr, 0), data.data(), static_cast<uInt>(length)));
    // Length 17 is split at 0, 1, 8, 16 and 17. Length 0 needs the guard because length - 1 would
    // wrap around in size_t.
    for (size_t split : {size_t{0}, std::min<size_t>(1, length), length / 2,
                         length > 0 ? length - 1 : 0, length}) {
      SCOPED_TRACE(std::to_string(length) + " split at " + std::to_string(split));
      uint32_t crc = CalcCrc32(kCrc32Preset, data.data(), static_cast<int32_t>(split));
      crc = CalcCrc32(crc, data.data() + split, static_cast<int32_t>(length - split));
      EXPECT_EQ(~crc, expected);
    }
  }
  // Data that does not start on a word boundary.
  EXPECT_EQ(~CalcCrc32(kCrc32Preset, data.data() + 3, 4093),
            static_cast<uint32_t>(crc32(0, data.data() + 3, 4093)));
}

}  // namespace
}  // namespace engine
