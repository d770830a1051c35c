// Safety on Linux only: a backup's file modes, links to the archive, and named pipes.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <filesystem>

#include "jobs/backup_job.h"
#include "tests/jobs/safety_fixture.h"
#include "tests/support/test_support.h"

namespace jobs {
namespace {

using namespace jobs::safety;
namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::TempDir;

TEST(BackupSafety, TheNewArchiveReplacesTheOldOneAndAStalePartialFileIsRemoved) {
  TempDir dir;
  MakeData(dir, 1);
  // What a killed run left behind: nobody holds it any more.
  testing_support::WriteFileText(dir.Host(".out.swk.partial-1"), "half an archive");
  testing_support::WriteFileText(dir.Host("out.swk"), "the previous backup");
  chmod(dir.Host("out.swk").c_str(), 0600);
  const TJobResult r = RunBackup(Request(dir, "out.swk"));
  ASSERT_TRUE(r.Completed) << platform::Utf16ToUtf8(r.FatalMessage);
  EXPECT_EQ(r.ItemsDone, 3);
  EXPECT_TRUE(PartialFiles(dir.Host()).empty());
  struct stat st {};
  stat(dir.Host("out.swk").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "a private backup stays private";
  if (auto unzip = testing_support::FindTool("unzip")) {
    const auto t = testing_support::Run({*unzip, "-t", dir.Host("out.swk")});
    EXPECT_EQ(t.ExitCode, 0) << t.Output;
  }
}

TEST(BackupSafety, ALinkToTheArchiveStaysALink) {
  TempDir dir;
  MakeData(dir, 1);
  fs::create_directories(dir.Host("store"));
  testing_support::WriteFileText(dir.Host("store/real.swk"), "the previous backup");
  fs::create_symlink(dir.Host("store/real.swk"), dir.Host("link.swk"));
  ASSERT_TRUE(RunBackup(Request(dir, "link.swk")).Completed);
  EXPECT_TRUE(fs::is_symlink(dir.Host("link.swk")));
  EXPECT_GT(fs::file_size(dir.Host("store/real.swk")), 4u * 1048576);
}

TEST(BackupSafety, MissesAreNamedAndABackupOfNothingFails) {
  TempDir dir;
  MakeData(dir, 1);
  ASSERT_EQ(mkfifo(dir.Host("data/pipe").c_str(), 0600), 0);
  fs::create_symlink(dir.Host("nowhere"), dir.Host("data/dangling"));
  fs::create_directory_symlink(dir.Host("data/sub"), dir.Host("data/loop"));
  TBackupRequest request = Request(dir, "out.swk");
  request.Folders.push_back(Folder(dir, "missing"));
  const TJobResult r = RunBackup(request);
  ASSERT_TRUE(r.Completed) << platform::Utf16ToUtf8(r.FatalMessage);
  const std::string skipped = Joined(r.Skipped);
  for (const std::string& named : {dir.Host("data/pipe") + ": left out, a named pipe",
                                   dir.Host("missing") + "/: the folder does not exist"}) {
    EXPECT_NE(skipped.find(named), std::string::npos) << named << " in\n" << skipped;
  }
  // Links, dangling or to a folder, are backed up as links: nothing to name.
  EXPECT_EQ(r.Skipped.size(), 2u) << skipped;

  // No file at all, only an empty folder and what could not be read: not a backup to keep.
  testing_support::WriteFileText(dir.Host("keep.swk"), "the previous backup");
  fs::create_directories(dir.Host("hollow/empty"));
  ASSERT_EQ(mkfifo(dir.Host("hollow/pipe").c_str(), 0600), 0);
  TBackupRequest nothing;
  nothing.Folders = {Folder(dir, "missing"), Folder(dir, "hollow")};
  nothing.ArchivePath = dir.Engine("keep.swk");
  const TJobResult none = RunBackup(nothing);
  EXPECT_FALSE(none.Completed);
  EXPECT_NE(platform::Utf16ToUtf8(none.FatalMessage).find("Nothing could be read"),
            std::string::npos);
  EXPECT_EQ(Joined(none.Skipped), dir.Host("missing") + "/: the folder does not exist\n" +
                                      dir.Host("hollow/pipe") + ": left out, a named pipe\n");
  const auto kept = ReadFileBytes(dir.Host("keep.swk"));
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "the previous backup");
  EXPECT_TRUE(PartialFiles(dir.Host()).empty());
}

}  // namespace
}  // namespace jobs
