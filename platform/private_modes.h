// File stream modes of the platform's own, beside the public ones of streams.h. Internal to
// the platform layer.
#pragma once

#include <cstdint>

namespace platform {

// A TFileStream mode of the platform's own: a new file made exclusively (never an existing
// name, never one put there in between), readable and writable by its owner only. No open
// of ours can hold it yet, so no share is announced or checked.
constexpr uint16_t fmNewPrivateFile = 0x0200;

}  // namespace platform
