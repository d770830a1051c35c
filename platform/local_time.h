// The host's local time zone, for the packed DOS date-times of file_times.h. Internal to the
// platform layer. Thread-safe.
#pragma once

#include <cstdint>
#include <ctime>

namespace platform {

// UTC seconds since 1970 -> the local broken-down time; false when the host cannot tell.
bool LocalTm(int64_t unixSeconds, struct tm& tm);

}  // namespace platform
