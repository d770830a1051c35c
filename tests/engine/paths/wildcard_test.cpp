#include "engine/paths/wildcard.h"

#include <gtest/gtest.h>

#include <vector>

namespace engine {
namespace {

using testing::PrintToString;

TEST(MatchWildcard, Table) {
  struct Case {
    std::u16string Text, Mask;
    bool IgnoreCase, Expected;
  };
  const std::vector<Case> cases = {
      {u"", u"*", true, true},
      {u"", u"", true, true},
      {u"a", u"", true, false},
      {u"", u"a", true, false},
      {u"", u"?", true, false},
      {u"ab", u"ab*", true, true},
      // A star is never tried against all the text that is left.
      {u"ab", u"ab**", true, false},
      {u"abc", u"ab**", true, true},
      {u"abc", u"*.*", true, true},
      {u"", u"*.*", true, true},
      // "*.*" is tested on every recursive entry: two stars, a dot and a star match anything.
      {u"xyz", u"**.*", true, true},
      // ...but a "*.*" that is not the whole rest of a mask after a star needs its dot.
      {u"x", u"x*.*", true, false},
      {u"xa", u"x*.*", true, false},
      {u"xa.b", u"x*.*", true, true},
      {u"x", u"x*.*y", true, false},
      {u"bc", u"?bc", true, false},
      {u"abc", u"?bc", true, true},
      {u"abc", u"a?c", true, true},
      {u"ac", u"a?c", true, false},
      {u"ABC", u"abc", true, true},
      {u"ABC", u"abc", false, false},
      {u"abc", u"abc", false, true},
      {u"\u00e9t\u00e9", u"\u00c9T\u00c9", true, true},
      {u"\u00e9t\u00e9", u"\u00c9T\u00c9", false, false},
      // A star spans separators.
      {u"C:\\Data\\Sub\\x.tmp", u"*.tmp", true, true},
      {u"C:\\Data\\Sub\\x.tmp", u"C:\\Data\\*", true, true},
      {u"abcabc", u"*bc", true, true},
      {u"abcabd", u"*bc", true, false},
      {u"a.txt", u"*.txt", true, true},
      {u"a.txtx", u"*.txt", true, false},
      {u"abc", u"abcd", true, false},
      {u"abcd", u"abc", true, false},
      {u"aXbXc", u"a*b*c", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(PrintToString(c.Text) + " ~ " + PrintToString(c.Mask) +
                 (c.IgnoreCase ? " ignoring case" : ""));
    EXPECT_EQ(MatchWildcard(c.Text, c.Mask, c.IgnoreCase), c.Expected);
  }
}

TEST(MatchNameMask, Table) {
  struct Case {
    std::u16string Name, Mask;
    bool Expected;
  };
  const std::vector<Case> cases = {
      {u"readme", u"*.", true},
      {u"readme.txt", u"*.", false},
      {u"dir/readme", u"*.", true},
      {u"readme.", u"*.", true},
      {u"any.thing", u"*.*", true},
      {u"noext", u"*.*", true},
      {u"C:/Data/Sub/x.doc", u"*.*", true},
      {u"x.doc", u"", false},
      {u"file.", u"file", true},
      {u"a.txt.", u"*.TXT", true},
      {u"Data/a.TXT", u"*.txt", true},
      {u"Data/a.txt", u"data/*", true},
      {u"Data/a.txt", u"*.doc", false},
      // Only the first "*.*" becomes "*": the second still needs its dot.
      {u"xay", u"x*.*y*.*", false},
      {u"xa.y.b", u"x*.*y*.*", true},
      {u"ab", u"a*.*", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(PrintToString(c.Name) + " ~ " + PrintToString(c.Mask));
    EXPECT_EQ(MatchNameMask(c.Name, c.Mask), c.Expected);
  }
}

struct PathMaskCase {
  std::u16string Name, Mask;
  bool IsDir, Expected;
};

void CheckPathMasks(const std::vector<PathMaskCase>& cases) {
  for (const PathMaskCase& c : cases) {
    SCOPED_TRACE(PrintToString(c.Name) + (c.IsDir ? " (dir) ~ " : " ~ ") + PrintToString(c.Mask));
    EXPECT_EQ(MatchPathMask(c.Name, c.Mask, c.IsDir, u"C:\\Data\\"), c.Expected);
  }
}

TEST(MatchPathMask, AbsoluteMasks) {
  CheckPathMasks({
      {u"C:\\Data\\Sub\\x.doc", u"C:\\Data\\*.*", false, true},
      {u"C:\\Data\\Sub\\Deep\\x", u"C:\\Data\\*.*", false, true},
      {u"C:\\data\\SUB\\x.doc", u"c:\\DATA\\*.*", false, true},
      {u"C:\\DataX\\x.doc", u"C:\\Data\\*.*", false, false},
      {u"C:\\Data\\x.doc", u"C:\\Data\\*.doc", false, true},
      {u"c:\\data\\X.DOC", u"C:\\Data\\*.doc", false, true},
      {u"C:\\Data\\Sub\\x.doc", u"C:\\Data\\*.doc", false, false},
      {u"C:\\Data\\x.txt", u"C:\\Data\\*.doc", false, false},
      // The archive's own path in the exclusion list.
      {u"C:\\Data\\backup.swk", u"C:\\Data\\backup.swk", false, true},
      {u"C:\\Data\\backup.swk1", u"C:\\Data\\backup.swk", false, false},
      {u"C:\\Data\\Sub\\backup.swk", u"C:\\Data\\backup.swk", false, false},
      // A leading separator or ".\" is the base directory.
      {u"C:\\Data\\x.tmp", u"\\*.tmp", false, true},
      {u"C:\\Data\\Sub\\x.tmp", u"\\*.tmp", false, false},
      {u"C:\\Data\\x.tmp", u".\\*.tmp", false, true},
      {u"C:\\Data\\Sub\\x.tmp", u"\\Sub\\*.*", false, true},
      {u"C:\\Data\\x.tmp", u"\\Sub\\*.*", false, false},
      // A directory mask gains a backslash unless it ends with a star.
      {u"C:\\Data\\temp", u"C:\\Data\\temp", true, true},
      {u"C:\\Data\\temp\\", u"C:\\Data\\temp", true, true},
      // A directory's name ends with a backslash, so a starred mask in its parent misses it.
      {u"C:\\Data\\temp", u"C:\\Data\\te*", true, false},
      {u"C:\\Data\\temp", u"C:\\Data\\temp", false, true},
  });
}

TEST(MatchPathMask, PlainMasksMatchByNameAtAnyDepth) {
  CheckPathMasks({
      {u"C:\\Data\\y.tmp", u"*.tmp", false, true},
      {u"C:\\Data\\a\\b\\y.TMP", u"*.tmp", false, true},
      {u"D:\\Other\\y.tmp", u"*.tmp", false, true},
      {u"C:\\Data\\y.txt", u"*.tmp", false, false},
      {u"C:\\Data\\tmp.txt", u"*.tmp", false, false},
      {u"C:\\Data\\a\\tmp1", u"tmp*", true, true},
      {u"C:\\Data\\a\\tmp1\\", u"tmp*", true, true},
      {u"C:\\Data\\tmp1", u"tmp*", true, true},
      {u"D:\\x\\tmp1", u"tmp*", true, true},
      {u"C:\\Data\\a\\xtmp", u"tmp*", true, false},
      {u"C:\\Data\\x.doc", u"*.*", false, true},
      {u"C:\\Data\\sub", u"*.*", true, true},
  });
}

TEST(MatchPathMask, PlainMasksWithASeparatorTestTheRelativePath) {
  CheckPathMasks({
      // The directory part of the mask is not compared: the pattern's name part is tested
      // against the path relative to the working directory, and '*' spans separators.
      {u"C:\\Data\\a\\b\\x.tmp", u"sub\\*.tmp", false, true},
      {u"C:\\Data\\x.tmp", u"sub\\*.tmp", false, true},
      {u"C:\\Data\\x1.tmp", u"sub\\x*.tmp", false, true},
      {u"C:\\Data\\d\\x1.tmp", u"sub\\x*.tmp", false, false},
      // A directory mask without a star gains a backslash and so never matches.
      {u"C:\\Data\\temp", u"temp", true, false},
      {u"C:\\Data\\a\\temp", u"temp", true, false},
  });
}

TEST(MatchPathMask, EmptyMaskMatchesNothingWithADirectoryPart) {
  CheckPathMasks({
      {u"C:\\Data\\x.doc", u"", false, false},
      {u"C:\\Data\\sub", u"", true, false},
  });
}

}  // namespace
}  // namespace engine
