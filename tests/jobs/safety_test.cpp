// What a user must be able to trust: a backup replaces the previous archive only when whole,
// a cancel stops a job and leaves files as they were, every miss is named, and a question
// that comes up again can be answered once for the rest of the job.
#include <gtest/gtest.h>
#include <atomic>
#include <filesystem>
#include <mutex>

#include "jobs/backup_job.h"
#include "jobs/partial_archive.h"
#include "jobs/restore_job.h"
#include "platform/host_paths.h"
#include "platform/prompts.h"
#include "platform/streams.h"
#include "platform/text.h"
#include "tests/jobs/safety_fixture.h"
#include "tests/support/test_support.h"

namespace jobs {
namespace {

using namespace jobs::safety;
namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::TempDir;

TEST(BackupSafety, ACancelledBackupLeavesThePreviousArchiveAndNoPartialFile) {
  TempDir dir;
  MakeData(dir, 1);
  ASSERT_TRUE(RunBackup(Request(dir, "out.swk")).Completed);
  const auto previous = ReadFileBytes(dir.Host("out.swk"));
  MakeData(dir, 7);
  int total = 0;
  TJobObserver counting;
  counting.Progress = [&](const TJobProgress&) { ++total; };
  ASSERT_TRUE(RunBackup(Request(dir, "scratch.swk"), counting).Completed);

  // Cancelled at the first, a middle and the very last progress report.
  for (int at : {1, total / 2, total}) {
    SCOPED_TRACE(at);
    std::atomic<bool> cancel{false};
    int reports = 0;
    TJobObserver observer;
    observer.Cancel = &cancel;
    observer.Progress = [&](const TJobProgress&) {
      if (++reports == at) cancel = true;
    };
    const TJobResult r = RunBackup(Request(dir, "out.swk"), observer);
    ASSERT_TRUE(cancel) << "the job ended before it was cancelled";
    EXPECT_FALSE(r.Completed);
    EXPECT_TRUE(r.Cancelled);
    EXPECT_NE(platform::Utf16ToUtf8(r.FatalMessage).find("cancelled"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(dir.Host("out.swk")), previous);
    EXPECT_TRUE(PartialFiles(dir.Host()).empty());
  }
}

TEST(BackupSafety, TheArchiveBeingReplacedIsNotBackedUpIntoItself) {
  TempDir dir;
  MakeData(dir, 1);
  TBackupRequest inside = Request(dir, "data/inside.swk");
  ASSERT_TRUE(RunBackup(inside).Completed);
  const TJobResult again = RunBackup(inside);
  ASSERT_TRUE(again.Completed);
  EXPECT_EQ(again.ItemsDone, 3) << Joined(again.Skipped);
}

TEST(BackupSafety, UnopenableFilesAreAskedOnceWithIgnoreAllAndNamed) {
  TempDir dir;
  MakeData(dir, 1);
  // Our own exclusive opens deny the backup's reads, root or not.
  platform::TFileStream lockA(dir.Engine("data/a.txt"),
                              platform::fmOpenRead | platform::fmShareExclusive);
  platform::TFileStream lockC(dir.Engine("data/sub/c.txt"),
                              platform::fmOpenRead | platform::fmShareExclusive);
  auto prompts = std::make_shared<TScriptedPrompts>(platform::TMsgResult::IgnoreAll);
  TPromptsGuard guard(prompts);
  const TJobResult r = RunBackup(Request(dir, "out.swk"));
  ASSERT_TRUE(r.Completed) << platform::Utf16ToUtf8(r.FatalMessage);
  ASSERT_EQ(prompts->Asked.size(), 1u) << Joined(prompts->Asked);
  const std::string asked = platform::Utf16ToUtf8(prompts->Asked[0]);
  EXPECT_EQ(asked.find("disk is full"), std::string::npos) << asked;
  EXPECT_NE(asked.find("Cannot back up \"" + dir.Host("data/")), std::string::npos) << asked;
  EXPECT_NE(asked.find("Permission denied"), std::string::npos) << asked;
  ASSERT_EQ(r.Skipped.size(), 2u);
  EXPECT_EQ(r.ItemsDone, 1);  // b.bin alone
}

TEST(BackupSafety, AFileThatChangesWhileItIsReadIsNamed) {
  TempDir dir;
  MakeData(dir, 1);
  auto prompts = std::make_shared<TScriptedPrompts>(platform::TMsgResult::Ignore);
  TPromptsGuard guard(prompts);
  TJobObserver observer;
  bool cut = false;
  int64_t startedAt = -1;
  observer.Progress = [&](const TJobProgress& p) {
    if (cut || platform::Utf16ToUtf8(p.CurrentFile) != dir.Host("data/sub/b.bin")) return;
    if (startedAt < 0) startedAt = p.BytesDone;
    // Someone shortens the big file once the backup has read part of it.
    if (p.BytesDone > startedAt) {
      cut = true;
      fs::resize_file(dir.Host("data/sub/b.bin"), 1000);
    }
  };
  // Cut between two chunks of the job's own reading: workers reading ahead would have read
  // the file before the cut.
  TBackupRequest request = Request(dir, "out.swk");
  request.Threads = 1;
  const TJobResult r = RunBackup(request, observer);
  ASSERT_TRUE(cut);
  ASSERT_TRUE(r.Completed) << platform::Utf16ToUtf8(r.FatalMessage);
  EXPECT_EQ(Joined(r.Skipped),
            "The file \"" + dir.Host("data/sub/b.bin") +
                "\" changed while it was read; the backup holds the part read before the "
                "change.\n");
  EXPECT_EQ(r.ItemsDone, 3);
}

TEST(RestoreSafety, ACancelledRestoreStopsAndLeavesTheRestAsItWas) {
  TempDir dir;
  MakeData(dir, 1);
  ASSERT_TRUE(RunBackup(Request(dir, "out.swk")).Completed);
  MakeData(dir, 7);
  const auto changedA = ReadFileBytes(dir.Host("data/a.txt"));
  const auto changedB = ReadFileBytes(dir.Host("data/sub/b.bin"));
  std::atomic<bool> cancel{true};  // before the first item
  TJobObserver observer;
  observer.Cancel = &cancel;
  TRestoreRequest request;
  request.ArchivePath = dir.Engine("out.swk");
  const TJobResult r = RunRestore(request, TSettings{}, observer);
  EXPECT_FALSE(r.Completed);
  EXPECT_TRUE(r.Cancelled);
  EXPECT_EQ(r.ItemsDone, 0);
  EXPECT_EQ(ReadFileBytes(dir.Host("data/a.txt")), changedA);
  EXPECT_EQ(ReadFileBytes(dir.Host("data/sub/b.bin")), changedB);
}

TEST(RestoreSafety, ADamagedItemIsNamedAndNotWrittenOut) {
  TempDir dir;
  fs::create_directories(dir.Host("data"));
  testing_support::WriteFileText(dir.Host("data/a.txt"), "some text that will be damaged");
  TBackupRequest request = Request(dir, "bad.swk");
  ASSERT_TRUE(RunBackup(request).Completed);
  auto bytes = ReadFileBytes(dir.Host("bad.swk"));
  const std::string needle = "some text";
  auto it = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
  ASSERT_NE(it, bytes.end());
  *it ^= 0xFF;
  testing_support::WriteFileBytes(dir.Host("bad.swk"), bytes);
  fs::remove(dir.Host("data/a.txt"));

  TRestoreRequest restore;
  restore.ArchivePath = dir.Engine("bad.swk");
  const TJobResult r = RunRestore(restore, TSettings{});
  ASSERT_EQ(r.Skipped.size(), 1u) << Joined(r.Skipped);
  EXPECT_NE(Joined(r.Skipped).find(dir.Host("data/a.txt") + "\" in the backup is damaged"),
            std::string::npos)
      << Joined(r.Skipped);
  EXPECT_FALSE(fs::exists(dir.Host("data/a.txt"))) << "damaged data was written out";
}

TEST(RestoreSafety, AFolderInTheWayIsNamedAsTheCause) {
  TempDir dir;
  fs::create_directories(dir.Host("data"));
  testing_support::WriteFileText(dir.Host("data/a.txt"), "a");
  testing_support::WriteFileText(dir.Host("data/b.txt"), "b");
  ASSERT_TRUE(RunBackup(Request(dir, "out.swk")).Completed);
  fs::remove(dir.Host("data/a.txt"));
  fs::create_directories(dir.Host("data/a.txt/inside"));
  auto prompts = std::make_shared<TScriptedPrompts>(platform::TMsgResult::Ignore);
  TPromptsGuard guard(prompts);
  TRestoreRequest restore;
  restore.ArchivePath = dir.Engine("out.swk");
  const TJobResult r = RunRestore(restore, TSettings{});
  ASSERT_TRUE(r.Completed) << platform::Utf16ToUtf8(r.FatalMessage);
  EXPECT_EQ(Joined(r.Skipped), "Cannot restore \"" + dir.Host("data/a.txt") +
                                   "\": a folder of that name is in the way.\n");
  EXPECT_EQ(Joined(prompts->Asked), Joined(r.Skipped));
  EXPECT_TRUE(fs::is_directory(dir.Host("data/a.txt/inside")));
}

}  // namespace
}  // namespace jobs
