// Path resolution against a base directory, relative paths between two disk paths, and the
// conversion of a mask into an absolute pattern. Callers hand in the component's working
// directory (FWorkDir) as the default directory; an empty default means the process's current
// directory. No state of its own; thread-safe apart from reading the current directory and
// asking whether a directory exists. Nothing here raises.
#pragma once

#include <string>

namespace engine {

// dest relative to base (a directory ending in a backslash): "..\" once per component of
// base not shared with dest, then dest's remaining components and its file name. dest
// unchanged when the drive parts differ (ignoring case).
std::u16string RelativePath(const std::u16string& base, const std::u16string& dest);

// The absolute path of name against base (or against defaultDir when base is empty), or of
// base itself when name is empty. A name holding a colon or beginning with two backslashes
// comes back unchanged; a name with one leading backslash resolves against the current
// drive's root. With an empty name, a base holding a colon, or a base naming no existing
// directory, comes back unchanged.
std::u16string ResolvePath(const std::u16string& base, const std::u16string& name,
                           const std::u16string& defaultDir);

// A mask made absolute. Plain: the mask was a bare pattern relative to the base directory.
struct TResolvedMask {
  std::u16string Pattern;
  bool Plain = false;
};

// Resolves mask against dir (defaultDir when dir is empty). A leading separator or ".\"
// means the base directory; a mask with a colon, "..\" or "../", or beginning with two
// separators, is kept as it is.
TResolvedMask ResolveMask(const std::u16string& mask, const std::u16string& dir,
                          const std::u16string& defaultDir);

}  // namespace engine
