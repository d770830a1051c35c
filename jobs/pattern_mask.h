// Patterns as a person types them (a host path /home/ann/*, a stored path C:/home/ann/*, or a
// name *.odt) turned into the engine masks over stored names that restores select with and
// backups leave out with. Pure function.
#pragma once

#include <string>

namespace jobs {

// A rooted host path gets the drive C: a backup stores; a path with a drive and a name mask
// keep theirs. Each character after the drive goes through the host's StoredPatternChar (its
// separators become '/', characters stored escaped are escaped), wildcards are kept, and a
// trailing '/' stands for everything below that folder.
std::u16string PatternMask(const std::string& typed);

}  // namespace jobs
