#include "engine/catalogue/hashed_list.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/code_pages.h"

namespace engine {
namespace {

std::u16string Numbered(const char16_t* prefix, int n) {
  std::u16string s = prefix;
  for (char c : std::to_string(n)) s.push_back(static_cast<char16_t>(c));
  return s;
}

TEST(TZAStringHash, KeyHashRotatesLeftTwoAndXorsAnsiBytes) {
  const TZAStringHash hash(7);
  struct Case {
    std::u16string key;
    uint32_t expected;
  };
  const std::u16string ff = u"\u00FF";
  const Case cases[] = {
      {u"", 0},
      {u"a", 0x61},
      {u"ab", (0x61u << 2) ^ 0x62u},
      {u"\u00E9", 0xE9},                             // é is one ANSI byte
      {u"\u20AC", 0x80},                             // € is 0x80 in Windows-1252
      {u"\u4E2D", 0x3F},                             // unmappable: the default character '?'
      {ff + std::u16string(15, u'\0'), 0xC000003F},  // 0xFF rotated by 30 bits wraps
      {ff + std::u16string(16, u'\0'), 0xFF},        // and by 32 bits is back in place
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key length " << c.key.size());
    EXPECT_EQ(hash.KeyHash(c.key), c.expected);
  }
}

// The hash of the ANSI bytes, computed the long way.
uint32_t ReferenceHash(std::u16string_view key) {
  uint32_t h = 0;
  for (const char c : platform::UnicodeToAnsi(key)) {
    h = ((h << 2) | (h >> 30)) ^ static_cast<uint8_t>(c);
  }
  return h;
}

TEST(TZAStringHash, KeyHashAgreesWithTheAnsiConversionForEveryLatinUnit) {
  const TZAStringHash hash(7);
  for (char32_t c = 0; c <= 0x17F; ++c) {
    // The unit alone, and behind a prefix so the rotation matters.
    for (std::u16string key :
         {std::u16string(1, char16_t(c)), u"C:/x/" + std::u16string(1, char16_t(c))}) {
      SCOPED_TRACE(testing::Message() << "unit " << static_cast<uint32_t>(c));
      ASSERT_EQ(hash.KeyHash(key), ReferenceHash(key));
    }
  }
  EXPECT_EQ(hash.KeyHash(u"\u00C4\u20AC\U0001F600z"), ReferenceHash(u"\u00C4\u20AC\U0001F600z"));
}

// Every key in one chain, so chain walking, unlinking and head insertion are all exercised.
class OneChainHash : public TZAStringHash {
 public:
  OneChainHash() : TZAStringHash(16) {}
  uint32_t KeyHash(std::u16string_view) const override { return 3; }
};

TEST(TZAStringHash, ChainOperationsFindLatestAndUnlinkExactly) {
  for (const bool oneChain : {false, true}) {
    SCOPED_TRACE(oneChain ? "one chain" : "spread");
    OneChainHash single;
    TZAStringHash spread(16);
    TZAStringHash& hash = oneChain ? static_cast<TZAStringHash&>(single) : spread;
    hash.InsertKey(u"a", 1);
    hash.InsertKey(u"b", 2);
    hash.InsertKey(u"a", 3);
    hash.InsertKey(u"c", 4);
    EXPECT_EQ(hash.Lookup(u"a"), 3);   // latest insert of a key is found first
    EXPECT_EQ(hash.Lookup(u"A"), -1);  // keys compare exactly
    EXPECT_EQ(hash.Lookup(u"z"), -1);
    hash.Drop(u"a");
    EXPECT_EQ(hash.Lookup(u"a"), 1);
    hash.Drop(u"z");  // absent: nothing happens
    EXPECT_EQ(hash.Lookup(u"b"), 2);
    EXPECT_EQ(hash.Lookup(u"c"), 4);
    hash.InsertKey(u"a", 5);
    hash.DropEntry(u"a", 1);  // the older entry, not the head
    EXPECT_EQ(hash.Lookup(u"a"), 5);
    hash.DropEntry(u"a", 5);
    EXPECT_EQ(hash.Lookup(u"a"), -1);
    hash.InsertKey(u"d", 6);  // reuses a freed entry
    EXPECT_EQ(hash.Lookup(u"d"), 6);
    EXPECT_EQ(hash.Lookup(u"c"), 4);
    hash.EmptyAll();
    for (const char16_t* key : {u"a", u"b", u"c", u"d"}) EXPECT_EQ(hash.Lookup(key), -1);
    hash.InsertKey(u"b", 7);
    EXPECT_EQ(hash.Lookup(u"b"), 7);
  }
}

TEST(TZAHashedStringList, FindTextIgnoresCaseBothWays) {
  TZAHashedStringList list;
  list.AppendText(u"c:/docs/a.txt");
  list.AppendText(u"C:/DOCS/B.TXT");
  list.AppendText(u"C:/Daten/\u00C4rger.txt");
  EXPECT_EQ(list.FindText(u"C:/Docs/A.TXT"), 0);
  EXPECT_EQ(list.FindText(u"c:/docs/b.txt"), 1);
  EXPECT_EQ(list.FindText(u"c:/daten/\u00E4rger.TXT"), 2);
  EXPECT_EQ(list.FindText(u"c:/docs/c.txt"), -1);
  EXPECT_EQ(list.TextAt(1), u"C:/DOCS/B.TXT");  // the text itself keeps its case
}

TEST(TZAHashedStringList, HashIsBuiltOnFirstLookupWithAtLeastAThousandBuckets) {
  TZAHashedStringList list;
  EXPECT_EQ(list.HashBucketCount(), 0u);
  EXPECT_EQ(list.FindText(u"x"), -1);
  EXPECT_EQ(list.HashBucketCount(), 1000u);

  TZAHashedStringList big;
  for (int i = 0; i < 1500; ++i) big.AppendText(Numbered(u"n", i));
  EXPECT_EQ(big.HashBucketCount(), 0u);
  EXPECT_EQ(big.FindText(u"N1499"), 1499);
  EXPECT_EQ(big.HashBucketCount(), 1500u);
}

TEST(TZAHashedStringList, OverfullHashIsDroppedAndRebuiltWithOneBucketPerEntry) {
  TZAHashedStringList list;
  list.FindText(u"");
  for (int i = 0; i < 5000; ++i) list.AppendText(Numbered(u"name", i));
  EXPECT_EQ(list.HashBucketCount(), 1000u);  // 5 x 1,000 is not less than 5,000
  EXPECT_TRUE(list.HashValid());
  list.AppendText(u"name5000");
  EXPECT_EQ(list.HashBucketCount(), 0u);
  EXPECT_FALSE(list.HashValid());
  EXPECT_EQ(list.FindText(u"NAME0"), 0);
  EXPECT_EQ(list.HashBucketCount(), 5001u);
  EXPECT_TRUE(list.HashValid());
  for (int i = 0; i <= 5000; ++i) ASSERT_EQ(list.FindText(Numbered(u"Name", i)), i);
}

TEST(TZAHashedStringList, EqualNamesFindTheLatestIndexed) {
  TZAHashedStringList list;
  list.AppendText(u"a");
  list.AppendText(u"A");
  list.AppendText(u"b");
  EXPECT_EQ(list.FindText(u"a"), 1);  // rebuild in ascending order: highest position wins
  list.AppendText(u"a");
  EXPECT_EQ(list.FindText(u"a"), 3);  // appended into a valid hash: the newest first
  list.ReplaceAt(2, u"a");
  EXPECT_EQ(list.FindText(u"a"), 2);  // the most recent insert, though not the highest
  list.DeleteAt(0);
  EXPECT_EQ(list.FindText(u"a"), 2);  // rebuilt: highest position again
}

TEST(TZAHashedStringList, ReplaceAtMovesOnlyThatPositionsEntry) {
  TZAHashedStringList list;
  list.AppendText(u"a");
  list.AppendText(u"a");
  list.AppendText(u"c");
  ASSERT_EQ(list.FindText(u"a"), 1);
  // Position 0 is replaced: its own entry goes, the one of position 1 stays.
  list.ReplaceAt(0, u"b");
  EXPECT_EQ(list.FindText(u"b"), 0);
  EXPECT_EQ(list.FindText(u"a"), 1);
  list.ReplaceAt(1, u"B");
  EXPECT_EQ(list.FindText(u"a"), -1);
  EXPECT_EQ(list.FindText(u"b"), 1);
  EXPECT_EQ(list.FindText(u"c"), 2);
  EXPECT_EQ(list.TextAt(1), u"B");
  // The entry to drop is found by the lower-cased text, whatever case the list holds.
  list.ReplaceAt(1, u"x");
  EXPECT_EQ(list.FindText(u"b"), 0);
  EXPECT_EQ(list.FindText(u"X"), 1);
}

TEST(TZAHashedStringList, DeleteAtShiftsLaterPositionsAndRebuildsLazily) {
  TZAHashedStringList list;
  for (const char16_t* t : {u"a", u"b", u"c", u"d"}) list.AppendText(t);
  ASSERT_EQ(list.FindText(u"d"), 3);
  list.DeleteAt(1);
  EXPECT_FALSE(list.HashValid());
  list.AppendText(u"e");  // not inserted into the stale hash
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.FindText(u"b"), -1);
  EXPECT_EQ(list.FindText(u"c"), 1);
  EXPECT_EQ(list.FindText(u"d"), 2);
  EXPECT_EQ(list.FindText(u"e"), 3);
  EXPECT_TRUE(list.HashValid());
}

TEST(TZAHashedStringList, ClearTextsForgetsEverything) {
  TZAHashedStringList list;
  list.AppendText(u"a");
  list.AppendText(u"b");
  ASSERT_EQ(list.FindText(u"b"), 1);
  list.ClearTexts();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.FindText(u"a"), -1);
  EXPECT_EQ(list.FindText(u"b"), -1);
  list.AppendText(u"b");
  EXPECT_EQ(list.FindText(u"B"), 0);
}

TEST(TZAHashedStringList, PositionsOutsideTheListAreRejected) {
  TZAHashedStringList list;
  list.AppendText(u"a");
  EXPECT_THROW(list.TextAt(1), std::out_of_range);
  EXPECT_THROW(list.ReplaceAt(-1, u"x"), std::out_of_range);
  EXPECT_THROW(list.DeleteAt(1), std::out_of_range);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.FindText(u"a"), 0);
  EXPECT_EQ(list.FindText(u"x"), -1);
}

}  // namespace
}  // namespace engine
