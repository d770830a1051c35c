// Whether a relative item name, written below a destination folder, would land outside it.
// Archives are untrusted input: a stored name such as ../../x must not reach past the folder
// it is extracted into. Pure function; thread-safe; raises nothing.
#pragma once

#include <string>

namespace engine {

// True when name, taken relative to some folder, climbs above that folder once its "." and
// ".." segments are resolved in order. Both '\' and '/' separate segments; empty segments
// (doubled separators, a leading separator) are ignored.
bool NameLeavesBase(const std::u16string& name);

}  // namespace engine
