/*
 * Reads the clock as local time, and reads and sets the modification times of files as whole
 * seconds since 1970 in UTC.
 */
#include "platform/file_times.h"

#include <sys/stat.h>
#include <time.h>

#include <cerrno>

#include "platform/host_paths.h"
#include "platform/local_time.h"
#include "platform/streams.h"

namespace platform {

bool LocalTm(int64_t unixSeconds, struct tm& tm) {
  const auto t = static_cast<time_t>(unixSeconds);
  return localtime_r(&t, &tm) != nullptr;
}

TLocalDateTime NowLocal() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  TLocalDateTime local = LocalTimeOf(now.tv_sec);
  // Cut, not rounded: 987654321 ns gives 987, so the value stays below 1000.
  local.Millisecond = static_cast<int>(now.tv_nsec / 1000000);
  return local;
}

std::optional<int64_t> GetLastWriteUtc(const std::u16string& path) {
  const auto host = HostPathOf(path);
  struct stat st;
  if (!host || stat(host->c_str(), &st) != 0) return std::nullopt;
  return static_cast<int64_t>(st.st_mtim.tv_sec);
}

int SetLastWriteUtc(TFileStream& file, int64_t unixSeconds) {
  // UTIME_OMIT leaves the access time as it was.
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(unixSeconds), 0}};
  return futimens(file.Handle(), times) == 0 ? 0 : errno;
}

}  // namespace platform
