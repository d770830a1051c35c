#include "engine/paths/holdable_names.h"

#include <gtest/gtest.h>

#include "platform/host_names.h"

namespace {

using engine::HoldablePath;
using engine::TCaseTwins;

// The head of a path is never mapped; its names are mapped one by one, as the host maps them.
TEST(HoldablePath, KeepsTheHeadAndSeparatorsAndMapsEachName) {
  const std::u16string con = platform::HoldableName(u"CON");
  EXPECT_EQ(HoldablePath(u"C:\\CON\\CON"), u"C:\\" + con + u"\\" + con);
  EXPECT_EQ(HoldablePath(u"\\\\?\\D:\\CON\\"), u"\\\\?\\D:\\" + con + u"\\");
  // Server and share names are the network's, not names to restore.
  EXPECT_EQ(HoldablePath(u"\\\\CON\\CON\\CON"), u"\\\\CON\\CON\\" + con);
  EXPECT_EQ(HoldablePath(u"dir\\CON"), u"dir\\" + con);
  EXPECT_EQ(HoldablePath(u"a\\b.txt"), u"a\\b.txt");
  EXPECT_EQ(HoldablePath(u"C:\\"), u"C:\\");
}

TEST(CaseTwins, SecondSpellingGetsANumberBeforeItsExtension) {
  TCaseTwins twins;
  EXPECT_EQ(twins.Claim(u"C:\\d\\Read.me", u"C:\\d\\Read.me"), u"C:\\d\\Read.me");
  EXPECT_EQ(twins.Claim(u"C:\\d\\Read.me", u"C:\\d\\Read.me"), u"C:\\d\\Read.me");  // the same item again
  EXPECT_EQ(twins.Claim(u"C:\\d\\READ.ME", u"C:\\d\\READ.ME"), u"C:\\d\\READ~2.ME");
  EXPECT_EQ(twins.Claim(u"C:\\d\\read.me", u"C:\\d\\read.me"), u"C:\\d\\read~3.me");
  EXPECT_EQ(twins.Claim(u"C:\\d\\read~2.me", u"C:\\d\\read~2.me"), u"C:\\d\\read~2~2.me");
  // No extension, a dot name, a dot only in a folder's name.
  EXPECT_EQ(twins.Claim(u"C:\\d\\Makefile", u"C:\\d\\Makefile"), u"C:\\d\\Makefile");
  EXPECT_EQ(twins.Claim(u"C:\\d\\MAKEFILE", u"C:\\d\\MAKEFILE"), u"C:\\d\\MAKEFILE~2");
  EXPECT_EQ(twins.Claim(u"C:\\v.1\\.rc", u"C:\\v.1\\.rc"), u"C:\\v.1\\.rc");
  EXPECT_EQ(twins.Claim(u"C:\\V.1\\.RC", u"C:\\V.1\\.RC"), u"C:\\V.1\\.RC~2");
  // Other folders are other names.
  EXPECT_EQ(twins.Claim(u"C:\\e\\READ.ME", u"C:\\e\\READ.ME"), u"C:\\e\\READ.ME");
}

TEST(CaseTwins, ANameGivenInPlaceOfAnotherIsNotTakenFromTheItemThatHasIt) {
  TCaseTwins twins;
  // "aux.txt" is held as "aux_.txt"; the archive's own "aux_.txt" is another file.
  EXPECT_EQ(twins.Claim(u"C:\\d\\aux_.txt", u"C:\\d\\aux.txt"), u"C:\\d\\aux_.txt");
  EXPECT_EQ(twins.Claim(u"C:\\d\\aux_.txt", u"C:\\d\\aux.txt"), u"C:\\d\\aux_.txt");
  EXPECT_EQ(twins.Claim(u"C:\\d\\aux_.txt", u"C:\\d\\aux_.txt"), u"C:\\d\\aux_~2.txt");
  EXPECT_EQ(twins.Claim(u"C:\\d\\AUX_.TXT", u"C:\\d\\AUX.TXT"), u"C:\\d\\AUX_~3.TXT");
}

}  // namespace
