/*
 * Converts between level, mode and read chunk by fixed thresholds; a level survives the round
 * trip, but a mode may not: 2 becomes clFastest, which gives 1.
 */
#include "engine/compress/compression_modes.h"

namespace engine {

uint8_t ModeFromLevel(TZACompressionLevel level) {
  switch (level) {
    case TZACompressionLevel::clNone:
      return 0;
    case TZACompressionLevel::clFastest:
      return 1;
    case TZACompressionLevel::clNormal:
      return 6;
    case TZACompressionLevel::clMax:
      return 9;
  }
  // Reached only by a value outside the enumeration, which then counts as clFastest.
  return 1;
}

TZACompressionLevel LevelFromMode(uint8_t mode) {
  if (mode == 0) return TZACompressionLevel::clNone;
  if (mode <= 3) return TZACompressionLevel::clFastest;
  if (mode <= 6) return TZACompressionLevel::clNormal;
  return TZACompressionLevel::clMax;
}

int64_t ChunkSizeForMode(uint8_t mode) {
  if (mode == 0) return kChunkMedium;
  if (mode <= 3) return kChunkSmall;
  if (mode <= 6) return kChunkMedium;
  return kChunkLarge;
}

}  // namespace engine
