// TPartialArchive: the hidden partial file, its lock against the next run's clean-up, and the
// rename that puts it in place.
#include <gtest/gtest.h>
#include <filesystem>

#include "jobs/partial_archive.h"
#include "platform/exception.h"
#include "platform/host_paths.h"
#include "tests/support/test_support.h"

namespace jobs {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

int PartialCount(const std::string& folder) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(folder)) {
    n += IsPartialArchiveName(e.path().filename().string()) ? 1 : 0;
  }
  return n;
}

TEST(PartialArchive, NamesThatMarkAPartialArchive) {
  for (const char* name : {".week.swk.partial-1", ".a.partial-123456"}) {
    EXPECT_TRUE(IsPartialArchiveName(name)) << name;
  }
  for (const char* name : {"week.swk", "week.swk.partial-1", ".week.swk.partial-", ".partial-12",
                           ".week.swk.partial-12x", ".notes.partial-draft"}) {
    EXPECT_FALSE(IsPartialArchiveName(name)) << name;
  }
}

TEST(PartialArchive, AStaleFileGoesALiveOneStaysAndOnlyCommitReplacesTheDestination) {
  TempDir dir;
  testing_support::WriteFileText(dir.Host("out.swk"), "old");
  testing_support::WriteFileText(dir.Host(".out.swk.partial-999999"), "a killed run's");
  {
    TPartialArchive partial(dir.Engine("out.swk"));
    EXPECT_FALSE(fs::exists(dir.Host(".out.swk.partial-999999")));
    EXPECT_EQ(PartialCount(dir.Host()), 1);
    // A second run to the same place while this one still writes: the live file is locked
    // and stays.
    EXPECT_THROW(TPartialArchive(dir.Engine("out.swk")), platform::Exception);
    EXPECT_TRUE(fs::exists(*platform::HostPathOf(partial.Path())));
    const auto old = testing_support::ReadFileBytes(dir.Host("out.swk"));
    EXPECT_EQ(std::string(old.begin(), old.end()), "old");

    testing_support::WriteFileText(*platform::HostPathOf(partial.Path()), "new");
    partial.Commit();
    const auto bytes = testing_support::ReadFileBytes(dir.Host("out.swk"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "new");
  }
  EXPECT_EQ(PartialCount(dir.Host()), 0);
  // Nothing of the lock is left beside the destination either.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Host()), fs::directory_iterator()), 1);
}

TEST(PartialArchive, AFailedCommitLeavesTheDestinationAndRemovesThePartialFile) {
  TempDir dir;
  fs::create_directories(dir.Host("out.swk/inside"));  // a folder cannot be replaced by a file
  {
    TPartialArchive partial(dir.Engine("out.swk"));
    EXPECT_THROW(partial.Commit(), platform::Exception);
  }
  EXPECT_TRUE(fs::is_directory(dir.Host("out.swk/inside")));
  EXPECT_EQ(PartialCount(dir.Host()), 0);
  // A destination folder that does not exist is named in the error.
  try {
    TPartialArchive partial(dir.Engine("no/such/out.swk"));
    ADD_FAILURE() << "created in a missing folder";
  } catch (const platform::Exception& e) {
    EXPECT_NE(std::string(e.what()).find(dir.Host("no/such/out.swk")), std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace jobs
