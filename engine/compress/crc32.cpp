#include "engine/compress/crc32.h"

#include <array>

#include <zlib.h>

namespace engine {
namespace {

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();
static_assert(kCrcTable[1] == 0x77073096u && kCrcTable[255] == 0x2D02EF8Du);

}  // namespace

uint32_t CalcCrc32(uint32_t crc, const void* buffer, int32_t count) {
  if (buffer == nullptr || count <= 0) return crc;
  // zlib presets and complements internally; undo both so the register simply continues.
  const uLong z =
      crc32(static_cast<uLong>(~crc), static_cast<const Bytef*>(buffer), static_cast<uInt>(count));
  return ~static_cast<uint32_t>(z);
}

uint32_t Crc32Step(uint32_t crc, uint8_t b) {
  return (crc >> 8) ^ kCrcTable[(crc ^ b) & 0xFF];
}

}  // namespace engine
