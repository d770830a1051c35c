// Writers of one backup set take turns: a prune or a run added to the set waits while another
// writer holds the set, then goes on; dry runs and other sets do not wait. The lock file lives
// in the user's state folder, never beside the set's archives.
#include "jobs/history/set_lock.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>

#include "jobs/history/history_backup.h"
#include "jobs/history/prune.h"
#include "platform/host_paths.h"
#include "platform/text.h"
#include "tests/support/test_support.h"

namespace jobs::history {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::TempDir;
using testing_support::WriteFileText;

class SetLock : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.Host("home"));
    fs::create_directories(dir_.Host("set"));
    WriteFileText(dir_.Host("home/a.txt"), "alpha");
    setenv("XDG_STATE_HOME", dir_.Host("state").c_str(), 1);
  }
  void TearDown() override { unsetenv("XDG_STATE_HOME"); }

  std::u16string Set(const std::string& name = "home.swk") {
    return platform::HostToEnginePath(dir_.Host("set/" + name));
  }
  TBackupRequest Backup(const std::u16string& set) {
    TBackupRequest request;
    request.Folders = {platform::HostToEnginePath(dir_.Host("home") + "/")};
    request.ArchivePath = set;
    return request;
  }
  TPruneRequest Prune(bool dryRun) {
    TPruneRequest request;
    request.ArchivePath = Set();
    request.Rules.Last = 1;
    request.DryRun = dryRun;
    return request;
  }

  TempDir dir_;
};

TEST_F(SetLock, OneFilePerSetInTheStateFolder) {
  EXPECT_EQ(SetLockPath(Set()), SetLockPath(Set()));
  EXPECT_NE(SetLockPath(Set()), SetLockPath(Set("other.swk")));
  EXPECT_EQ(SetLockPath(Set()).rfind(dir_.Host("state/stashwick/sets/"), 0), 0u);
}

TEST_F(SetLock, WritersOfOneSetTakeTurns) {
  ASSERT_TRUE(RunHistoryBackup(Backup(Set())).Completed);
  WriteFileText(dir_.Host("home/b.txt"), "bravo");
  ASSERT_TRUE(RunHistoryBackup(Backup(Set())).Completed);

  std::optional<TSetLock> held(Set());
  // Neither a run nor a prune writes the set while another writer holds it.
  auto backup = std::async(std::launch::async, [&] { return RunHistoryBackup(Backup(Set())); });
  auto prune = std::async(std::launch::async, [&] { return RunPrune(Prune(false)); });
  EXPECT_EQ(backup.wait_for(300ms), std::future_status::timeout);
  EXPECT_EQ(prune.wait_for(0ms), std::future_status::timeout);
  // Looking and other sets do not wait.
  EXPECT_TRUE(RunPrune(Prune(true)).Result.Completed);
  EXPECT_TRUE(RunHistoryBackup(Backup(Set("other.swk"))).Completed);

  held.reset();
  EXPECT_TRUE(backup.get().Completed);
  const TPruneReport pruned = prune.get();
  EXPECT_TRUE(pruned.Result.Completed) << platform::Utf16ToUtf8(pruned.Result.FatalMessage);
  // Nothing of the lock beside the archives.
  for (const auto& entry : fs::directory_iterator(dir_.Host("set")))
    EXPECT_EQ(entry.path().filename().string().find(".lock"), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace jobs::history
