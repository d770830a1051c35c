// Times through the C runtime's time zone (localtime_s / mktime follow the system's zone) and
// FILETIME, 100 ns since 1601, for the files themselves.
#include "platform/file_times.h"
#include "platform/local_time.h"
#include "platform/streams.h"
#include "platform/win32/win32_api.h"

namespace platform {

// The Microsoft localtime_s takes the result first and refuses times before 1970, for which this
// returns false.
bool LocalTm(int64_t unixSeconds, struct tm& tm) {
  const auto t = static_cast<time_t>(unixSeconds);
  return localtime_s(&tm, &t) == 0;
}

TLocalDateTime NowLocal() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  // One clock reading yields both parts, so second and millisecond always match. A remainder of
  // 1234567 ticks is 123 ms.
  const int64_t ticks = win32::TicksOf(now) - win32::kEpochDelta;
  TLocalDateTime local = LocalTimeOf(ticks / 10000000);
  local.Millisecond = static_cast<int>(ticks % 10000000 / 10000);
  return local;
}

std::optional<int64_t> GetLastWriteUtc(const std::u16string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (path.empty() ||
      !GetFileAttributesExW(win32::ApiPath(path).c_str(), GetFileExInfoStandard, &data)) {
    return std::nullopt;
  }
  return win32::UnixSecondsOf(data.ftLastWriteTime);
}

int SetLastWriteUtc(TFileStream& file, int64_t unixSeconds) {
  const FILETIME written = win32::FileTimeOfUnix(unixSeconds);
  // The two null pointers leave the creation and access times alone. The stream must have been
  // opened for writing, or SetFileTime is denied.
  if (!SetFileTime(LongToHandle(file.Handle()), nullptr, nullptr, &written)) {
    return win32::LastErrno();
  }
  return 0;
}

}  // namespace platform
