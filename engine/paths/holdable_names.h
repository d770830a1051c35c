// Destination paths the host can hold: a name it cannot hold (a device name, a trailing dot,
// a character it refuses) is written under the name platform::HoldableName gives, and where
// the host folds case, a file whose path differs only in case from one restored already in
// the same pass gets a name of its own instead of replacing it.
#pragma once

#include <string>
#include <unordered_map>

namespace engine {

// path with each name after its head (a drive "C:\", "\\?\C:\" or a network share
// "\\server\share\", kept as it is) as the host can hold it. Separators are '\'.
std::u16string HoldablePath(const std::u16string& path);

// The file paths of one pass by their case-folded form.
class TCaseTwins {
 public:
  // path itself when no path differing from it only in case was claimed before; else the
  // first of "name~2.ext", "name~3.ext", ... not claimed either (the number goes before the
  // last dot of the last name, or at its end).
  std::u16string Claim(const std::u16string& path);

 private:
  std::unordered_map<std::u16string, std::u16string> taken_;  // folded -> as claimed
};

}  // namespace engine
