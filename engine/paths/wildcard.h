// Wildcard masks: '*' stands for any run of characters (separators included), '?' for one
// character. A mask is never split at ';' or anything else. MatchPathMask selects files found
// on disk (exclusion and no-compression masks); MatchNameMask selects archive items. No
// state; thread-safe. Nothing here raises.
#pragma once

#include <string>

namespace engine {

// Whether text matches mask. A mask (or the rest of a mask after a star) that is exactly
// "*.*" matches everything. A star is tried against 0 .. L-1 of the L characters left, so a
// star followed by more mask never swallows all of the text. With ignoreCase both characters
// are upper-cased before they are compared.
bool MatchWildcard(std::u16string_view text, std::u16string_view mask, bool ignoreCase);

// Item selection: the first "*.*" of mask acts as "*"; a mask ending in a dot selects names
// without an extension; a name's trailing dot is ignored. An empty mask matches nothing.
bool MatchNameMask(const std::u16string& name, const std::u16string& mask);

// Whether the full disk path name matches mask, relative to workDir (FWorkDir). A plain mask
// without separators (*.tmp) matches by file or directory name at any depth; a mask with a
// drive or a leading separator matches in its own directory, and one whose file part is
// "*.*" at any depth below it.
bool MatchPathMask(const std::u16string& name, const std::u16string& mask, bool isDir,
                   const std::u16string& workDir);

}  // namespace engine
