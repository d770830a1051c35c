// stashwick-cli as a script sees it: exit statuses, output rows, help, missing archives.
#include <gtest/gtest.h>
#include <filesystem>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

const std::string kCli = STASHWICK_CLI;

TEST(Cli, HelpAndBadUsage) {
  for (const char* command : {"backup", "restore", "list", "extract", "test"}) {
    SCOPED_TRACE(command);
    auto r = testing_support::Run({kCli, command, "--help"});
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_NE(r.Output.find("usage: stashwick-cli"), std::string::npos);
  }
  EXPECT_EQ(testing_support::Run({kCli}).ExitCode, 64);
  EXPECT_EQ(testing_support::Run({kCli, "frobnicate"}).ExitCode, 64);
  EXPECT_EQ(testing_support::Run({kCli, "backup", "folder"}).ExitCode, 64);  // no -o
}

TEST(Cli, MissingArchivesAreReportedAndNothingIsCreated) {
  TempDir dir;
  const std::string missing = dir.Host("none.swk");
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{"list", missing},
                                             {"test", missing},
                                             {"restore", missing},
                                             {"extract", missing, "--to", dir.Host()}}) {
    SCOPED_TRACE(args[0]);
    args.insert(args.begin(), kCli);
    auto r = testing_support::Run(args);
    EXPECT_EQ(r.ExitCode, 2) << r.Output;
    // Named as the user typed it, not in the engine's C:\ form.
    EXPECT_NE(r.Output.find("\"" + missing + "\" was not found"), std::string::npos) << r.Output;
    EXPECT_FALSE(fs::exists(missing));
  }
}

TEST(Cli, FatalErrorsNameHostPaths) {
  TempDir dir;
  fs::create_directories(dir.Host("data"));
  const std::string target = dir.Host("no/such/folder/b.swk");
  const auto r = testing_support::Run({kCli, "backup", "-o", target, dir.Host("data")});
  EXPECT_EQ(r.ExitCode, 2) << r.Output;
  EXPECT_NE(r.Output.find("Cannot create file \"" + target + "\""), std::string::npos) << r.Output;
  EXPECT_EQ(r.Output.find("C:\\"), std::string::npos) << r.Output;
}

TEST(Cli, BackupListTestAndExtract) {
  TempDir dir;
  fs::create_directories(dir.Host("data/sub"));
  testing_support::WriteFileText(dir.Host("data/a.txt"), "hello hello hello hello");
  testing_support::WriteFileText(dir.Host("data/sub/b.txt"), "b");
  const std::string archive = dir.Host("out.swk");
  auto r = testing_support::Run({kCli, "backup", "--small", "-o", archive, dir.Host("data")});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(r.Output, "");  // off a terminal only results and errors

  r = testing_support::Run({kCli, "list", archive});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  // size, packed size, method, date, time, CRC-32 as 8 hex digits, stored name last
  EXPECT_NE(r.Output.find("Deflate"), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find("8D3D51E3  " + dir.Host("data/a.txt")), std::string::npos) << r.Output;

  r = testing_support::Run({kCli, "test", archive});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(r.Output.find("OK"), std::string::npos);

  fs::create_directories(dir.Host("out"));
  r = testing_support::Run({kCli, "extract", archive, "--to", dir.Host("out"), "*.txt"});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
}

TEST(Cli, TestNamesEachBadItemAndExitsOne) {
  TempDir dir;
  fs::create_directories(dir.Host("data"));
  testing_support::WriteFileText(dir.Host("data/a.txt"), "some text that will be damaged");
  const std::string archive = dir.Host("bad.swk");
  ASSERT_EQ(testing_support::Run({kCli, "backup", "-o", archive, dir.Host("data")}).ExitCode, 0);
  // Flip one data byte of the stored file (it follows its local header and extra field).
  auto bytes = testing_support::ReadFileBytes(archive);
  const std::string needle = "some text";
  auto it = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
  ASSERT_NE(it, bytes.end());
  *it ^= 0xFF;
  testing_support::WriteFileBytes(archive, bytes);
  auto r = testing_support::Run({kCli, "test", archive});
  EXPECT_EQ(r.ExitCode, 1) << r.Output;
  EXPECT_NE(r.Output.find("a.txt"), std::string::npos) << r.Output;
}

}  // namespace
