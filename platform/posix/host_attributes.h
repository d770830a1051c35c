// Windows attribute bits of a host file, shared by the attribute calls and the directory
// search so both report the same. Internal to the platform layer. Thread-safe: pure.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string_view>

namespace platform {

// Directory for folders, archive for regular files, system for anything else (pipes,
// sockets, devices); read-only when no write bit is set; hidden when hostName begins with
// a dot.
uint32_t AttributesOf(const struct stat& st, std::string_view hostName);

// The last component of a host path, ignoring trailing slashes ("" for "/").
std::string_view HostBaseName(std::string_view hostPath);

}  // namespace platform
