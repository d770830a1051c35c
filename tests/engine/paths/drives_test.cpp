/*
 * Covers drive classification from the path text alone, creation of a folder with all its missing
 * parents, and removal of a tree of empty folders. The folder tests act through engine paths with
 * backslashes and then check the result through the host's file system, so both views of the
 * temporary folder must agree. Ordinary obstacles are reported as false; an empty path given to
 * ForceDirs raises instead.
 */
#include "engine/paths/drives.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "engine/errors/za_exception.h"
#include "platform/file_system.h"
#include "tests/support/test_support.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using testing::PrintToString;

TEST(DriveTests, FloppyAndRemovablePaths) {
  struct Case {
    std::u16string Path;
    bool Floppy, Removable;
  };
  // Only a single letter A or B before the colon counts, in either case: "a:x" qualifies without a
  // backslash, while "AB:\x" does not.
  const std::vector<Case> cases = {
      {u"A:\\x.swk", true, true},         {u"b:", true, true},      {u"a:x", true, true},
      {u"C:\\x.swk", false, false},       {u"D:\\x", false, false}, {u"x.swk", false, false},
      {u"\\\\srv\\shr\\x", false, false}, {u"", false, false},      {u"AB:\\x", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(PrintToString(c.Path));
    EXPECT_EQ(IsFloppyPath(c.Path), c.Floppy);
    EXPECT_EQ(IsRemovablePath(c.Path), c.Removable);
  }
}

TEST(ForceDirs, CreatesEveryMissingParent) {
  testing_support::TempDir tmp;
  EXPECT_TRUE(ForceDirs(tmp.Engine("a\\b\\c\\")));
  EXPECT_TRUE(fs::is_directory(tmp.Host("a/b/c")));
  // Success means that the folder exists afterwards, not that this call made it.
  EXPECT_TRUE(ForceDirs(tmp.Engine("a\\b\\c")));  // already there
  EXPECT_TRUE(ForceDirs(tmp.Engine("a\\d")));
  EXPECT_TRUE(fs::is_directory(tmp.Host("a/d")));
}

TEST(ForceDirs, RootsAndDrivesNeedNothing) {
  for (const std::u16string dir : {u"C:", u"C:\\", u"\\", u"C:\\\\"}) {
    SCOPED_TRACE(PrintToString(dir));
    EXPECT_TRUE(ForceDirs(dir));
  }
}

TEST(ForceDirs, FailsWhenAFileIsInTheWay) {
  testing_support::TempDir tmp;
  testing_support::WriteFileText(tmp.Host("f"), "x");
  EXPECT_FALSE(ForceDirs(tmp.Engine("f\\g")));
  // An existing file at the target itself is a failure too, because the name is taken but is no
  // folder.
  EXPECT_FALSE(ForceDirs(tmp.Engine("f")));
  EXPECT_TRUE(fs::is_regular_file(tmp.Host("f")));
  EXPECT_FALSE(fs::exists(tmp.Host("f/g")));
}

TEST(ForceDirs, EmptyPathRaises) {
  // Caught by hand rather than with EXPECT_THROW, because the error number and the message are
  // checked as well. The message pads the number to five digits, so 39 reads 00039.
  try {
    ForceDirs(u"");
    FAIL() << "no exception";
  } catch (const EZAException& e) {
    EXPECT_EQ(e.NativeError, 39);
    EXPECT_EQ(e.Message(), u"Unable to create directory - Native error: 00039");
  }
}

TEST(RemoveEmptyDirTree, RemovesNestedEmptyFolders) {
  testing_support::TempDir tmp;
  fs::create_directories(tmp.Host("t/a/b"));
  fs::create_directories(tmp.Host("t/c"));
  // A folder whose name starts with a dot must not stop the removal.
  fs::create_directories(tmp.Host("t/.hidden/x"));
  EXPECT_TRUE(RemoveEmptyDirTree(tmp.Engine("t\\")));
  EXPECT_FALSE(fs::exists(tmp.Host("t")));
  // The parent of the named folder stays, although it is now empty.
  EXPECT_TRUE(fs::is_directory(tmp.Host()));
}

TEST(RemoveEmptyDirTree, KeepsFilesAndFails) {
  testing_support::TempDir tmp;
  fs::create_directories(tmp.Host("t/a/b"));
  testing_support::WriteFileText(tmp.Host("t/a/keep.txt"), "data");
  // A false result does not mean that nothing changed: "t/a/b" is removed before "keep.txt" keeps
  // "t/a" and "t" in place.
  EXPECT_FALSE(RemoveEmptyDirTree(tmp.Engine("t\\")));
  EXPECT_TRUE(fs::is_regular_file(tmp.Host("t/a/keep.txt")));
  EXPECT_FALSE(fs::exists(tmp.Host("t/a/b")));  // the empty part below is gone

  // A file directly in the folder: nothing below to remove, the folder stays.
  fs::create_directories(tmp.Host("u"));
  testing_support::WriteFileText(tmp.Host("u/f"), "x");
  EXPECT_FALSE(RemoveEmptyDirTree(tmp.Engine("u\\")));
  EXPECT_TRUE(fs::is_regular_file(tmp.Host("u/f")));
}

TEST(RemoveEmptyDirTree, MissingFolderCountsAsRemoved) {
  testing_support::TempDir tmp;
  EXPECT_TRUE(RemoveEmptyDirTree(tmp.Engine("nothing-here\\")));
}

}  // namespace
}  // namespace engine
