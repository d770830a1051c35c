// The disk compared with a backup, a folder's mode change included: Linux only, as Windows
// folders have no mode.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "jobs/verify/against_disk.h"
#include "tests/jobs/verify_fixture.h"

namespace jobs::verify {
namespace {

using namespace jobs::verify::test;

TEST_F(VerifyBackup, TheDiskComparedWithTheBackupNamesEachDifference) {
  const std::string d = dir_.Host("data");
  {
    const TDiskComparison same = CompareWithDisk(Verify().State, dir_.Engine("data/"));
    EXPECT_FALSE(same.Differs()) << Joined(same.Lines);
    EXPECT_GE(same.Same, 3);
  }
  testing_support::WriteFileText(d + "/a.txt", "alpha-content-of-file-A\n");  // same size
  testing_support::WriteFileText(d + "/c.txt", "longer now\nthan before, much longer\n");
  fs::remove(d + "/sub/b.txt");
  testing_support::WriteFileText(d + "/new.txt", "new");
  testing_support::WriteFileText(d + "/sub/meta.txt", "");
  ASSERT_EQ(chmod((d + "/sub").c_str(), 0751), 0);
  const TDiskComparison c = CompareWithDisk(Verify().State, dir_.Engine("data/"));
  const std::vector<std::string> expected = {
      "changed: " + d + "/a.txt (content: SHA-256)",
      "changed: " + d + "/c.txt (content: size)",
      "new: " + d + "/new.txt",
      "changed: " + d + "/sub (metadata: mode)",
      "deleted: " + d + "/sub/b.txt",
      "new: " + d + "/sub/meta.txt",
  };
  EXPECT_EQ(c.Lines, expected) << Joined(c.Lines);
  EXPECT_EQ(c.New, 2);
  EXPECT_EQ(c.Changed, 2);
  EXPECT_EQ(c.Deleted, 1);
  EXPECT_EQ(c.Metadata, 1);
}

}  // namespace
}  // namespace jobs::verify
