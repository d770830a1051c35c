// Methods we cannot read say which they are, by name or number, whether or not damaged
// files are kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/text.h"
#include "tests/engine/reader/method_zip.h"

namespace engine::test {
namespace {

TEST_F(MethodEntries, UnsupportedMethodsNameThemselves) {
  const struct {
    uint16_t method;
    const char16_t* name;
  } cases[] = {{1, u"shrink"},   {3, u"reduce"}, {6, u"implode"},   {96, u"JPEG"},
               {97, u"WavPack"}, {98, u"PPMd"},  {77, u"method 77"}};
  std::vector<TPacked> entries;
  for (const auto& c : cases) {
    entries.push_back({"m" + std::to_string(c.method), c.method, 0, Bytes(20, 'x'), 0, 100});
  }
  Open(entries);
  for (bool keep : {false, true}) {
    zip_.ExtractCorruptedFiles = keep;
    for (size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(testing::Message() << "method " << cases[i].method << " keep " << keep);
      platform::TMemoryStream target;
      try {
        zip_.ExtractItemToStream(static_cast<int32_t>(i), target);
        ADD_FAILURE() << "no exception";
      } catch (const EZAException& e) {
        EXPECT_EQ(e.NativeError, 8);
        EXPECT_EQ(e.ErrorCode, 4);
        EXPECT_NE(e.Message().find(u"compression method " + std::u16string(cases[i].name) +
                                   u" is not supported) - Native error: 00008"),
                  std::u16string::npos)
            << platform::Utf16ToUtf8(e.Message());
      }
      EXPECT_EQ(target.Size(), 0);
    }
  }
  zip_.ExtractCorruptedFiles = true;
  const std::string out = ExtractAll();
  ASSERT_EQ(failures_.size(), std::size(cases));
  EXPECT_EQ(failures_[5].FileName, u"m98");
  EXPECT_FALSE(std::filesystem::exists(out + "/m98"));
}

}  // namespace
}  // namespace engine::test
