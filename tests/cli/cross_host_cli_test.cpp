// Archives agree across hosts: a backup made by this (Linux) build restores under the Windows
// build, and the Windows build's backups restore here and pass the peer tools. The Windows
// stashwick-cli.exe runs under Wine; the test is skipped unless STASHWICK_WINDOWS_CLI names
// it (scripts/test-windows does, in its own Wine prefix).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/cli/sample_tree.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

const std::string kCli = STASHWICK_CLI;

class CrossHost : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* exe = std::getenv("STASHWICK_WINDOWS_CLI");
    if (exe == nullptr || *exe == '\0') GTEST_SKIP() << "STASHWICK_WINDOWS_CLI is not set";
    windowsCli_ = exe;
    const char* wine = std::getenv("STASHWICK_WINE");
    wine_ = wine != nullptr && *wine != '\0' ? wine : "/usr/lib/wine/wine64";
    data_ = dir_.Host("data");
    sample_tree::Make(data_);
    original_ = sample_tree::Snapshot(data_);
    // Linux has no hidden attribute, and what Windows makes of a name is its own affair.
    for (auto& [name, item] : original_) item.hidden.reset();
  }
  // stashwick-cli.exe with args; host paths in args are given as Wine's drive Z:.
  testing_support::CommandResult Windows(std::vector<std::string> args) {
    for (auto& a : args) {
      if (a.starts_with("/")) a = "Z:" + a;
    }
    args.insert(args.begin(), {wine_, windowsCli_});
    return testing_support::Run(args);
  }

  TempDir dir_;
  std::string windowsCli_, wine_, data_;
  std::map<std::string, sample_tree::Item> original_;
};

TEST_F(CrossHost, ALinuxBackupRestoresUnderWindows) {
  const std::string archive = dir_.Host("linux.swk");
  auto r = testing_support::Run({kCli, "backup", "-q", "--small", "-o", archive, data_});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  r = Windows({"test", "-q", archive});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  r = Windows({"restore", "-q", archive, "--to", dir_.Host("out")});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  auto restored = sample_tree::Snapshot(dir_.Host("out") + data_);
  for (auto& [name, item] : restored) item.hidden.reset();
  EXPECT_EQ(restored, original_);
}

TEST_F(CrossHost, WindowsBackupsPassThePeersAndRestoreOnLinux) {
  for (const std::string mode : {"fast", "small"}) {
    SCOPED_TRACE(mode);
    const std::string archive = dir_.Host(mode + ".swk");
    std::vector<std::string> backup = {"backup", "-q", "-o", archive, data_};
    if (mode == "small") backup.push_back("--small");
    auto r = Windows(backup);
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    testing_support::ExpectPeersAccept(archive);
    r = testing_support::Run({kCli, "test", "-q", archive});
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    const std::string out = dir_.Host("out-" + mode);
    r = testing_support::Run({kCli, "restore", "-q", archive, "--to", out});
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    // The names carry drive Z:; where a restore below a folder puts another drive's items
    // is the restore's choice, so the tree is looked for in both places.
    std::string below = out + data_;
    if (!fs::exists(below)) below = out + "/Z" + data_;
    EXPECT_EQ(sample_tree::Snapshot(below), original_) << below;
  }
}

}  // namespace
