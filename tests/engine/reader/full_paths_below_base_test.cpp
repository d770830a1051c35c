// Extraction with full paths rooted below BaseDir: every item lands below the destination,
// items of different drives and shares never meet, a climbing name is refused, and the
// destinations a preview is given are the ones extraction writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/text.h"
#include "tests/engine/component/extract_fixture.h"

namespace engine::test {
namespace {

namespace fs = std::filesystem;

class FullPathsBelowBase : public ExtractFixture {
 protected:
  // Every file below the temporary folder, relative to it, with its text.
  std::set<std::pair<std::string, std::string>> FilesOnDisk() const {
    std::set<std::pair<std::string, std::string>> out;
    for (const auto& e : fs::recursive_directory_iterator(tmp_.Host())) {
      if (!e.is_regular_file()) continue;
      const std::string rel = fs::relative(e.path(), tmp_.Host()).string();
      if (rel == "test.zip") continue;
      const auto bytes = testing_support::ReadFileBytes(e.path().string());
      out.emplace(rel, std::string(bytes.begin(), bytes.end()));
    }
    return out;
  }
};

TEST_F(FullPathsBelowBase, TwoDrivesAndAShareNeverMeetAndAClimbIsRefused) {
  MakeZip(R"PY(
build(ZIP, [entry('C:/Data/a.txt', b'from C'), entry('D:/Data/a.txt', b'from D'),
            entry('//srv/share/Data/a.txt', b'from a share'), entry('C:/Data/Sub/', attr=0x10),
            entry('C:/../D/Data/a.txt', b'climbs into D'), entry('docs/b.txt', b'relative')])
)PY");
  OpenZip();
  zip_.BaseDir = MakeOutDir();
  zip_.Options.FullPathsBelowBase = true;
  const std::vector<std::u16string> planned = zip_.ExtractDestinations();
  zip_.ExtractMatching(u"*.*", 63, u"");

  const std::set<std::pair<std::string, std::string>> want = {
      {"out/C/Data/a.txt", "from C"},
      {"out/D/Data/a.txt", "from D"},
      {"out/UNC/srv/share/Data/a.txt", "from a share"},
      {"out/docs/b.txt", "relative"}};
  EXPECT_EQ(FilesOnDisk(), want);
  EXPECT_TRUE(fs::is_directory(tmp_.Host("out/C/Data/Sub")));
  ASSERT_EQ(failures_.size(), 1u);
  EXPECT_EQ(failures_[0].NativeError, 19);
  EXPECT_EQ(platform::Utf16ToUtf8(failures_[0].FileName), "C:\\..\\D\\Data\\a.txt");

  ASSERT_EQ(planned.size(), 6u);
  const std::string out = platform::Utf16ToUtf8(zip_.BaseDir);
  EXPECT_EQ(platform::Utf16ToUtf8(planned[0]), out + "C\\Data\\a.txt");
  EXPECT_EQ(platform::Utf16ToUtf8(planned[2]), out + "UNC\\srv\\share\\Data\\a.txt");
  EXPECT_EQ(platform::Utf16ToUtf8(planned[3]), out + "C\\Data\\Sub\\");
  EXPECT_TRUE(planned[4].empty());
}

TEST_F(FullPathsBelowBase, ABackupOfOneDriveLosesItsDriveLevel) {
  MakeZip(R"PY(
build(ZIP, [entry('C:/home/ann/a.txt', b'a'), entry('C:/home/ann/Sub/', attr=0x10),
            entry('c:/home/ann/Sub/b.txt', b'b')])
)PY");
  OpenZip();
  // Off, a preview names the stored paths themselves.
  EXPECT_EQ(platform::Utf16ToUtf8(zip_.ExtractDestinations()[0]), "C:\\home\\ann\\a.txt");

  zip_.BaseDir = MakeOutDir();
  zip_.Options.FullPathsBelowBase = true;
  zip_.ExtractMatching(u"*.*", 63, u"");
  EXPECT_TRUE(failures_.empty());
  const std::set<std::pair<std::string, std::string>> want = {{"out/home/ann/a.txt", "a"},
                                                              {"out/home/ann/Sub/b.txt", "b"}};
  EXPECT_EQ(FilesOnDisk(), want);
}

}  // namespace
}  // namespace engine::test
