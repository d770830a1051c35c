// A backup cut short (an interrupted download or copy): list and test say that its items were
// rebuilt from local headers; test fails and names the entry that is cut short.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

const std::string kCli = STASHWICK_CLI;

TEST(CliCutArchive, ListAndTestSayTheDirectoryWasRebuiltAndNameTheCutEntry) {
  TempDir dir;
  fs::create_directories(dir.Host("data"));
  testing_support::WriteFileText(dir.Host("data/a.txt"), "first file");
  testing_support::WriteFileBytes(dir.Host("data/z-last.bin"), testing_support::MakeData(20000, 5));
  const std::string archive = dir.Host("b.swk");
  auto r = testing_support::Run({kCli, "backup", "-o", archive, dir.Host("data")});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  const auto whole = testing_support::ReadFileBytes(archive);
  struct Case {
    const char* name;
    size_t size;
    bool largeCut;  // the large file's data is cut short
  };
  // Cut inside the directory: every entry is whole. Cut inside the large file's data.
  for (const Case& c : {Case{"in the directory", whole.size() - 30, false},
                        Case{"in the large file", whole.size() / 2, true}}) {
    SCOPED_TRACE(c.name);
    testing_support::WriteFileBytes(dir.Host("cut.swk"),
                                    std::vector<uint8_t>(whole.begin(), whole.begin() + c.size));
    auto list = testing_support::Run({kCli, "list", dir.Host("cut.swk")});
    EXPECT_EQ(list.ExitCode, 0) << list.Output;
    EXPECT_NE(list.Output.find("rebuilt from local headers"), std::string::npos) << list.Output;
    // The large file is cut short whichever order the entries have; the small one is whole
    // when only the directory is gone.
    EXPECT_NE(list.Output.find("z-last.bin"), std::string::npos) << list.Output;
    if (!c.largeCut) {
      EXPECT_NE(list.Output.find("a.txt"), std::string::npos) << list.Output;
    }

    auto test = testing_support::Run({kCli, "test", dir.Host("cut.swk")});
    EXPECT_EQ(test.ExitCode, 1) << test.Output;
    EXPECT_NE(test.Output.find("rebuilt from local headers"), std::string::npos) << test.Output;
    EXPECT_EQ(test.Output.find("OK\n"), std::string::npos) << test.Output;
    EXPECT_EQ(test.Output.find("z-last.bin: its data is cut short") != std::string::npos,
              c.largeCut)
        << test.Output;
  }
}

}  // namespace
