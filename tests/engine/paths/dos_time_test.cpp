/*
 * Checks the packing of a local date and time into one 32-bit value, then writes such a value to a
 * real file and reads it back by name and through the host's own modification time. The date fills
 * the high 16 bits and the time the low 16. Unrepresentable dates pack to 0, while a failed file
 * lookup gives -1.
 */
#include "engine/paths/dos_time.h"

#include <gtest/gtest.h>

#include <ctime>
#include <vector>

#include "platform/streams.h"
#include "tests/support/test_support.h"

namespace engine {
namespace {

TEST(DateTimeToDosTime, PacksDateHighAndTimeLow) {
  struct Case {
    platform::TLocalDateTime Time;
    uint32_t Expected;
  };
  // The high half is (year - 1980) * 512 + month * 32 + day, the low half hour * 2048 + minute *
  // 32 + second / 2. Second 59 therefore packs as 29, the same as second 58.
  const std::vector<Case> cases = {
      {{1979, 12, 31, 23, 59, 59, 999}, 0},
      {{2108, 1, 1, 0, 0, 0, 0}, 0},
      {{1980, 1, 1, 0, 0, 0, 0}, (1u * 32 + 1) << 16},
      {{2001, 2, 3, 13, 45, 59, 999},
       ((21u * 512 + 2 * 32 + 3) << 16) | (13 * 2048 + 45 * 32 + 29)},
      {{2001, 2, 3, 13, 45, 58, 0}, ((21u * 512 + 2 * 32 + 3) << 16) | (13 * 2048 + 45 * 32 + 29)},
      {{2107, 12, 31, 23, 59, 58, 0},
       ((127u * 512 + 12 * 32 + 31) << 16) | (23 * 2048 + 59 * 32 + 29)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Time.Year) + "-" + std::to_string(c.Time.Month) + "-" +
                 std::to_string(c.Time.Day));
    EXPECT_EQ(static_cast<uint32_t>(DateTimeToDosTime(c.Time)), c.Expected);
  }
  // The packed value is compared as a signed number: dates from 2044 on are negative.
  EXPECT_LT(DateTimeToDosTime({2107, 12, 31, 23, 59, 58, 0}), 0);
}

TEST(GetFileDosTime, DirectoriesAndMissingNamesGiveMinusOne) {
  testing_support::TempDir tmp;
  EXPECT_EQ(GetFileDosTime(tmp.Engine()), -1);
  EXPECT_EQ(GetFileDosTime(tmp.Engine() + u"\\"), -1);
  EXPECT_EQ(GetFileDosTime(tmp.Engine("missing.txt")), -1);
}

TEST(SetFileDosTime, RoundTripsThroughARealFile) {
  testing_support::TempDir tmp;
  const std::u16string path = tmp.Engine("a.txt");
  // The second is even, so the two-second steps lose nothing.
  const int32_t dos = DateTimeToDosTime({2020, 6, 15, 13, 45, 58, 0});
  {
    platform::TFileStream file(path, platform::fmCreate);
    file.WriteBuffer("abc", 3);
    // Stamped after the write, since writing would move the modification time again.
    EXPECT_EQ(SetFileDosTime(file, dos), 0);
  }
  EXPECT_EQ(GetFileDosTime(path), dos);

  // The host sees the same instant, taken as local time.
  std::tm local{};
  local.tm_year = 2020 - 1900;
  local.tm_mon = 5;
  local.tm_mday = 15;
  local.tm_hour = 13;
  local.tm_min = 45;
  local.tm_sec = 58;
  // A negative value lets mktime work out whether daylight saving applies.
  local.tm_isdst = -1;
  EXPECT_EQ(testing_support::ModifiedTime(tmp.Host("a.txt")), std::mktime(&local));
}

TEST(SetFileDosTime, InvalidValueGivesAnErrorCode) {
  testing_support::TempDir tmp;
  platform::TFileStream file(tmp.Engine("b.txt"), platform::fmCreate);
  // Month 13 is no date.
  const int32_t bad = static_cast<int32_t>(((40u * 512 + 13 * 32 + 1) << 16));
  EXPECT_NE(SetFileDosTime(file, bad), 0);
}

}  // namespace
}  // namespace engine
