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
  // The path the item named from (its destination before any name was changed) is written
  // to: path itself when no other item claimed path or a path differing from it only in
  // case before; else the first of "name~2.ext", "name~3.ext", ... not claimed either (the
  // number goes before the last dot of the last name, or at its end). Another item is one
  // whose own destination differs: "aux.txt" held as "aux_.txt" and a real "aux_.txt" are two.
  std::u16string Claim(const std::u16string& path, const std::u16string& from);

 private:
  std::unordered_map<std::u16string, std::u16string> taken_;  // folded -> the claimer's from
};

}  // namespace engine
