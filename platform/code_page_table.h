// The host's table of an 8-bit code page, for the code-page conversions. Internal to the
// platform layer. Thread-safe.
#pragma once

#include <array>
#include <optional>

namespace platform {

// The UTF-16 unit each byte of the code page (a Windows number: 1252, 437) stands for; empty
// for a byte the host has no character for, or every byte when it lacks the code page.
std::array<std::optional<char16_t>, 256> HostCodePageTable(unsigned codePage);

}  // namespace platform
