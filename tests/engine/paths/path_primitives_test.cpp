/*
 * Checks text-level path splitting against a table, then the helpers that add or drop a trailing
 * backslash, and last the two functions that depend on the current directory. In each table row,
 * the directory part followed by the file name gives back the whole path.
 */
#include "engine/paths/path_primitives.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/file_system.h"

namespace engine {
namespace {

// One path with its four expected parts; an empty string means that the path lacks that part.
struct PartCase {
  std::u16string Path;
  std::u16string FileName, Dir, Ext, Drive;
};

TEST(PathPrimitives, SplitPathsAtBackslashAndColon) {
  // The extension starts at the last dot after the last separator, so "C:\Dir.d\file" has none and
  // "a.tar.gz" has ".gz". For a network path the drive is server plus share, which is why
  // "\\srv\shr" yields "shr" as its file name and still counts it in the drive.
  const std::vector<PartCase> cases = {
      {u"C:\\Data\\Sub\\a.txt", u"a.txt", u"C:\\Data\\Sub\\", u".txt", u"C:"},
      {u"C:a.txt", u"a.txt", u"C:", u".txt", u"C:"},
      {u"c:", u"", u"c:", u"", u"c:"},
      {u"a.tar.gz", u"a.tar.gz", u"", u".gz", u""},
      {u"noext", u"noext", u"", u"", u""},
      {u"C:\\Dir.d\\file", u"file", u"C:\\Dir.d\\", u"", u"C:"},
      {u"C:\\Data\\", u"", u"C:\\Data\\", u"", u"C:"},
      {u"C:\\Data\\.", u".", u"C:\\Data\\", u".", u"C:"},
      // Slashes are not separators for these primitives.
      {u"a/b.c/d", u"a/b.c/d", u"", u".c/d", u""},
      {u"\\Root\\x.y", u"x.y", u"\\Root\\", u".y", u""},
      {u"\\\\srv\\shr\\d\\f.txt", u"f.txt", u"\\\\srv\\shr\\d\\", u".txt", u"\\\\srv\\shr"},
      {u"\\\\srv\\shr\\", u"", u"\\\\srv\\shr\\", u"", u"\\\\srv\\shr"},
      {u"\\\\srv\\shr", u"shr", u"\\\\srv\\", u"", u"\\\\srv\\shr"},
      {u"\\\\srv", u"srv", u"\\\\", u"", u"\\\\srv"},
      {u"", u"", u"", u"", u""},
  };
  for (const PartCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Path));
    EXPECT_EQ(FileNamePart(c.Path), c.FileName);
    EXPECT_EQ(DirPart(c.Path), c.Dir);
    EXPECT_EQ(ExtPart(c.Path), c.Ext);
    EXPECT_EQ(DrivePart(c.Path), c.Drive);
  }
}

TEST(PathPrimitives, SeparatorHelpers) {
  EXPECT_EQ(AddPathSeparator(u"C:\\a"), u"C:\\a\\");
  EXPECT_EQ(AddPathSeparator(u"C:\\a\\"), u"C:\\a\\");
  EXPECT_EQ(AddPathSeparator(u"C:\\a/"), u"C:\\a/\\");  // only a backslash counts
  EXPECT_EQ(DropPathSeparator(u"C:\\a\\"), u"C:\\a");
  EXPECT_EQ(DropPathSeparator(u"C:\\a\\\\"), u"C:\\a\\");  // one character only
  EXPECT_EQ(DropPathSeparator(u"C:\\a"), u"C:\\a");
  // The fallback is used only when the first argument is empty, and either choice ends with
  // exactly one backslash here.
  EXPECT_EQ(DirOrFallback(u"C:\\a", u"C:\\b"), u"C:\\a\\");
  EXPECT_EQ(DirOrFallback(u"", u"C:\\b"), u"C:\\b\\");
  EXPECT_EQ(DirOrFallback(u"", u"C:\\b\\"), u"C:\\b\\");
}

TEST(PathPrimitives, ExpandPathAndCurrentDirComeFromTheFileSystem) {
  // "a\.." cancels out and "." disappears, but the trailing backslash is kept.
  EXPECT_EQ(ExpandPath(u"C:\\a\\..\\b\\.\\c\\"), u"C:\\b\\c\\");
  EXPECT_EQ(CurrentDir(), platform::CurrentDir());
  EXPECT_EQ(ExpandPath(u"x.txt"), AddPathSeparator(CurrentDir()) + u"x.txt");
}

}  // namespace
}  // namespace engine
