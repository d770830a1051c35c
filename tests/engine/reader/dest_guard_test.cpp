/*
 * Checks, with tables of names, where extracted items may land. NameLeavesBase only answers
 * whether ".." parts climb above the starting folder, while PlaceItemName also rewrites separators
 * and colons and gives no value for a refused name. A full path stays absolute by default; given a
 * TFullPathRoot, it becomes a relative name whose first folders tell its drive or share.
 * FullPathDrive supplies the upper-case letter of the kind such a root holds.
 */
#include "engine/reader/dest_guard.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

// Depth decides, not the mere presence of "..": a\b\..\..\c.txt goes 1, 2, 1, 0, 1 and stays
// inside. Parts such as "..a", "a.." and "..." are ordinary names, as only exactly two dots step
// up.
TEST(DestGuard, NamesThatStayBelowTheirFolder) {
  for (const char16_t* name :
       {u"a.txt", u"docs\\a.txt", u"docs/a.txt", u"a\\..\\b.txt", u".\\a.txt",
        u"a\\b\\..\\..\\c.txt", u"\\a.txt", u"..a\\b", u"a..\\b", u"...\\x", u"", u"docs\\"}) {
    SCOPED_TRACE(std::string(name, name + std::char_traits<char16_t>::length(name)));
    EXPECT_FALSE(NameLeavesBase(name));
  }
}

// An empty part between doubled separators must add no depth. In a\\..\..\x the depth goes 1, 0,
// -1; counting the empty part would hide the climb.
TEST(DestGuard, NamesThatClimbOut) {
  for (const char16_t* name :
       {u"..\\evil.txt", u"../evil.txt", u"..", u"a\\..\\..\\evil", u"a/../../evil", u".\\..\\x",
        u"a\\b\\..\\..\\..\\x", u"\\..\\x", u"a\\\\..\\..\\x"}) {
    SCOPED_TRACE(std::string(name, name + std::char_traits<char16_t>::length(name)));
    EXPECT_TRUE(NameLeavesBase(name));
  }
}

constexpr char16_t kColon = 0xF03A;  // a colon inside a name, as the platform layer maps it

