// The ZIP CRC-32 (reflected polynomial 0xEDB88320). CalcCrc32 continues a running register:
// callers preset it to 0xFFFFFFFF and complement it once at the end of an item, so an item
// read in chunks needs no extra state. Crc32Step is the one-byte table step that also keys
// the traditional PKWARE cipher. Pure functions; safe from any thread.
#pragma once

#include <array>
#include <cstdint>

namespace engine {

namespace crc32_detail {

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

inline constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();
static_assert(kCrcTable[1] == 0x77073096u && kCrcTable[255] == 0x2D02EF8Du);

}  // namespace crc32_detail

// Preset of the register and the value the final register is XORed with.
constexpr uint32_t kCrc32Preset = 0xFFFFFFFF;

// Continues crc over count bytes of buffer, neither presetting nor complementing it.
// A null buffer or a count of 0 or less returns crc unchanged. Raises nothing.
uint32_t CalcCrc32(uint32_t crc, const void* buffer, int32_t count);

// One table step: (crc >> 8) ^ T[(crc ^ b) & 0xFF]. Inline: the classic cipher takes two
// per byte of data.
inline uint32_t Crc32Step(uint32_t crc, uint8_t b) {
  return (crc >> 8) ^ crc32_detail::kCrcTable[(crc ^ b) & 0xFF];
}

}  // namespace engine
