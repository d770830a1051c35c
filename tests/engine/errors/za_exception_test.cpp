/*
 * Checks how an EZAException turns a native error code, an optional component and a list of
 * arguments into its ErrorCode and message text. The message is built from an optional component
 * name, the text shared by the native codes of one ErrorCode, and a suffix holding the native
 * code. The first three tests compare whole messages; the last walks the full code mapping and
 * looks only at the suffix.
 */
#include "engine/errors/za_exception.h"

#include <gtest/gtest.h>

#include "engine/component/t_component.h"
#include "engine/errors/error_tables.h"

namespace engine {
namespace {

TEST(EZAException, FileNotFoundCarriesPathAndFiveDigitCode) {
  EZAException e(12, nullptr, {std::u16string(u"C:\\x.swk")});
  EXPECT_EQ(e.NativeError, 12);
  EXPECT_EQ(e.ErrorCode, 6);
  EXPECT_EQ(e.Message(), u"File \"C:\\x.swk\" not found - Native error: 00012");
}

TEST(EZAException, NamedComponentPrefixesItsName) {
  TComponent arc;
  arc.Name = u"Arc1";
  EZAException e(12, &arc, {std::u16string(u"C:\\x.swk")});
  EXPECT_EQ(e.Message(), u"Arc1: File \"C:\\x.swk\" not found - Native error: 00012");
  TComponent unnamed;
  // A component whose Name was not set adds no prefix, not even the colon.
  EXPECT_EQ(EZAException(13, &unnamed).Message(), u"Archive is not open - Native error: 00013");
}

TEST(EZAException, NumbersFillDecimalPlaceholders) {
  // 5000000000 does not fit in 32 bits, so this fails if an argument is narrowed on its way into
  // the text.
  EZAException e(34, nullptr, {int64_t{5000000000}, int64_t{42}});
  EXPECT_EQ(e.Message(),
            u"Invalid compressed size, rfs.size = 5000000000, count = 42 - Native error: 00034");
  EXPECT_STREQ(e.what(),
               "Invalid compressed size, rfs.size = 5000000000, count = 42 - Native error: 00034");
}

TEST(EZAException, EveryNativeCodeMapsAsTheTableSays) {
  // ErrorCode -> the native codes that share its message.
  const std::vector<std::pair<int, std::vector<int>>> table = {
      {0, {0}},
      {1, {1, 2, 3, 4, 7, 16, 21, 24}},
      {2, {5}},
      {3, {6}},
      {4, {8}},
      {5, {9, 10, 29}},
      {6, {11, 12, 15, 18, 30, 31, 38, 42, 53, 54}},
      {7, {13, 14}},
      {8, {17}},
      {9, {19, 23}},
      {10, {20}},
      {11, {22, 25}},
      {12, {33}},
      {13, {26}},
      {14, {27}},
      {15, {28}},
      {16, {32}},
      {17, {34}},
      {18, {35}},
      {19, {36}},
      {20, {37}},
      {21, {39}},
      {22, {40}},
      {23, {41, 43}},
      {24, {44, 45}},
      {25, {46}},
      {26, {47}},
      {27, {48, 57}},
      {28, {49}},
      {29, {50}},
      {30, {51}},
      {31, {52}},
      {32, {55}},
      {33, {56}},
      {34, {58, 59}},
      {35, {60}},
      {36, {61}},
      {37, {62}},
  };
  int covered = 0;
  for (const auto& [errorCode, natives] : table) {
    for (int native : natives) {
      SCOPED_TRACE(native);
      EZAException e(native, nullptr);
      EXPECT_EQ(e.ErrorCode, errorCode);
      EXPECT_EQ(e.NativeError, native);
      const std::u16string& m = e.Message();
      // Must stop the test here: on a shorter message the unsigned subtraction below would wrap
      // and substr would throw. The 22 is 17 characters of fixed text plus five digits.
      ASSERT_GE(m.size(), 22u);
      const std::u16string tail = m.substr(m.size() - 22);
      EXPECT_EQ(tail.substr(0, 17), u" - Native error: ");
      for (char16_t c : tail.substr(17)) EXPECT_TRUE(c >= u'0' && c <= u'9');
      ++covered;
    }
  }
  // Native codes 0 to 62 are each listed once; 63, the first beyond them, falls back to ErrorCode
  // 0.
  EXPECT_EQ(covered, 63);
  EXPECT_EQ(ErrorCodeOfNative(63), 0);
  EXPECT_EQ(kErrorMessages.size(), 38u);
}

}  // namespace
}  // namespace engine
