// The host part of temp_files.h. Internal to the platform layer. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Six characters from [0-9a-z], drawn from the system's random source (the clock when that
// has nothing to give; a name made of them is still created exclusively). Portable.
std::u16string RandomSuffix();

// Fills bytes from the system's random source; false when it has nothing to give.
bool SystemRandom(unsigned char* bytes, size_t count);
// A value that differs between moments and between processes: the clock and the process id.
uint64_t ClockSeed();

// Moves from over to in one step, unless another open (of ours at least) holds to and denies
// writing it, as Windows refuses to replace a file in use. False with errno (EACCES: held).
bool ReplaceUnlessHeld(const std::u16string& from, const std::u16string& to);

}  // namespace platform
