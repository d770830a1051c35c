// The user's well-known personal folders, as the backup wizard offers them. Host paths.
// Thread-safe.
#pragma once

#include <string>

namespace platform {

enum class TSpecialFolder { Music, Videos, Pictures, Documents, Favorites, Desktop };

// The user's folder of that kind, without a trailing separator; empty when the host has none.
// Windows asks the shell (SHGetKnownFolderPath). A Unix desktop names its folders in
// $XDG_CONFIG_HOME/user-dirs.dirs (XDG_MUSIC_DIR="$HOME/Music" and so on), else they are
// ~/Music, ~/Videos, ~/Pictures, ~/Documents and ~/Desktop; it has no favourites folder.
// Whether the folder exists is the caller's to check.
std::string SpecialFolder(TSpecialFolder kind);

}  // namespace platform
