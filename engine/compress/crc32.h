// The ZIP CRC-32 (reflected polynomial 0xEDB88320). CalcCrc32 continues a running register:
// callers preset it to 0xFFFFFFFF and complement it once at the end of an item, so an item
// read in chunks needs no extra state. Crc32Step is the one-byte table step that also keys
// the traditional PKWARE cipher. Pure functions; safe from any thread.
#pragma once

#include <cstdint>

namespace engine {

// Preset of the register and the value the final register is XORed with.
constexpr uint32_t kCrc32Preset = 0xFFFFFFFF;

// Continues crc over count bytes of buffer, neither presetting nor complementing it.
// A null buffer or a count of 0 or less returns crc unchanged. Raises nothing.
uint32_t CalcCrc32(uint32_t crc, const void* buffer, int32_t count);

// One table step: (crc >> 8) ^ T[(crc ^ b) & 0xFF].
uint32_t Crc32Step(uint32_t crc, uint8_t b);

}  // namespace engine
