// Reading back a backup's checksum list (sha256sum's format, as ChecksumList writes it).
// No state; thread-safe.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "engine/crypto/sha256.h"

namespace jobs::verify {

// Stored name -> SHA-256 of every well-formed line; a line that is not one is counted in
// *badLines when given.
std::map<std::u16string, engine::TSha256Digest> ReadChecksumList(std::string_view text,
                                                                  int* badLines = nullptr);

}  // namespace jobs::verify
