#include "platform/code_pages.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

struct TMapping {
  char16_t unicode;
  unsigned char ansi;  // Windows-1252
  int oem;             // code page 437, -1 when it lacks the character
};

// Values from the published 1252 and 437 tables.
constexpr TMapping kMappings[] = {
    {u'A', 'A', 'A'},     {u'~', '~', '~'},   {0x00E9, 0xE9, 0x82},  // é
    {0x00C7, 0xC7, 0x80},                                            // Ç
    {0x00FC, 0xFC, 0x81},                                            // ü
    {0x00E4, 0xE4, 0x84},                                            // ä
    {0x00C4, 0xC4, 0x8E},                                            // Ä
    {0x00F1, 0xF1, 0xA4},                                            // ñ
    {0x00DF, 0xDF, 0xE1},                                            // ß
    {0x00A3, 0xA3, 0x9C},                                            // £
    {0x00B5, 0xB5, 0xE6},                                            // µ
    {0x00BD, 0xBD, 0xAB},                                            // ½
    {0x20AC, 0x80, -1},                                              // €
    {0x2122, 0x99, -1},                                              // ™
    {0x0152, 0x8C, -1},                                              // Œ
    {0x0192, 0x83, 0x9F},                                            // ƒ
    {0x00C0, 0xC0, -1},                                              // À
    {0x0081, 0x81, -1},  // the five undefined 1252 bytes pass through as C1 controls
    {0x008D, 0x8D, -1},   {0x008F, 0x8F, -1}, {0x0090, 0x90, -1},   {0x009D, 0x9D, -1},
};

TEST(CodePages, TableOfMappings) {
  for (const TMapping& m : kMappings) {
    SCOPED_TRACE(static_cast<int>(m.unicode));
    const std::u16string text(1, m.unicode);
    const std::string ansi(1, static_cast<char>(m.ansi));
    EXPECT_EQ(UnicodeToAnsi(text), ansi);
    EXPECT_EQ(AnsiToUnicode(ansi), text);
    const std::string oem = AnsiToOem(ansi);
    EXPECT_EQ(oem, std::string(1, m.oem < 0 ? '?' : static_cast<char>(m.oem)));
    if (m.oem >= 0) {
      EXPECT_EQ(OemToAnsi(oem), ansi);
    }
  }
}

TEST(CodePages, UnmappableCharactersBecomeQuestionMarks) {
  EXPECT_EQ(UnicodeToAnsi(u"a\u4E2Db\u0416c"), "a?b?c");
  EXPECT_EQ(UnicodeToAnsi(u"x\U0001F600y"), "x?y");  // one character, one '?'
  EXPECT_EQ(UnicodeToAnsi(std::u16string(1, char16_t(0xDC80))), "?");
  // Box drawing exists only in 437; 1252 has no character for it.
  EXPECT_EQ(OemToAnsi("\xC4\xB3"), "??");
}

TEST(CodePages, EveryAnsiByteRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::u16string text = AnsiToUnicode(all);
  ASSERT_EQ(text.size(), 256u);
  EXPECT_EQ(UnicodeToAnsi(text), all);
}

TEST(CodePages, Oem437ConvertsStraightToUnicodeAndBack) {
  // Box drawing and Greek exist only in 437: no '?' on the way.
  EXPECT_EQ(OemToUnicode("\xC4\xB3\xE4\x82"), u"\u2500\u2502\u03a3\u00e9");
  EXPECT_EQ(UnicodeToOem(u"\u2500\u2502\u03a3\u00e9"), "\xC4\xB3\xE4\x82");
  EXPECT_EQ(UnicodeToOem(u"\u20ac\u4e2d"), "??");
}

TEST(CodePages, EveryOemByteHasAUnicodeCharacter) {
  // 437 defines all 256 bytes; the ones 1252 shares round-trip through ANSI.
  int shared = 0;
  for (int b = 0x80; b < 256; ++b) {
    const std::string oem(1, static_cast<char>(b));
    const std::string ansi = OemToAnsi(oem);
    if (ansi != "?") {
      ++shared;
      EXPECT_EQ(AnsiToOem(ansi), oem) << b;
    }
  }
  EXPECT_GT(shared, 40);
}

}  // namespace
}  // namespace platform
