#include "platform/file_times.h"

#include <cerrno>
#include <ctime>

#include "platform/local_time.h"

namespace platform {

namespace {

constexpr int kFirstDosYear = 1980;
constexpr int kLastDosYear = 2107;

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// A local broken-down time (its DST flag ignored: the zone decides) -> UTC seconds since
// 1970; nullopt when it cannot be converted.
std::optional<int64_t> UtcOfLocal(struct tm tm) {
  tm.tm_isdst = -1;
  errno = 0;
  const time_t t = mktime(&tm);
  if (t == static_cast<time_t>(-1) && errno != 0) return std::nullopt;
  return static_cast<int64_t>(t);
}

}  // namespace

TLocalDateTime LocalTimeOf(int64_t unixSeconds) {
  struct tm tm {};
  LocalTm(unixSeconds, tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0};
}

int32_t UtcToDosTime(int64_t unixSeconds) {
  struct tm tm {};
  if (!LocalTm(unixSeconds, tm)) return -1;
  const int year = tm.tm_year + 1900;
  if (year < kFirstDosYear || year > kLastDosYear) return -1;
  const uint32_t date = static_cast<uint32_t>(year - kFirstDosYear) << 9 |
                        static_cast<uint32_t>(tm.tm_mon + 1) << 5 |
                        static_cast<uint32_t>(tm.tm_mday);
  // A leap second (60) still packs as 58, like the file systems that never store it.
  const int second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
  const uint32_t time = static_cast<uint32_t>(tm.tm_hour) << 11 |
                        static_cast<uint32_t>(tm.tm_min) << 5 | static_cast<uint32_t>(second / 2);
  return static_cast<int32_t>(date << 16 | time);
}

std::optional<int64_t> DosTimeToUtc(int32_t dos) {
  const auto v = static_cast<uint32_t>(dos);
  const int second = static_cast<int>(v & 0x1F) * 2;
  const int minute = static_cast<int>(v >> 5 & 0x3F);
  const int hour = static_cast<int>(v >> 11 & 0x1F);
  const int day = static_cast<int>(v >> 16 & 0x1F);
  const int month = static_cast<int>(v >> 21 & 0x0F);
  const int year = static_cast<int>(v >> 25 & 0x7F) + kFirstDosYear;
  if (second > 59 || minute > 59 || hour > 23 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month)) {
    return std::nullopt;
  }
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return UtcOfLocal(tm);
}

}  // namespace platform
