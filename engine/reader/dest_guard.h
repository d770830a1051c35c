// Where an item's name puts it on extraction. Archives are untrusted input: a stored name
// such as ../../x, a drive-relative C:..\x or a climb hidden behind doubled separators must
// not reach past the folder it is extracted into, while a full drive path (C:\..., the form
// a backup stores) is written where it says, unless full paths are rooted below the folder
// too (TFullPathRoot). Pure functions; thread-safe; raise nothing.
#pragma once

#include <optional>
#include <string>

namespace engine {

// True when name, taken relative to some folder, climbs above that folder once its "." and
// ".." segments are resolved in order. Both '\' and '/' separate segments; empty segments
// (doubled separators, a leading separator) are ignored.
bool NameLeavesBase(const std::u16string& name);

// An item name made ready for the disk.
struct TItemPlacement {
  // '\' separators, no doubled ones (a network path keeps its leading pair); a colon that
  // is not a drive's is the escaped character the platform layer maps to ':' on the host.
  std::u16string Name;
  // A full drive path ("C:\...") or a network path ("\\server\share\..."): the destination
  // folder does not apply.
  bool Absolute = false;
};

// How full paths are placed when they are to stay below the destination folder.
// - Off (BelowBase false): a full path goes where it says.
// - SoleDrive set ('C'): the full paths are all on that one drive and no relative name
//   shares its first level with one of them, so the drive level is dropped:
//   C:\Users\ann\a.txt -> Users\ann\a.txt. A backup made on this computer is always such
//   an archive (the host's root is drive C:; its notes sit beside the drive folder).
// - Otherwise each drive becomes a folder named by its upper-case letter (C:\Users\a.txt ->
//   C\Users\a.txt, D:\a.txt -> D\a.txt) and a network path goes below a folder UNC
//   (\\srv\share\a.txt -> UNC\srv\share\a.txt), so names from two drives or shares never
//   meet. (A relative name of the same archive keeps its own place: C\x and C:\x then meet.)
struct TFullPathRoot {
  bool BelowBase = false;
  char16_t SoleDrive = 0;  // upper-case drive letter whose level is dropped; 0: none
};

// The drive letter of a full drive path (also behind "\\?\"), upper case; 0 for a network
// path or a name relative to the destination.
char16_t FullPathDrive(const std::u16string& name);

// Places a disk-form item name:
// - a letter, a colon and a separator at the very start make a full drive path;
// - two separators at the start make a network path;
// - anything else is relative to the destination: leading separators are dropped, and
//   colons are ordinary characters of the name (10:30 notes.txt);
// - with root.BelowBase a full path is made relative as TFullPathRoot says;
// - nullopt (refused) when a relative name climbs out of the destination, or when a name
//   read as drive-relative (C:..\x) would, or a full path placed below it would
//   (C:\..\x), and for a name holding a NUL character.
std::optional<TItemPlacement> PlaceItemName(const std::u16string& name,
                                            const TFullPathRoot& root = {});

}  // namespace engine
