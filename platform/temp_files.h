// Unique temporary files (GetTempFileName): created empty with mkstemp in dir, or in
// $TMPDIR (else /tmp) when dir is empty, with the given name prefix. Thread-safe.
#pragma once

#include <string>

namespace platform {

// Returns the engine-form path of the new, empty, closed file; empty when none could be
// made.
std::u16string MakeTempFileName(const std::u16string& dir, const std::u16string& prefix);

}  // namespace platform
