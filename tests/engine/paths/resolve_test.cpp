#include "engine/paths/resolve.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/paths/path_primitives.h"
#include "tests/support/test_support.h"

namespace engine {
namespace {

using testing::PrintToString;

TEST(RelativePath, StepsUpAndDownFromTheBase) {
  struct Case {
    std::u16string Base, Dest, Expected;
  };
  const std::vector<Case> cases = {
      {u"C:\\A\\B\\", u"C:\\A\\C\\f.txt", u"..\\C\\f.txt"},
      {u"C:\\A\\", u"C:\\A\\S\\f.txt", u"S\\f.txt"},
      {u"C:\\A\\", u"D:\\X\\f.txt", u"D:\\X\\f.txt"},
      {u"C:\\A\\B\\", u"C:\\A\\B\\f.txt", u"f.txt"},
      {u"C:\\A\\B\\C\\", u"C:\\A\\f.txt", u"..\\..\\f.txt"},
      {u"C:\\A\\", u"C:\\A\\S\\", u"S\\"},
      // Drives and components compare without regard to case.
      {u"c:\\data\\", u"C:\\DATA\\Sub\\f.txt", u"Sub\\f.txt"},
      {u"\\\\srv\\shr\\a\\", u"\\\\srv\\shr\\b\\f", u"..\\b\\f"},
      {u"\\\\srv\\shr\\a\\", u"\\\\srv\\other\\a\\f", u"\\\\srv\\other\\a\\f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(PrintToString(c.Base) + " / " + PrintToString(c.Dest));
    EXPECT_EQ(RelativePath(c.Base, c.Dest), c.Expected);
  }
}

TEST(ResolvePath, NamesAgainstBaseOrDefault) {
  struct Case {
    std::u16string Base, Name, Default, Expected;
  };
  const std::vector<Case> cases = {
      {u"C:\\Data", u"Sub\\a.txt", u"C:\\Work", u"C:\\Data\\Sub\\a.txt"},
      {u"C:\\Data\\", u"..\\x\\.\\a.txt", u"C:\\Work", u"C:\\x\\a.txt"},
      {u"", u"a.txt", u"C:\\Work", u"C:\\Work\\a.txt"},
      // A colon anywhere, or a network path: unchanged and not expanded.
      {u"C:\\Data", u"D:x.txt", u"C:\\Work", u"D:x.txt"},
      {u"C:\\Data", u"C:\\a\\..\\b.txt", u"C:\\Work", u"C:\\a\\..\\b.txt"},
      {u"C:\\Data", u"\\\\srv\\shr\\..\\a", u"C:\\Work", u"\\\\srv\\shr\\..\\a"},
      // One leading backslash: the current drive's root, not the base.
      {u"C:\\Data", u"\\Win\\a.txt", u"C:\\Work", CurrentDir().substr(0, 2) + u"\\Win\\a.txt"},
      // Empty name: a base with a colon comes back as it is, existing or not.
      {u"C:\\No\\Such\\Dir", u"", u"C:\\Work", u"C:\\No\\Such\\Dir"},
      {u"D:\\x\\..", u"", u"C:\\Work", u"D:\\x\\.."},
      // A relative base that names no directory comes back unchanged.
      {u"no-such-dir-here", u"", u"C:\\Work", u"no-such-dir-here"},
      // An empty base resolves the default, existing or not.
      {u"", u"", u"C:\\Work\\..\\Other", u"C:\\Other\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(PrintToString(c.Base) + " + " + PrintToString(c.Name));
    EXPECT_EQ(ResolvePath(c.Base, c.Name, c.Default), c.Expected);
  }
}

TEST(ResolvePath, EmptyDefaultMeansTheCurrentDirectory) {
  const std::u16string cwd = AddPathSeparator(CurrentDir());
  EXPECT_EQ(ResolvePath(u"", u"a.txt", u""), cwd + u"a.txt");
  EXPECT_EQ(ResolvePath(u"", u"", u""), cwd);
  // A lone backslash base gives the current directory, not the drive root.
  EXPECT_EQ(ResolvePath(u"\\", u"", u"C:\\Work"), cwd);
}

TEST(ResolvePath, ExistingRelativeBaseIsExpanded) {
  testing_support::TempDir tmp;
  const std::u16string dir = tmp.Engine();
  const std::u16string relative = RelativePath(AddPathSeparator(CurrentDir()), dir);
  // Under Wine the tests run on drive Z: and the temporary folder is on C:.
  if (relative.find(u':') != std::u16string::npos) {
    GTEST_SKIP() << "the temporary folder is on another drive than the current folder";
  }
  EXPECT_EQ(ResolvePath(relative, u"", u"C:\\Work"), dir + u"\\");
  EXPECT_EQ(ResolvePath(relative, u"f.txt", u"C:\\Work"), dir + u"\\f.txt");
}

TEST(ResolveMask, PatternAndPlainFlag) {
  struct Case {
    std::u16string Mask, Dir, Pattern;
    bool Plain;
  };
  const std::vector<Case> cases = {
      {u"", u"C:\\Data", u"", false},
      {u"\\", u"C:\\Data", u"C:\\Data", false},
      {u"/", u"C:\\Data\\", u"C:\\Data\\", false},
      // A leading separator or ".\" means the base directory, not the drive root.
      {u"\\*.txt", u"C:\\Data", u"C:\\Data\\*.txt", false},
      {u"/*.txt", u"C:\\Data", u"C:\\Data\\*.txt", false},
      {u".\\*.txt", u"C:\\Data", u"C:\\Data\\*.txt", false},
      {u"\\\\srv\\shr\\*.txt", u"C:\\Data", u"\\\\srv\\shr\\*.txt", false},
      {u"/\\x", u"C:\\Data", u"/\\x", false},
      // Colons and parent steps leave the mask as it is.
      {u"..\\*.txt", u"C:\\Data", u"..\\*.txt", false},
      {u"a/../*.txt", u"C:\\Data", u"a/../*.txt", false},
      {u"D:\\x\\*.txt", u"C:\\Data", u"D:\\x\\*.txt", false},
      {u"*.txt", u"C:\\Data", u"C:\\Data\\*.txt", true},
      {u"sub\\*.tmp", u"C:\\Data\\", u"C:\\Data\\sub\\*.tmp", true},
      {u"./*.txt", u"C:\\Data", u"C:\\Data\\./*.txt", true},
      // No directory: the default one.
      {u"*.txt", u"", u"C:\\Work\\*.txt", true},
      {u"\\", u"", u"C:\\Work\\", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(PrintToString(c.Mask) + " in " + PrintToString(c.Dir));
    const TResolvedMask r = ResolveMask(c.Mask, c.Dir, u"C:\\Work");
    EXPECT_EQ(r.Pattern, c.Pattern);
    EXPECT_EQ(r.Plain, c.Plain);
  }
}

}  // namespace
}  // namespace engine
