#include "engine/reader/dest_guard.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(DestGuard, NamesThatStayBelowTheirFolder) {
  for (const char16_t* name :
       {u"a.txt", u"docs\\a.txt", u"docs/a.txt", u"a\\..\\b.txt", u".\\a.txt",
        u"a\\b\\..\\..\\c.txt", u"\\a.txt", u"..a\\b", u"a..\\b", u"...\\x", u"", u"docs\\"}) {
    SCOPED_TRACE(std::string(name, name + std::char_traits<char16_t>::length(name)));
    EXPECT_FALSE(NameLeavesBase(name));
  }
}

TEST(DestGuard, NamesThatClimbOut) {
  for (const char16_t* name :
       {u"..\\evil.txt", u"../evil.txt", u"..", u"a\\..\\..\\evil", u"a/../../evil", u".\\..\\x",
        u"a\\b\\..\\..\\..\\x", u"\\..\\x", u"a\\\\..\\..\\x"}) {
    SCOPED_TRACE(std::string(name, name + std::char_traits<char16_t>::length(name)));
    EXPECT_TRUE(NameLeavesBase(name));
  }
}

}  // namespace
}  // namespace engine
