#include "engine/compress/crc32.h"

#include <libdeflate.h>

namespace engine {

uint32_t CalcCrc32(uint32_t crc, const void* buffer, int32_t count) {
  if (buffer == nullptr || count <= 0) return crc;
  // libdeflate, like zlib, presets and complements internally; undo both so the register
  // simply continues.
  return ~libdeflate_crc32(~crc, buffer, static_cast<size_t>(count));
}

}  // namespace engine
