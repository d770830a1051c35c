// Leave-out rules that need POSIX: HOME's cache folder with a linked cache tag, and a named
// pipe inside a folder left out.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "jobs/backup_job.h"
#include "jobs/backup_rules.h"
#include "platform/file_facts.h"
#include "platform/host_paths.h"
#include "tests/jobs/leave_out_support.h"
#include "tests/support/test_support.h"

namespace jobs {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::WriteFileText;

using testing_leave_out::Folder;
using testing_leave_out::kTag;

TEST(LeaveOutRules, HomeCacheIsACacheAndACacheTagMustBeAFile) {
  TempDir dir;
  fs::create_directories(dir.Host("home/.cache/app"));
  fs::create_directories(dir.Host("home/linked"));
  WriteFileText(dir.Host("tag"), kTag);
  fs::create_symlink(dir.Host("tag"), dir.Host("home/linked/CACHEDIR.TAG"));
  const char* saved = std::getenv("HOME");
  const std::string savedHome = saved ? saved : "";
  setenv("HOME", dir.Host("home").c_str(), 1);
  TLeaveOutRules rules;
  rules.Caches = true;
  TLeaveOut leaveOut(rules);
  if (saved) {
    setenv("HOME", savedHome.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
  leaveOut.BeginFolder(Folder(dir, "home"));
  EXPECT_TRUE(leaveOut.Decide(Folder(dir, "home/.cache"), true).LeftOut);
  EXPECT_FALSE(leaveOut.Decide(Folder(dir, "home/linked"), true).LeftOut);
}

TEST(BackupChoices, ProblemsInsideAFolderLeftOutAreNotReported) {
  TempDir dir;
  fs::create_directories(dir.Host("data/cache"));
  WriteFileText(dir.Host("data/cache/CACHEDIR.TAG"), kTag);
  WriteFileText(dir.Host("data/a.txt"), "a");
  ASSERT_EQ(mkfifo(dir.Host("data/cache/pipe").c_str(), 0600), 0);  // reported elsewhere
  TBackupRequest request;
  request.Folders = {Folder(dir, "data")};
  request.ArchivePath = platform::HostToEnginePath(dir.Host("out.swk"));
  request.LeaveOut.Caches = true;
  const TJobResult result = RunBackup(request);
  ASSERT_TRUE(result.Completed);
  EXPECT_TRUE(result.Skipped.empty())
      << std::string(result.Skipped[0].begin(), result.Skipped[0].end());
  request.LeaveOut.Caches = false;
  EXPECT_FALSE(RunBackup(request).Skipped.empty());
}

}  // namespace
}  // namespace jobs
