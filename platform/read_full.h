// ReadFull: reads count bytes, going on after partial reads until the stream ends; returns how
// many it got (fewer only at the end or on a failed read).
#pragma once

#include <cstdint>

#include "platform/streams.h"

namespace platform {

inline int64_t ReadFull(TStream& source, uint8_t* buffer, int64_t count) {
  int64_t got = 0;
  while (got < count) {
    const int64_t n = source.Read(buffer + got, count - got);
    if (n <= 0) break;
    got += n;
  }
  return got;
}

}  // namespace platform
