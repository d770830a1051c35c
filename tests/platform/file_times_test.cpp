#include "platform/file_times.h"

#include <sys/stat.h>
#include <time.h>

#include <gtest/gtest.h>

#include "platform/streams.h"
#include "temp_dir.h"

namespace platform {
namespace {

int64_t LocalToUtc(int year, int month, int day, int hour, int minute, int second) {
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

constexpr int32_t Pack(int year, int month, int day, int hour, int minute, int second) {
  return static_cast<int32_t>(
      static_cast<uint32_t>(year - 1980) << 25 | static_cast<uint32_t>(month) << 21 |
      static_cast<uint32_t>(day) << 16 | hour << 11 | minute << 5 | second / 2);
}

TEST(DosTime, PacksLocalTimeWithHalvedSeconds) {
  const int64_t t = LocalToUtc(2024, 3, 15, 13, 45, 31);
  EXPECT_EQ(UtcToDosTime(t), Pack(2024, 3, 15, 13, 45, 30));
  EXPECT_EQ(DosTimeToUtc(Pack(2024, 3, 15, 13, 45, 30)), t - 1);
}

TEST(DosTime, YearLimits) {
  const int64_t first = LocalToUtc(1980, 1, 1, 0, 0, 0);
  EXPECT_EQ(UtcToDosTime(first), Pack(1980, 1, 1, 0, 0, 0));
  EXPECT_EQ(UtcToDosTime(first), 0x00210000);
  EXPECT_EQ(UtcToDosTime(first - 1), -1);
  EXPECT_EQ(DosTimeToUtc(0x00210000), first);

  const int64_t last = LocalToUtc(2107, 12, 31, 23, 59, 59);
  EXPECT_EQ(UtcToDosTime(last), Pack(2107, 12, 31, 23, 59, 58));
  EXPECT_EQ(static_cast<uint32_t>(UtcToDosTime(last)), 0xFF9FBF7Du);
  EXPECT_EQ(UtcToDosTime(last + 1), -1);
  EXPECT_EQ(DosTimeToUtc(Pack(2107, 12, 31, 23, 59, 58)), last - 1);
  EXPECT_EQ(UtcToDosTime(0), -1);
}

TEST(DosTime, InvalidFieldsGiveNothing) {
  const struct {
    const char* what;
    int32_t value;
  } cases[] = {
      {"month 0", Pack(2000, 0, 1, 0, 0, 0)},
      {"month 13", Pack(2000, 13, 1, 0, 0, 0)},
      {"day 0", Pack(2000, 1, 0, 0, 0, 0)},
      {"30 February", Pack(2000, 2, 30, 0, 0, 0)},
      {"29 February of 2001", Pack(2001, 2, 29, 0, 0, 0)},
      {"31 April", Pack(2000, 4, 31, 0, 0, 0)},
      {"hour 24", Pack(2000, 1, 1, 24, 0, 0)},
      {"minute 60", Pack(2000, 1, 1, 0, 60, 0)},
      {"second 60", Pack(2000, 1, 1, 0, 0, 60)},
      {"zero", 0},
      {"all bits", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(DosTimeToUtc(c.value).has_value());
  }
  EXPECT_TRUE(DosTimeToUtc(Pack(2000, 2, 29, 23, 59, 58)).has_value());
}

TEST(DosTime, RoundTripThroughARealFile) {
  testing::TTempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::u16string path = dir.Engine(u"stamped.txt");
  struct timespec atime {};
  for (const int32_t dos : {Pack(1980, 1, 1, 0, 0, 0), Pack(1999, 12, 31, 23, 59, 58),
                            Pack(2024, 7, 4, 12, 30, 14), Pack(2107, 12, 31, 23, 59, 58)}) {
    SCOPED_TRACE(dos);
    const auto utc = DosTimeToUtc(dos);
    ASSERT_TRUE(utc.has_value());
    {
      TFileStream f(path, fmCreate);
      struct stat st;
      ASSERT_EQ(fstat(f.Handle(), &st), 0);
      atime = st.st_atim;
      EXPECT_EQ(SetLastWriteUtc(f, *utc), 0);
    }
    EXPECT_EQ(GetLastWriteUtc(path), utc);
    EXPECT_EQ(UtcToDosTime(*GetLastWriteUtc(path)), dos);
    struct stat st;
    ASSERT_EQ(stat(dir.Host("stamped.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_atim.tv_sec, atime.tv_sec);  // only the last-write time changes
  }
  // An odd second survives in the file and is halved only when packed.
  {
    TFileStream f(path, fmOpenReadWrite | fmShareDenyNone);
    EXPECT_EQ(SetLastWriteUtc(f, 1600000001), 0);
  }
  EXPECT_EQ(GetLastWriteUtc(path), 1600000001);
  EXPECT_EQ(DosTimeToUtc(UtcToDosTime(1600000001)), 1600000000);

  EXPECT_TRUE(GetLastWriteUtc(dir.Engine()).has_value());  // folders have one too
  EXPECT_FALSE(GetLastWriteUtc(dir.Engine(u"missing")).has_value());
}

TEST(DosTime, NowLocalIsPlausible) {
  const TLocalDateTime now = NowLocal();
  const time_t t = time(nullptr);
  struct tm tm {};
  localtime_r(&t, &tm);
  EXPECT_EQ(now.Year, tm.tm_year + 1900);
  EXPECT_GE(now.Month, 1);
  EXPECT_LE(now.Month, 12);
  EXPECT_GE(now.Millisecond, 0);
  EXPECT_LE(now.Millisecond, 999);
}

}  // namespace
}  // namespace platform
