// Where an item's name puts it on extraction. Archives are untrusted input: a stored name
// such as ../../x, a drive-relative C:..\x or a climb hidden behind doubled separators must
// not reach past the folder it is extracted into, while a full drive path (C:\..., the form
// a backup stores) is written where it says. Pure functions; thread-safe; raise nothing.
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

// Places a disk-form item name:
// - a letter, a colon and a separator at the very start make a full drive path;
// - two separators at the start make a network path;
// - anything else is relative to the destination: leading separators are dropped, and
//   colons are ordinary characters of the name (10:30 notes.txt);
// - nullopt (refused) when a relative name climbs out of the destination, or when a name
//   read as drive-relative (C:..\x) would, and for a name holding a NUL character.
std::optional<TItemPlacement> PlaceItemName(const std::u16string& name);

}  // namespace engine
