// A TFileStream mode read as the access it asks for and the access it denies to other opens.
// Internal to the file stream's backends. Thread-safe.
#pragma once

#include <cstdint>

namespace platform {

struct TShareRequest {
  bool read = false;
  bool write = false;
  bool denyRead = false;
  bool denyWrite = false;
};

// The access and denials of a TFileStream mode (fmCreate: read, write, exclusive;
// fmShareCompat counts as exclusive). False for a mode with no meaning.
bool ParseShareMode(uint16_t mode, TShareRequest& share);

}  // namespace platform
