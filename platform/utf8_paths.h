// Host paths held as UTF-8 text (what the command line holds on every host) as the standard
// library's paths, and back. A narrow std::filesystem::path is read in the ANSI code page on
// Windows, so every conversion goes through char8_t; on Linux the bytes pass as they are.
// Thread-safe: pure functions.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

std::filesystem::path FsPathOf(std::string_view utf8);
std::string Utf8Of(const std::filesystem::path& path);

// The absolute, lexically normal form of a host path (relative to the current folder).
std::string AbsoluteHostPath(std::string_view utf8);

}  // namespace platform
