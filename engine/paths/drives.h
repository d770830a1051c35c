// Drive tests and directory-tree operations of the engine: floppy and removable drives, the
// removal of an emptied directory tree after a move, and the creation of a directory with
// all its missing parents. Touch the file system; no state; thread-safe as the file system
// is.
#pragma once

#include <string>

namespace engine {

// The drive of p is A: or B: (either case).
bool IsFloppyPath(const std::u16string& p);
// A floppy, or a drive the system reports as removable (a path without a drive lies on the
// current directory's drive). Never true on Linux except for floppy names.
bool IsRemovablePath(const std::u16string& p);

// Removes dir (ending in a backslash) and every subdirectory below it, deepest first. Files
// are never deleted, so a tree still holding one fails. True when dir is gone afterwards.
bool RemoveEmptyDirTree(const std::u16string& dir);

// Creates dir with all its missing parents. True when it exists afterwards or needs no
// creation (a root, a drive). False when a creation fails, e.g. a file stands in the way.
// Raises EZAException (native code 39, "Unable to create directory") for an empty dir.
bool ForceDirs(const std::u16string& dir);

}  // namespace engine