std::string Show(const std::u16string& s) {
  std::string out;
  // Anything outside ASCII prints as '?', so a mapped colon shows up that way in a trace.
  for (const char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

TEST(DestGuard, PlacesNamesBelowTheDestinationOrWhereAFullPathSays) {
  const std::u16string colon(1, kColon);
  struct Case {
    std::u16string name;
    std::u16string placed;
    bool absolute;
  } cases[] = {
      {u"docs\\a.txt", u"docs\\a.txt", false},
      {u"docs/a.txt", u"docs\\a.txt", false},
      {u"C:\\Data\\a.txt", u"C:\\Data\\a.txt", true},
      {u"c:/Data//a.txt", u"c:\\Data\\a.txt", true},
      {u"C:", u"C:\\", true},
      {u"\\\\srv\\shr\\a.txt", u"\\\\srv\\shr\\a.txt", true},
      {u"\\\\?\\C:\\Data\\a:b.txt", u"\\\\?\\C:\\Data\\a" + colon + u"b.txt", true},
      // Colons that are not a drive's are characters of the name.
      {u"10:30 notes.txt", u"10" + colon + u"30 notes.txt", false},
      {u"logs\\2024-01-01T10:30:00.log", u"logs\\2024-01-01T10" + colon + u"30" + colon + u"00.log",
       false},
      {u"C:x.txt", u"C" + colon + u"x.txt", false},
      {u"1:\\x", u"1" + colon + u"\\x", false},
      // Doubled separators inside a name collapse; a leading one is dropped.
      {u"a\\\\b.txt", u"a\\b.txt", false},
      {u"a//..//b.txt", u"a\\..\\b.txt", false},
      {u"\\a.txt", u"a.txt", false},
      {u"dir\\", u"dir\\", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Show(c.name));
    const auto placed = PlaceItemName(c.name);
    // Must be an ASSERT, because reading through an empty optional below would be undefined.
    ASSERT_TRUE(placed.has_value());
    EXPECT_EQ(placed->Name, c.placed);
    EXPECT_EQ(placed->Absolute, c.absolute);
  }
}

// C:..\x is refused although C:x.txt passes as a plain name with a mapped colon, so ".." right
// after a drive prefix counts as a climb too.
TEST(DestGuard, RefusesNamesThatClimbOut) {
  for (const char16_t* name :
       {u"..\\x", u"../x", u"..\\/x", u"..//x", u"a//..//..//x", u"a\\\\..\\..\\x", u"C:..\\x",
        u"c:../x", u"C:a\\..\\..\\x", u"\\..\\x", u"/../x"}) {
    SCOPED_TRACE(Show(name));
    EXPECT_FALSE(PlaceItemName(name).has_value());
  }
  // The explicit length 7 keeps the NUL inside the string; built from the pointer alone, the name
  // would end after "a". Its depth goes 1, 0, 1, so it is the NUL, not a climb, that has to get it
  // refused.
  EXPECT_FALSE(PlaceItemName(std::u16string(u"a\0/../b", 7)).has_value());
}

TEST(DestGuard, FullPathsBelowTheDestinationKeepDrivesApart) {
  // A zero letter means no sole drive: each drive keeps its own folder level, in upper case, so c:
  // and C: share one.
  const TFullPathRoot byDrive{true, 0};
  const TFullPathRoot soleC{true, u'C'};
  struct Case {
    std::u16string name;
    TFullPathRoot root;
    std::u16string placed;
  } cases[] = {
      {u"C:\\Users\\ann\\a.txt", byDrive, u"C\\Users\\ann\\a.txt"},
      {u"c:/Users//ann/a.txt", byDrive, u"C\\Users\\ann\\a.txt"},
      {u"D:\\Users\\ann\\a.txt", byDrive, u"D\\Users\\ann\\a.txt"},
      {u"\\\\srv\\share\\a.txt", byDrive, u"UNC\\srv\\share\\a.txt"},
      {u"\\\\?\\C:\\Data\\a.txt", byDrive, u"C\\Data\\a.txt"},
      {u"C:\\Users\\ann\\a.txt", soleC, u"Users\\ann\\a.txt"},
      {u"C:\\", soleC, u""},
      {u"C:\\a\\..\\b.txt", soleC, u"a\\..\\b.txt"},
      // Only the sole drive loses its level.
      {u"D:\\x.txt", soleC, u"D\\x.txt"},
      // Relative names are placed as always.
      {u"docs/a.txt", byDrive, u"docs\\a.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Show(c.name));
    const auto placed = PlaceItemName(c.name, c.root);
    ASSERT_TRUE(placed.has_value());
    EXPECT_EQ(placed->Name, c.placed);
    EXPECT_FALSE(placed->Absolute);
  }
  // Below the destination a full path may not climb above its drive's or share's folder
  // (C:\..\D\x would meet D:\x), though at its root it could not climb at all.
  for (const char16_t* name :
       {u"C:\\..\\x", u"C:/a/../../x", u"C:\\..\\D\\x", u"\\\\srv\\..\\..\\x"}) {
    SCOPED_TRACE(Show(name));
    // C:/a/../../x goes 1, 0, -1 below its drive, so both kinds of root refuse it, even where the
    // drive level itself is dropped.
    EXPECT_FALSE(PlaceItemName(name, soleC).has_value());
    EXPECT_FALSE(PlaceItemName(name, byDrive).has_value());
    EXPECT_TRUE(PlaceItemName(name).has_value());
  }
}

TEST(DestGuard, FullPathDriveNamesTheDriveOfFullDrivePathsOnly) {
  EXPECT_EQ(FullPathDrive(u"C:\\a"), u'C');
  EXPECT_EQ(FullPathDrive(u"d:/a"), u'D');
  EXPECT_EQ(FullPathDrive(u"\\\\?\\e:\\a"), u'E');
  EXPECT_EQ(FullPathDrive(u"C:"), u'C');
  for (const char16_t* name : {u"C:x.txt", u"\\\\srv\\share\\a", u"docs\\a", u"1:\\x", u""}) {
    SCOPED_TRACE(Show(name));
    EXPECT_EQ(FullPathDrive(name), 0);
  }
}

}  // namespace
}  // namespace engine
