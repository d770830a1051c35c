// One run of a backup set: what is left unread, stored, or taken from data the set holds
// already, and the catalogue that says so, resolved back into the tree of that run.
#include <gtest/gtest.h>

#include "jobs/history/run_plan.h"

namespace jobs::history {
namespace {

TDiskFacts Facts(uint64_t size, int64_t mtime, uint64_t inode, uint32_t mode = 0100644) {
  return {size, mode, 1000, 100, mtime, mtime, inode};
}

TSha256 Digest(uint8_t fill) {
  TSha256 d{};
  d.fill(fill);
  return d;
}

TEST(RunPlan, ARunStoresWhatChangedAndRefersToEverythingElse) {
  // Run 1: a, b, c stored.
  TRunPlan first(1, {}, 0);
  first.Stored("/a", Facts(10, 100, 1), Digest(1));
  first.Stored("/b", Facts(20, 100, 2), Digest(2));
  first.Stored("/c", Facts(30, 100, 3), Digest(3));
  first.Stored("/d", Facts(0, 100, 4, 040755), std::nullopt);
  std::map<uint32_t, TCatalogue> catalogues;
  catalogues[1] = first.Catalogue("T1", {{1, "set.swk"}, {9, "unused.swk"}});
  EXPECT_EQ(catalogues[1].ArchiveNames, (std::map<uint32_t, std::string>{{1, "set.swk"}}));

  // Run 2: a unchanged; b's mode changed (same data); c gone; e is c renamed; f new.
  TRunPlan second(2, catalogues, 1);
  EXPECT_TRUE(second.Unchanged("/a", Facts(10, 100, 1)));
  EXPECT_FALSE(second.Unchanged("/a", Facts(10, 101, 1)));
  EXPECT_FALSE(second.Unchanged("/new", Facts(10, 100, 1)));
  second.KeepUnchanged("/a");
  second.SameDataAs("/b", Facts(20, 100, 2, 0100600), *second.Previous("/b"));
  ASSERT_TRUE(second.SizeKnown(30));
  EXPECT_FALSE(second.SizeKnown(31));
  const std::optional<size_t> renamed = second.KnownData(30, Digest(3));
  ASSERT_TRUE(renamed);
  EXPECT_FALSE(second.KnownData(30, Digest(4)));
  second.SameDataAs("/e", Facts(30, 200, 5), *renamed);
  second.Stored("/f", Facts(5, 200, 6), Digest(6));
  second.KeepUnchanged("/d");
  EXPECT_EQ(second.StoredCount(), 1u);
  EXPECT_EQ(second.UnchangedCount(), 2u);
  EXPECT_EQ(second.ReusedCount(), 2u);
  catalogues[2] = second.Catalogue("T2", {{1, "set.swk"}, {2, "set.0002.swk"}});

  const TSetState state = ResolveState(catalogues, 2);
  ASSERT_EQ(state.Entries.size(), 5u);
  EXPECT_TRUE(state.Lost.empty());
  std::map<std::string, TStateEntry> byPath;
  for (const auto& e : state.Entries) byPath[e.Path] = e;
  EXPECT_EQ(byPath.count("/c"), 0u);
  EXPECT_EQ(byPath["/a"].Version.DataRun, 1u);
  EXPECT_EQ(byPath["/a"].DescribedIn, 1u);
  EXPECT_EQ(byPath["/b"].Version.DataRun, 1u);  // the data of run 1, the mode of run 2
  EXPECT_EQ(byPath["/b"].Version.Mode, 0100600u);
  EXPECT_EQ(byPath["/b"].DescribedIn, 2u);
  EXPECT_EQ(byPath["/e"].Version.DataRun, 1u);
  EXPECT_EQ(byPath["/e"].Version.DataName, "/c");
  EXPECT_EQ(byPath["/f"].Version.DataRun, 2u);
  EXPECT_EQ(byPath["/d"].Version.Mode, 040755u);

  // Run 3 over run 2: the renamed file keeps pointing at the data where it lies.
  TRunPlan third(3, catalogues, 2);
  third.SameDataAs("/g", Facts(30, 300, 7), *third.KnownData(30, Digest(3)));
  const TCatalogue c3 = third.Catalogue("T3", {{1, "set.swk"}, {3, "set.0003.swk"}});
  ASSERT_EQ(c3.Records.size(), 1u);
  EXPECT_EQ(c3.Records[0].Version->DataName, "/c");
}

}  // namespace
}  // namespace jobs::history
