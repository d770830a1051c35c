// A restore over more existing files than one flush batch holds: every file is replaced with
// its backed-up bytes, the outcomes and the progress read as with one flush per file (the
// archive's order, never going back), and no temporary file is left.
#include <gtest/gtest.h>
#include <filesystem>

#include "jobs/backup_job.h"
#include "jobs/restore_job.h"
#include "platform/host_paths.h"
#include "platform/text.h"
#include "tests/support/test_support.h"

namespace jobs {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using TAction = TItemOutcome::TAction;

TEST(BatchedReplace, EveryFileOfSeveralBatchesIsReplacedInOrderAndNothingIsLeftBehind) {
  constexpr int kFiles = 600;  // more than two batches
  TempDir dir;
  const auto name = [&](int i) {
    return dir.Host("data/d" + std::to_string(i % 7) + "/f" + std::to_string(i));
  };
  for (int i = 0; i < kFiles; ++i) {
    fs::create_directories(fs::path(name(i)).parent_path());
    testing_support::WriteFileBytes(name(i), testing_support::MakeData(10 + i * 3, i));
  }
  TBackupRequest backup;
  backup.Folders = {platform::HostToEnginePath(dir.Host("data") + "/")};
  backup.ArchivePath = dir.Engine("backup.swk");
  ASSERT_TRUE(RunBackup(backup).Completed);

  for (const int threads : {1, 0}) {
    SCOPED_TRACE(threads);
    for (int i = 0; i < kFiles; ++i) testing_support::WriteFileText(name(i), "changed");
    TRestoreRequest request;
    request.ArchivePath = dir.Engine("backup.swk");
    request.Threads = threads;
    request.DryRun = true;
    const TJobResult dry = RunRestore(request, TSettings{});
    request.DryRun = false;
    std::vector<TJobProgress> seen;
    TJobObserver observer;
    observer.Progress = [&](const TJobProgress& p) { seen.push_back(p); };
    const TJobResult r = RunRestore(request, TSettings{}, observer);

    ASSERT_TRUE(r.Completed) << platform::Utf16ToUtf8(r.FatalMessage);
    EXPECT_TRUE(r.Skipped.empty());
    EXPECT_EQ(r.FilesDone, kFiles);
    ASSERT_EQ(r.Outcomes.size(), dry.Outcomes.size());
    for (size_t i = 0; i < r.Outcomes.size(); ++i) {
      EXPECT_EQ(r.Outcomes[i].Action, TAction::Replaced);
      EXPECT_EQ(r.Outcomes[i].Path, dry.Outcomes[i].Path);
    }
    for (int i = 0; i < kFiles; ++i)
      ASSERT_EQ(ReadFileBytes(name(i)), testing_support::MakeData(10 + i * 3, i)) << name(i);
    size_t entries = 0;
    for (auto it = fs::recursive_directory_iterator(dir.Host("data"));
         it != fs::recursive_directory_iterator(); ++it) {
      // The replaced files wait in the run's holding folder, each once.
      if (it->path().filename() == ".stashwick-replaced") {
        it.disable_recursion_pending();
        continue;
      }
      EXPECT_EQ(it->path().filename().string().find(".swtmp"), std::string::npos) << it->path();
      entries += it->is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(entries, static_cast<size_t>(kFiles));
    EXPECT_EQ(r.HeldFiles, kFiles);
    ASSERT_FALSE(seen.empty());
    for (size_t i = 1; i < seen.size(); ++i) {
      EXPECT_GE(seen[i].FilesDone, seen[i - 1].FilesDone);
      EXPECT_GE(seen[i].BytesDone, seen[i - 1].BytesDone);
    }
    EXPECT_EQ(seen.back().FilesDone, kFiles);
    EXPECT_EQ(seen.back().Percent, 100.0);
  }
}

}  // namespace
}  // namespace jobs
