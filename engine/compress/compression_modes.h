// The compression settings of the archive component: the level and the mode (0-9) describe
// one setting, and the chunk in which an item's source is read depends on the item's mode.
// Pure functions; thread-safe; nothing here raises.
#pragma once

#include <cstdint>

#include "engine/component/za_types.h"

namespace engine {

// clNone 0, clFastest 1, clNormal 6, clMax 9.
uint8_t ModeFromLevel(TZACompressionLevel level);
// 0 clNone, 1-3 clFastest, 4-6 clNormal, 7-9 clMax. REQUIRES: mode <= 9 (above counts as 9).
TZACompressionLevel LevelFromMode(uint8_t mode);

constexpr int64_t kChunkSmall = 524288;    // modes 1-3
constexpr int64_t kChunkMedium = 1048576;  // mode 0 and modes 4-6
constexpr int64_t kChunkLarge = 1572864;   // modes 7-9

// Bytes of source read (and deflated) at a time for an item of this mode.
int64_t ChunkSizeForMode(uint8_t mode);

}  // namespace engine
