// A build without libdeflate: zlib computes the CRC-32.
#include "engine/compress/crc32.h"

#include <zlib.h>

namespace engine {

uint32_t CalcCrc32(uint32_t crc, const void* buffer, int32_t count) {
  if (buffer == nullptr || count <= 0) return crc;
  // zlib presets and complements internally; undo both so the register simply continues.
  return ~static_cast<uint32_t>(
      crc32(~crc, static_cast<const Bytef*>(buffer), static_cast<uInt>(count)));
}

}  // namespace engine
