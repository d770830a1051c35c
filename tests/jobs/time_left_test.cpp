// The time left of a job: by the work done so far (bytes, files, and files replaced on disk),
// so that many small files or replaced ones do not make it far off.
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
using testing_support::TempDir;

TEST(TimeLeft, GoesByTheWorkDoneAndIsUnknownUntilSomeIsDone) {
  struct TCase {
    const char* name;
    bool counting;
    double done, total, elapsed, left;
  };
  const TCase cases[] = {
      {"a quarter in 2 s", false, 25, 100, 2, 6}, {"half in 10 s", false, 50, 100, 10, 10},
      {"counting", true, 50, 100, 10, -1},        {"under a second", false, 50, 100, 0.5, -1},
      {"nothing done", false, 0, 100, 10, -1},    {"all done", false, 100, 100, 10, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TJobProgress p;
    p.Counting = c.counting;
    p.WorkDone = c.done;
    p.WorkTotal = c.total;
    EXPECT_DOUBLE_EQ(SecondsLeft(p, c.elapsed), c.left);
  }
}

// A restore that replaces every file has more work to do than one into an empty folder, the
// same bytes and files notwithstanding; the work grows steadily and ends exactly done.
TEST(TimeLeft, ARestoreThatReplacesFilesCountsTheReplaceCost) {
  TempDir dir;
  fs::create_directories(dir.Host("data"));
  for (int i = 0; i < 20; ++i)
    testing_support::WriteFileText(dir.Host("data/f" + std::to_string(i)), std::string(100, 'x'));
  TBackupRequest backup;
  backup.Folders = {platform::HostToEnginePath(dir.Host("data") + "/")};
  backup.ArchivePath = dir.Engine("backup.swk");
  ASSERT_TRUE(RunBackup(backup).Completed);

  const auto run = [&](const std::string& to) {
    TRestoreRequest request;
    request.ArchivePath = dir.Engine("backup.swk");
    if (!to.empty()) request.DestinationRoot = platform::HostToEnginePath(dir.Host(to) + "/");
    std::vector<TJobProgress> seen;
    TJobObserver observer;
    observer.Progress = [&](const TJobProgress& p) { seen.push_back(p); };
    const TJobResult r = RunRestore(request, TSettings{}, observer);
    EXPECT_TRUE(r.Completed) << platform::Utf16ToUtf8(r.FatalMessage);
    return seen;
  };
  const std::vector<TJobProgress> inPlace = run("");
  const std::vector<TJobProgress> fresh = run("empty");
  ASSERT_FALSE(inPlace.empty());
  ASSERT_FALSE(fresh.empty());
  EXPECT_GT(inPlace.back().WorkTotal, fresh.back().WorkTotal);
  // Twenty files of 100 bytes are far more work than 2000 bytes.
  EXPECT_GT(fresh.back().WorkTotal, 20 * 2000.0);
  for (const auto* seen : {&inPlace, &fresh}) {
    EXPECT_DOUBLE_EQ(seen->back().WorkDone, seen->back().WorkTotal);
    for (size_t i = 1; i < seen->size(); ++i) {
      EXPECT_GE((*seen)[i].WorkDone, (*seen)[i - 1].WorkDone);
      EXPECT_DOUBLE_EQ((*seen)[i].WorkTotal, seen->back().WorkTotal);
    }
  }
}

}  // namespace
}  // namespace jobs
