// The exceptions a TFileStream raises, with the same words on every host. Internal to the file
// stream's backends.
#pragma once

#include <string>

namespace platform {

[[noreturn]] void RaiseReadError(int err, const std::u16string& what = u"Stream read error: ");
[[noreturn]] void RaiseWriteError(int err);
// EFCreateError when the open was to create the file, else EFOpenError.
[[noreturn]] void RaiseOpenError(bool create, const std::u16string& path, int err);

}  // namespace platform
