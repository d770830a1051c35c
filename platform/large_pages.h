// Large pages for a long-lived block of memory that is written through from start to end
// (read-ahead buffers): the host maps it in a few large pages instead of faulting in every
// small one. Any thread.
#pragma once

#include <cstddef>

namespace platform {

// The alignment a block needs for AdviseLargePages to take effect on it.
constexpr size_t kLargePageAlign = size_t{2} << 20;

// Asks the host to back [block, block + size) with large pages when it next touches them.
// Only a hint: nothing happens where the host has none to give. Never raises.
void AdviseLargePages(void* block, size_t size) noexcept;

}  // namespace platform
