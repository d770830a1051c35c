#include "engine/catalogue/dir_array.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/errors/za_exception.h"
#include "platform/streams.h"

namespace engine {
namespace {

std::u16string Ascii(const std::string& s) {
  return std::u16string(s.begin(), s.end());
}

// Appends an item the way adding a file does: grow by one, set the name, then index it.
int32_t AppendNamed(TZADirArray& dir, const std::u16string& name) {
  const int32_t i = dir.CountItems();
  dir.SetCount(i + 1);
  dir.ItemRef(i).StoredName = name;
  dir.RenameItem(i, name);
  return i;
}

// Fills an empty catalogue the way reading a directory does: all slots first, then each item
// is named while its own name is still empty.
void ReadNames(TZADirArray& dir, const std::vector<std::u16string>& names) {
  dir.SetCount(static_cast<int32_t>(names.size()));
  for (size_t i = 0; i < names.size(); ++i) dir.RenameItem(static_cast<int32_t>(i), names[i]);
}

TExtraBlock Block(uint16_t id, std::vector<uint8_t> data) {
  TExtraBlock b;
  b.HeaderId = id;
  b.BlockLength = static_cast<uint16_t>(data.size());
  b.HasData = !data.empty();
  b.BlockData = std::move(data);
  return b;
}

// Everything observable about a catalogue, to show that a failed operation changed nothing.
struct TState {
  int32_t count = 0;
  int32_t slots = 0;
  std::vector<std::u16string> names;
  std::vector<std::u16string> index;
  bool operator==(const TState&) const = default;
};

TState StateOf(const TZADirArray& dir) {
  TState s;
  s.count = dir.CountItems();
  s.slots = dir.SlotCount();
  for (int32_t i = 0; i < dir.CountItems(); ++i) s.names.push_back(dir.ItemRef(i).StoredName);
  for (int32_t i = 0; i < dir.NameIndex().Count(); ++i)
    s.index.push_back(dir.NameIndex().TextAt(i));
  return s;
}

// Runs op, which must raise EZAException with this native code and message text.
void ExpectFailure(const std::function<void()>& op, int native, const char16_t* text) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%05d", native);
  try {
    op();
    ADD_FAILURE() << "no exception for native code " << native;
  } catch (const EZAException& e) {
    EXPECT_EQ(e.NativeError, native);
    EXPECT_EQ(e.Message(), std::u16string(text) + u" - Native error: " + Ascii(digits));
  }
}

constexpr const char16_t* kOutOfBounds = u"Index out of bounds";
constexpr const char16_t* kIndexInvalid = u"Hashed list of file names is invalid";

TEST(TZADirArray, FindNameIgnoresCaseBothWays) {
  TZADirArray dir;
  AppendNamed(dir, u"c:/docs/a.txt");
  AppendNamed(dir, u"C:/DOCS/B.TXT");
  AppendNamed(dir, u"C:/Docs/");
  struct Case {
    const char16_t* name;
    std::optional<int32_t> found;
  };
  const Case cases[] = {
      {u"C:/Docs/A.TXT", 0}, {u"c:/docs/a.txt", 0},      {u"c:/docs/b.txt", 1},
      {u"c:/DOCS/", 2},      {u"C:/Docs", std::nullopt}, {u"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    EXPECT_EQ(dir.FindName(c.name), c.found);
  }
  EXPECT_EQ(dir.ItemRef(1).StoredName, u"C:/DOCS/B.TXT");  // the item keeps its own case
}

TEST(TZADirArray, DuplicateNamesFindTheLaterItem) {
  TZADirArray dir;
  ReadNames(dir, {u"C:/a.txt", u"C:/b.txt", u"c:/A.TXT", u"C:/c.txt"});
  EXPECT_EQ(dir.FindName(u"C:/a.txt"), 2);
  dir.RemoveItem(1);  // forces a rebuild of the hash
  EXPECT_EQ(dir.FindName(u"C:/a.txt"), 1);
  EXPECT_EQ(dir.FindName(u"C:/c.txt"), 2);
}

TEST(TZADirArray, FiveThousandFirstNameDropsTheHashAndTheNextLookupRebuildsIt) {
  TZADirArray dir;
  for (int i = 0; i < 5000; ++i) {
    const std::u16string name = Ascii("C:/d/f" + std::to_string(i));
    ASSERT_FALSE(dir.FindName(name));  // the duplicate check adding does before each append
    AppendNamed(dir, name);
  }
  EXPECT_EQ(dir.NameIndex().HashBucketCount(), 1000u);
  AppendNamed(dir, u"C:/d/f5000");
  EXPECT_EQ(dir.NameIndex().HashBucketCount(), 0u);
  for (int i = 0; i <= 5000; ++i) {
    ASSERT_EQ(dir.FindName(Ascii("c:/D/F" + std::to_string(i))), i);
  }
  EXPECT_EQ(dir.NameIndex().HashBucketCount(), 5001u);
}

TEST(TZADirArray, AppendingOneByOneGrowsCapacityInDoublingSteps) {
  TZADirArray dir;
  EXPECT_EQ(dir.SlotCount(), 0);
  // count reached -> capacity after it
  const std::vector<std::pair<int32_t, int32_t>> steps = {
      {1, 1000},     {1000, 1000},   {1001, 3000},   {3000, 3000},   {3001, 7000},
      {7001, 15000}, {15001, 25000}, {25001, 35000}, {35001, 45000},
  };
  size_t next = 0;
  for (int32_t n = 1; n <= 35001; ++n) {
    dir.SetCount(n);
    if (next < steps.size() && steps[next].first == n) {
      SCOPED_TRACE(testing::Message() << "count " << n);
      EXPECT_EQ(dir.SlotCount(), steps[next].second);
      ++next;
    }
  }
  EXPECT_EQ(next, steps.size());
}

TEST(TZADirArray, GrowingKeepsItemsInPlace) {
  TZADirArray dir;
  AppendNamed(dir, u"C:/first");
  TDirItem& first = dir.ItemRef(0);
  dir.SetCount(100000);
  first.Marked = true;  // the reference taken before growing still reaches the item
  EXPECT_EQ(&dir.ItemRef(0), &first);
  EXPECT_TRUE(dir.ItemRef(0).Marked);
  EXPECT_EQ(dir.FindName(u"C:/FIRST"), 0);
}

TEST(TZADirArray, LargeCountAllocatesExactlyAndZeroReleasesWithoutResettingTheStep) {
  TZADirArray dir;
  dir.SetCount(50000);
  EXPECT_EQ(dir.SlotCount(), 50000);  // more than the first step of 1,000
  EXPECT_EQ(dir.CountItems(), 50000);
  dir.SetCount(50001);
  EXPECT_EQ(dir.SlotCount(), 52000);  // the step doubled once more, to 2,000
  dir.SetCount(0);
  EXPECT_EQ(dir.SlotCount(), 0);
  EXPECT_EQ(dir.CountItems(), 0);
  dir.SetCount(1);
  EXPECT_EQ(dir.SlotCount(), 4000);  // the step keeps doubling
}

TEST(TZADirArray, LoweringTheCountEmptiesSlotsAndForgetsTheirNames) {
  TZADirArray dir;
  for (const char16_t* n : {u"a", u"b", u"c", u"d"}) AppendNamed(dir, n);
  dir.ItemRef(3).ExtraBlocks.push_back(Block(1, {1, 2}));
  ASSERT_EQ(dir.FindName(u"d"), 3);
  dir.SetCount(2);
  EXPECT_EQ(dir.SlotCount(), 1000);
  EXPECT_FALSE(dir.FindName(u"c"));
  EXPECT_FALSE(dir.FindName(u"d"));
  EXPECT_EQ(dir.FindName(u"b"), 1);
  dir.SetCount(4);  // the given-up slots come back empty and can be named afresh
  EXPECT_TRUE(dir.ItemRef(3).StoredName.empty());
  EXPECT_TRUE(dir.ItemRef(3).ExtraBlocks.empty());
  dir.RenameItem(2, u"x");
  EXPECT_EQ(dir.FindName(u"x"), 2);
}

TEST(TZADirArray, RemoveFirstOfThreeMovesTheOthersDownAndFreesTheSlot) {
  TZADirArray dir;
  for (const char16_t* n : {u"C:/a", u"C:/b", u"C:/c"}) AppendNamed(dir, n);
  auto owned = std::make_shared<platform::TMemoryStream>();
  std::weak_ptr<platform::TMemoryStream> watch = owned;
  dir.ItemRef(0).SourceStream = std::move(owned);
  dir.ItemRef(0).OwnsSource = true;
  dir.ItemRef(2).ExtraBlocks.push_back(Block(0x554E, {9, 9}));
  dir.ItemRef(2).Marked = true;

  dir.RemoveItem(0);
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(dir.CountItems(), 2);
  EXPECT_EQ(dir.ItemRef(0).StoredName, u"C:/b");
  EXPECT_EQ(dir.ItemRef(1).StoredName, u"C:/c");
  EXPECT_TRUE(dir.ItemRef(1).Marked);
  ASSERT_EQ(dir.ItemRef(1).ExtraBlocks.size(), 1u);
  EXPECT_EQ(dir.FindName(u"c:/A"), std::nullopt);
  EXPECT_EQ(dir.FindName(u"c:/B"), 0);
  EXPECT_EQ(dir.FindName(u"c:/C"), 1);
  dir.SetCount(3);  // exposes the slot the removal freed
  const TDirItem& freed = dir.ItemRef(2);
  EXPECT_TRUE(freed.StoredName.empty());
  EXPECT_TRUE(freed.ExtraBlocks.empty());
  EXPECT_EQ(freed.SourceStream, nullptr);
  EXPECT_FALSE(freed.Marked);
}

TEST(TZADirArray, RemoveItemAmongEqualNamesKeepsTheIndexInStep) {
  TZADirArray dir;
  ReadNames(dir, {u"a", u"x", u"A", u"y"});
  dir.RemoveItem(0);
  EXPECT_EQ(dir.FindName(u"x"), 0);
  EXPECT_EQ(dir.FindName(u"a"), 1);
  EXPECT_EQ(dir.FindName(u"y"), 2);
  dir.RemoveItem(1);
  EXPECT_FALSE(dir.FindName(u"a"));
  EXPECT_EQ(dir.FindName(u"y"), 1);
}

TEST(TZADirArray, StoreItemAppendsAtTheIndexEndAndFailsBeyondIt) {
  TZADirArray dir;
  dir.SetCount(3);  // three unnamed items
  TDirItem item;
  item.StoredName = u"C:/One";
  dir.StoreItem(0, item);
  EXPECT_EQ(dir.FindName(u"c:/one"), 0);

  item.StoredName = u"C:/Three";
  const TState before = StateOf(dir);
  ExpectFailure([&] { dir.StoreItem(2, item); }, 58, kIndexInvalid);
  EXPECT_EQ(StateOf(dir), before);

  item.StoredName = u"C:/Two";
  dir.StoreItem(1, item);
  EXPECT_EQ(dir.FindName(u"C:/TWO"), 1);
  // Replacing an indexed item replaces its entry.
  item.StoredName = u"C:/Uno";
  dir.StoreItem(0, item);
  EXPECT_FALSE(dir.FindName(u"C:/One"));
  EXPECT_EQ(dir.FindName(u"c:/uno"), 0);
  EXPECT_EQ(dir.NameIndex().Count(), 2);
}

TEST(TZADirArray, OutOfRangePositionsFailAndChangeNothing) {
  TZADirArray dir;
  for (const char16_t* n : {u"a", u"b"}) AppendNamed(dir, n);
  const TState before = StateOf(dir);
  struct Op {
    const char* name;
    int native;
    std::function<void(int32_t)> run;
  };
  const Op ops[] = {
      {"StoreItem", 1, [&](int32_t i) { dir.StoreItem(i, TDirItem{}); }},
      {"GetItem", 2, [&](int32_t i) { dir.GetItem(i); }},
      {"ItemRef", 3, [&](int32_t i) { dir.ItemRef(i); }},
      {"RemoveItem", 4, [&](int32_t i) { dir.RemoveItem(i); }},
      {"RenameItem", 3, [&](int32_t i) { dir.RenameItem(i, u"z"); }},
  };
  for (const Op& op : ops) {
    for (const int32_t i : {-1, 2, 1000}) {
      SCOPED_TRACE(testing::Message() << op.name << "(" << i << ")");
      ExpectFailure([&] { op.run(i); }, op.native, kOutOfBounds);
      EXPECT_EQ(StateOf(dir), before);
    }
  }
}

TEST(TZADirArray, CopiesNeverShareBlockData) {
  TZADirArray source;
  AppendNamed(source, u"C:/a.txt");
  AppendNamed(source, u"C:/b.txt");
  source.ItemRef(1).ExtraBlocks = {Block(0x554E, {1, 2, 3}), Block(0x9901, {})};
  source.ItemRef(1).Pending = true;

  TZADirArray copy;
  AppendNamed(copy, u"C:/old.txt");
  copy.CopyFrom(source);
  ASSERT_EQ(copy.CountItems(), 2);
  EXPECT_FALSE(copy.FindName(u"C:/old.txt"));
  EXPECT_EQ(copy.FindName(u"C:/B.TXT"), 1);
  EXPECT_TRUE(copy.ItemRef(1).Pending);
  ASSERT_EQ(copy.ItemRef(1).ExtraBlocks, source.ItemRef(1).ExtraBlocks);
  EXPECT_FALSE(copy.ItemRef(1).ExtraBlocks[1].HasData);  // a block without data stays so

  copy.ItemRef(1).ExtraBlocks[0].BlockData[0] = 0xEE;
  copy.ItemRef(1).ExtraBlocks.pop_back();
  EXPECT_EQ(source.ItemRef(1).ExtraBlocks[0].BlockData, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(source.ItemRef(1).ExtraBlocks.size(), 2u);

  source.ItemRef(1).ExtraBlocks[0].BlockData[1] = 0xDD;
  EXPECT_EQ(copy.ItemRef(1).ExtraBlocks[0].BlockData, (std::vector<uint8_t>{0xEE, 2, 3}));

  // GetItem's copy and the item given to StoreItem are independent of the stored item too.
  TDirItem got = source.GetItem(1);
  got.ExtraBlocks[0].BlockData[2] = 0xCC;
  EXPECT_EQ(source.ItemRef(1).ExtraBlocks[0].BlockData[2], 3);
  source.StoreItem(0, got);
  got.ExtraBlocks[0].BlockData[0] = 0xBB;
  EXPECT_EQ(source.ItemRef(0).ExtraBlocks[0].BlockData, (std::vector<uint8_t>{1, 0xDD, 0xCC}));
}

// Everything an item carries that a rollback must bring back, for a whole catalogue.
struct TItemsState {
  TState names;
  std::vector<std::string> fields;
  bool operator==(const TItemsState&) const = default;
};

TItemsState ItemsStateOf(const TZADirArray& dir) {
  TItemsState s{StateOf(dir), {}};
  for (int32_t i = 0; i < dir.CountItems(); ++i) {
    const TDirItem& item = dir.Item(i);
    std::string f = std::to_string(item.Header.LocalHeaderOffset) + "/" +
                    std::to_string(item.Pending) + std::to_string(item.Marked) + "/" +
                    item.HeaderName.str() + "/";
    for (const TExtraBlock& b : item.ExtraBlocks)
      f += std::to_string(b.HeaderId) + ":" + std::string(b.BlockData.begin(), b.BlockData.end());
    s.fields.push_back(f);
  }
  return s;
}

// A catalogue over three storage pages and a bit, every item different.
void FillDistinct(TZADirArray& dir, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    AppendNamed(dir, u"C:/f" + Ascii(std::to_string(i)));
    TDirItem& item = dir.ItemRef(i);
    item.Header.LocalHeaderOffset = static_cast<uint32_t>(1000 * i);
    item.HeaderName = "f" + std::to_string(i);
    item.Marked = i % 3 == 0;
    item.ExtraBlocks = {Block(0x5455, {static_cast<uint8_t>(i), 7})};
  }
}

TEST(TZADirArray, ACopyAndItsSourceNeverSeeEachOthersChanges) {
  // The copy shares storage with its source until one changes: whatever one side does, the
  // other keeps every field of every item and finds every name where it was.
  const std::vector<std::pair<const char*, std::function<void(TZADirArray&)>>> changes = {
      {"field through ItemRef", [](TZADirArray& d) { d.ItemRef(130).Header.LocalHeaderOffset = 1; }},
      {"block data", [](TZADirArray& d) { d.ItemRef(5).ExtraBlocks[0].BlockData[1] = 0xEE; }},
      {"StoreItem", [](TZADirArray& d) { d.StoreItem(200, d.GetItem(3)); }},
      {"RenameItem", [](TZADirArray& d) { d.RenameItem(0, u"C:/renamed"); }},
      {"RemoveItem", [](TZADirArray& d) { d.RemoveItem(1); }},
      {"appending", [](TZADirArray& d) { AppendNamed(d, u"C:/new"); }},
      {"lowering the count", [](TZADirArray& d) { d.SetCount(129); }},
      {"count of 0", [](TZADirArray& d) { d.SetCount(0); }},
      {"ClearItems", [](TZADirArray& d) { d.ClearItems(); }},
      {"ClearMarks", [](TZADirArray& d) { d.ClearMarks(); }},
  };
  for (const auto& [what, change] : changes) {
    for (const bool changeTheCopy : {true, false}) {
      SCOPED_TRACE(std::string(what) + (changeTheCopy ? " on the copy" : " on the source"));
      TZADirArray source;
      FillDistinct(source, 390);
      TZADirArray copy;
      copy.CopyFrom(source);
      ASSERT_EQ(ItemsStateOf(copy).fields, ItemsStateOf(source).fields);
      TZADirArray& changed = changeTheCopy ? copy : source;
      const TZADirArray& other = changeTheCopy ? source : copy;
      const TItemsState before = ItemsStateOf(other);
      change(changed);
      EXPECT_EQ(ItemsStateOf(other), before);
      EXPECT_EQ(const_cast<TZADirArray&>(other).FindName(u"C:/F130"), 130);
      EXPECT_EQ(const_cast<TZADirArray&>(other).FindName(u"C:/f389"), 389);
    }
  }
}

TEST(TZADirArray, CopyingBackAfterChangesRestoresEveryItemExactly) {
  // The transaction's pattern: snapshot, change the live side, then copy the snapshot back.
  TZADirArray live;
  FillDistinct(live, 300);
  TZADirArray saved;
  saved.CopyFrom(live);
  const TItemsState before = ItemsStateOf(live);
  live.ItemRef(0).Pending = true;
  live.StoreItem(299, live.GetItem(0));
  live.RemoveItem(150);
  AppendNamed(live, u"C:/added");
  live.CopyFrom(saved);
  EXPECT_EQ(ItemsStateOf(live), before);
  EXPECT_EQ(live.FindName(u"C:/f299"), 299);
  EXPECT_FALSE(live.FindName(u"C:/added"));
  // And the two are still independent afterwards.
  live.ItemRef(7).HeaderName = "x";
  EXPECT_EQ(saved.Item(7).HeaderName, "f7");
}

TEST(TSlotPages, ReadingNeverCopiesASharedPageAndWritingCopiesOnlyItsOwn) {
  TSlotPages a;
  a.Reserve(300);
  for (size_t i = 0; i < 300; ++i) a[i].SourcePos = static_cast<int32_t>(i);
  TSlotPages b;
  b.ShareFrom(a);
  const TSlotPages& readOnly = b;
  EXPECT_EQ(readOnly[200].SourcePos, 200);
  EXPECT_TRUE(b.IsShared(0) && b.IsShared(200));
  b[200].SourcePos = -1;
  EXPECT_FALSE(b.IsShared(200));
  EXPECT_FALSE(a.IsShared(200));  // the source holds the only original now
  EXPECT_TRUE(b.IsShared(0));     // other pages stay shared
  EXPECT_EQ(std::as_const(a)[200].SourcePos, 200);
  // Emptying lets a whole page go instead of copying it; the other side keeps its items.
  b.Empty(0, 128);
  EXPECT_EQ(readOnly[5].SourcePos, 0);
  EXPECT_EQ(std::as_const(a)[5].SourcePos, 5);
}

TEST(TZADirArray, AnItemIsNamedByPositionWhateverNamesTheOthersHave) {
  // An earlier item with the empty name (a zero-length name from another tool) or with the
  // new item's name in other case must not stop the next item from being named.
  TZADirArray dir;
  dir.SetCount(1);
  dir.RenameItem(0, u"");
  dir.SetCount(2);
  dir.RenameItem(1, u"C:/b");
  EXPECT_EQ(dir.FindName(u"C:/b"), 1);
  EXPECT_EQ(dir.FindName(u""), 0);

  dir.SetCount(3);
  dir.RenameItem(2, u"C:/B");
  dir.RenameItem(2, u"C:/B2");  // an item with a case twin renames its own entry
  EXPECT_EQ(dir.ItemRef(1).StoredName, u"C:/b");
  EXPECT_EQ(dir.FindName(u"c:/b"), 1);
  EXPECT_EQ(dir.FindName(u"c:/b2"), 2);
}

TEST(TZADirArray, FindExactNameTellsCaseTwinsApart) {
  TZADirArray dir;
  for (const char16_t* n : {u"C:/d/README.txt", u"C:/d/readme.txt", u"C:/d/Other"})
    AppendNamed(dir, n);
  EXPECT_EQ(dir.FindExactName(u"C:/d/README.txt"), 0);
  EXPECT_EQ(dir.FindExactName(u"C:/d/readme.txt"), 1);
  EXPECT_FALSE(dir.FindExactName(u"C:/d/ReadMe.txt"));
  EXPECT_FALSE(dir.FindExactName(u"C:/d/other"));
  EXPECT_EQ(dir.FindName(u"C:/d/other"), 2);  // the index itself still ignores case
}

TEST(TZADirArray, RenameReplacesTheItemsOwnEntry) {
  TZADirArray dir;
  for (const char16_t* n : {u"C:/a", u"C:/b"}) AppendNamed(dir, n);
  dir.RenameItem(0, u"C:/Z");
  EXPECT_EQ(dir.ItemRef(0).StoredName, u"C:/Z");
  EXPECT_FALSE(dir.FindName(u"C:/a"));
  EXPECT_EQ(dir.FindName(u"c:/z"), 0);
  EXPECT_EQ(dir.FindName(u"C:/b"), 1);
  // Renaming to the same name in other case keeps the entry where it is.
  dir.RenameItem(1, u"C:/B");
  EXPECT_EQ(dir.FindName(u"c:/b"), 1);
  EXPECT_EQ(dir.NameIndex().Count(), 2);
}

TEST(TZADirArray, NamingAnItemOutOfOrderFails) {
  TZADirArray dir;
  dir.SetCount(3);
  const TState before = StateOf(dir);
  ExpectFailure([&] { dir.RenameItem(2, u"C:/c"); }, 59, kIndexInvalid);
  EXPECT_EQ(StateOf(dir), before);
  EXPECT_FALSE(dir.FindName(u"C:/c"));
}

TEST(TZADirArray, ClearItemsKeepsCapacityAndClearMarksUnmarksAll) {
  TZADirArray dir;
  for (const char16_t* n : {u"a", u"b", u"c"}) AppendNamed(dir, n);
  dir.ItemRef(0).Marked = true;
  dir.ItemRef(2).Marked = true;
  dir.ClearMarks();
  for (int32_t i = 0; i < 3; ++i) EXPECT_FALSE(dir.ItemRef(i).Marked);

  dir.ItemRef(1).ExtraBlocks.push_back(Block(1, {5}));
  dir.ClearItems();
  EXPECT_EQ(dir.CountItems(), 0);
  EXPECT_EQ(dir.SlotCount(), 1000);
  EXPECT_FALSE(dir.FindName(u"a"));
  AppendNamed(dir, u"b");
  EXPECT_EQ(dir.FindName(u"B"), 0);
  EXPECT_TRUE(dir.ItemRef(0).ExtraBlocks.empty());
}

TEST(TZADirArray, TwoHundredThousandAppendedNamesAreAllFound) {
  TZADirArray dir;
  constexpr int kCount = 200000;
  for (int i = 0; i < kCount; ++i) {
    const std::u16string name =
        Ascii("C:/Data/dir" + std::to_string(i / 100) + "/file" + std::to_string(i) + ".txt");
    ASSERT_FALSE(dir.FindName(name));
    AppendNamed(dir, name);
  }
  for (int i = 0; i < kCount; ++i) {
    const std::u16string name =
        Ascii("c:/data/DIR" + std::to_string(i / 100) + "/FILE" + std::to_string(i) + ".TXT");
    ASSERT_EQ(dir.FindName(name), i);
  }
}

}  // namespace
}  // namespace engine
