// The host part of temp_files.h. Internal to the platform layer. Thread-safe.
#pragma once

#include <string>

namespace platform {

// Six characters from [0-9a-z], drawn from the system's random source.
std::u16string RandomSuffix();

// Moves from over to in one step, unless another open (of ours at least) holds to and denies
// writing it, as Windows refuses to replace a file in use. False with errno (EACCES: held).
bool ReplaceUnlessHeld(const std::u16string& from, const std::u16string& to);

}  // namespace platform
