// What names the host holds as they are. Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// One engine name component as this host can hold it: on Windows by the rules of
// windows_names.h; on a Unix host the name itself (its host mapping holds every name).
std::u16string HoldableName(std::u16string_view name);

// True where names that differ only in case name one file (Windows), so a second such name
// restored beside the first would replace it.
bool HostFoldsCase();

// True where a dot at the end of a name is not part of it (Windows: "x." is the file "x");
// elsewhere "x." and "x" are two files, and a backup must keep them apart.
bool HostDropsTrailingDot();

// True where an escaped character in an engine name (EscapedNameChar of ':' or '\\') names
// the character itself on the host (a Unix host's lossless mapping); on Windows it stays in
// the name, so the file's name is not the one it had.
bool HostUnescapesNames();

}  // namespace platform
