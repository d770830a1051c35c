// Which runs a prune keeps (the keep rules on synthetic days), and what it plans for the kept
// ones: references to removed runs redirected, the entries they need moved into the next
// kept run, and a removed run kept when its entry cannot move.
#include <gtest/gtest.h>

#include <set>

#include "jobs/history/backup_set.h"
#include "jobs/history/prune_plan.h"
#include "jobs/history/prune_rules.h"
#include "tests/support/test_support.h"

namespace jobs::history {
namespace {

std::set<uint32_t> Kept(const std::vector<TKeepDecision>& decisions) {
  std::set<uint32_t> kept;
  for (const auto& d : decisions)
    if (d.Keep()) kept.insert(d.Run);
  return kept;
}

TEST(PruneRules, EachRuleKeepsTheNewestRunOfItsPeriods) {
  // Tue 1 Dec (twice), Wed 2 Dec (ISO week 49); Mon 7, Tue 8 Dec (twice) (week 50);
  // Fri 1 Jan 2027 (still ISO week 53 of 2026). Given out of order on purpose.
  const std::vector<TRunDay> runs = {{7, 2027, 1, 1}, {1, 2026, 12, 1}, {2, 2026, 12, 1},
                                     {3, 2026, 12, 2}, {4, 2026, 12, 7}, {5, 2026, 12, 8},
                                     {6, 2026, 12, 8}};
  struct TCase {
    const char* Name;
    TKeepRules Rules;
    std::set<uint32_t> Keep;
  };
  const TCase cases[] = {
      {"no rule: the latest only", {}, {7}},
      {"last 2", {.Last = 2}, {6, 7}},
      {"last beyond the runs", {.Last = 20}, {1, 2, 3, 4, 5, 6, 7}},
      {"daily 2: the newest of each day", {.Daily = 2}, {6, 7}},
      {"daily 4 skips days without runs", {.Daily = 4}, {3, 4, 6, 7}},
      {"weekly 2: ISO weeks across the year's end", {.Weekly = 2}, {6, 7}},
      {"weekly 3", {.Weekly = 3}, {3, 6, 7}},
      {"monthly 5: only two months have runs", {.Monthly = 5}, {6, 7}},
      {"rules add up", {.Last = 3, .Weekly = 3}, {3, 5, 6, 7}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto decisions = ChooseRuns(runs, c.Rules);
    ASSERT_EQ(decisions.size(), runs.size());
    EXPECT_EQ(decisions.front().Run, 1u) << "decisions come in run order";
    EXPECT_EQ(Kept(decisions), c.Keep);
  }
  const auto decisions = ChooseRuns(runs, {.Last = 1, .Daily = 2});
  EXPECT_EQ(decisions.back().Why, (std::vector<std::string>{"latest", "last 1", "daily 1"}));
  EXPECT_EQ(decisions[5].Why, (std::vector<std::string>{"daily 2"}));
  EXPECT_TRUE(decisions[0].Why.empty());
}

TEST(PruneRules, IsoWeeks) {
  const struct {
    int Y, M, D, Week;
  } cases[] = {{2026, 12, 28, 202653}, {2027, 1, 1, 202653}, {2027, 1, 4, 202701},
               {2021, 1, 3, 202053},   {2024, 12, 30, 202501}, {2026, 1, 1, 202601}};
  for (const auto& c : cases) EXPECT_EQ(IsoWeekOf(c.Y, c.M, c.D), c.Week) << c.Y << "-" << c.M << "-" << c.D;
}

// A Linux-style path as an absolute host path ("C:\a" on Windows), as catalogues hold them.
std::string P(const char* slashPath) {
  return testing_support::AbsoluteHostPath(slashPath);
}

TFileVersion Version(uint32_t dataRun, uint8_t fill, std::string dataName = "") {
  TFileVersion v;
  v.DataRun = dataRun;
  v.Size = fill;
  v.Mode = 0100644;
  v.MtimeNs = fill;
  v.Sha256 = TSha256{};
  v.Sha256->fill(fill);
  v.DataName = std::move(dataName);
  return v;
}

TCatalogueRecord V(std::string path, TFileVersion v) { return {std::move(path), std::move(v), 0}; }
TCatalogueRecord Same(std::string path, uint32_t run) { return {std::move(path), std::nullopt, run}; }

// Run 1 stores a and b; run 2 stores a new b and c, a copy of a (not stored again); run 3
// changes nothing.
class PrunePlan : public ::testing::Test {
 protected:
  PrunePlan() {
    catalogues_[1] = {
        1, "T1", {{1, "set.swk"}}, {V(P("/a"), Version(1, 1)), V(P("/b"), Version(1, 2))}};
    catalogues_[2] = {
        2,
        "T2",
        {{1, "set.swk"}, {2, "set.2.swk"}},
        {Same(P("/a"), 1), V(P("/b"), Version(2, 3)), V(P("/c"), Version(1, 1, P("/a")))}};
    catalogues_[3] = {3,
                      "T3",
                      {{1, "set.swk"}, {2, "set.2.swk"}, {3, "set.3.swk"}},
                      {Same(P("/a"), 1), Same(P("/b"), 2), Same(P("/c"), 2)}};
    layout_.Names = {{1, "set.swk"}, {2, "set.2.swk"}, {3, "set.3.swk"}};
    layout_.Held[1] = {{u"C:/a", "a1"}, {u"C:/b", "b1"}};
    layout_.Held[2] = {{u"C:/b", "b2"}};
    layout_.Held[3] = {};
  }
  // Every kept state resolves after the plan as before it, data runs aside.
  void ExpectStatesKept(const TPrunePlan& plan) {
    std::map<uint32_t, TCatalogue> after;
    for (const uint32_t k : plan.Keep) after[k] = catalogues_.at(k);
    for (const auto& rw : plan.Rewrites) after[rw.Run] = rw.Catalogue;
    for (const uint32_t k : plan.Keep) {
      SCOPED_TRACE("run " + std::to_string(k));
      const TSetState was = ResolveState(catalogues_, k);
      const TSetState now = ResolveState(after, k);
      EXPECT_TRUE(now.Lost.empty());
      ASSERT_EQ(now.Entries.size(), was.Entries.size());
      for (size_t i = 0; i < was.Entries.size(); ++i) {
        TFileVersion v = was.Entries[i].Version;
        EXPECT_TRUE(std::count(plan.Keep.begin(), plan.Keep.end(), now.Entries[i].Version.DataRun));
        v.DataRun = now.Entries[i].Version.DataRun;
        EXPECT_EQ(now.Entries[i].Version, v) << was.Entries[i].Path;
      }
    }
  }
  std::map<uint32_t, TCatalogue> catalogues_;
  TSetLayout layout_;
};

TEST_F(PrunePlan, KeepingOnlyTheLatestMovesEverythingItNeedsIntoIt) {
  const TPrunePlan plan = PlanPrune(catalogues_, layout_, {3}, "set.swk");
  EXPECT_EQ(plan.Keep, (std::vector<uint32_t>{3}));
  EXPECT_EQ(plan.Remove, (std::vector<uint32_t>{1, 2}));
  ASSERT_EQ(plan.Rewrites.size(), 1u);
  const TPruneRewrite& rw = plan.Rewrites[0];
  EXPECT_EQ(rw.Run, 3u);
  ASSERT_EQ(rw.Moves.size(), 2u) << "the copy of a needs the one entry a needs";
  EXPECT_EQ(rw.Moves[0].From, 1u);
  EXPECT_EQ(rw.Moves[0].StoredName, u"C:/a");
  EXPECT_EQ(rw.Moves[1].From, 2u);
  EXPECT_EQ(rw.Moves[1].StoredName, u"C:/b");
  // Run 3 describes everything now, and its archive takes the set's name.
  for (const auto& r : rw.Catalogue.Records) EXPECT_TRUE(r.Version) << r.Path;
  EXPECT_EQ(rw.Catalogue.Records[2].Version->DataName, P("/a"));
  EXPECT_EQ(rw.Catalogue.ArchiveNames, (std::map<uint32_t, std::string>{{3, "set.swk"}}));
  ExpectStatesKept(plan);
}

TEST_F(PrunePlan, LaterKeptRunsReferToTheRunTheEntriesMovedInto) {
  const TPrunePlan plan = PlanPrune(catalogues_, layout_, {2}, "set.swk");  // 3: the latest
  EXPECT_EQ(plan.Keep, (std::vector<uint32_t>{2, 3}));
  ASSERT_EQ(plan.Rewrites.size(), 2u);
  EXPECT_EQ(plan.Rewrites[0].Run, 2u);
  ASSERT_EQ(plan.Rewrites[0].Moves.size(), 1u);
  EXPECT_EQ(plan.Rewrites[0].Moves[0].StoredName, u"C:/a");
  EXPECT_EQ(plan.Rewrites[1].Run, 3u);
  EXPECT_TRUE(plan.Rewrites[1].Moves.empty());
  EXPECT_EQ(plan.Rewrites[1].Catalogue.Records[0], Same(P("/a"), 2));
  ExpectStatesKept(plan);
}

TEST_F(PrunePlan, ARemovedRunWhoseEntryCannotMoveIsKept) {
  layout_.Held[3] = {{u"C:/b", "another b"}};  // run 3 stored a b of its own under that name
  TPrunePlan plan = PlanPrune(catalogues_, layout_, {3}, "set.swk");
  EXPECT_EQ(plan.Keep, (std::vector<uint32_t>{2, 3}));
  EXPECT_EQ(plan.KeptForEntry, (std::map<uint32_t, std::u16string>{{2, u"C:/b"}}));
  ExpectStatesKept(plan);

  // The same entry there already (an interrupted prune copied it): nothing to move.
  layout_.Held[3] = {{u"C:/a", "a1"}, {u"C:/b", "b2"}};
  plan = PlanPrune(catalogues_, layout_, {3}, "set.swk");
  EXPECT_EQ(plan.Keep, (std::vector<uint32_t>{3}));
  ASSERT_EQ(plan.Rewrites.size(), 1u);
  EXPECT_TRUE(plan.Rewrites[0].Moves.empty());
  ExpectStatesKept(plan);
}

TEST_F(PrunePlan, NothingToChangeWhenNoKeptRunNeedsARemovedOne) {
  catalogues_[3].Records = {Same(P("/a"), 1), V(P("/b"), Version(3, 9))};
  catalogues_[3].ArchiveNames = {{1, "set.swk"}, {3, "set.3.swk"}};
  layout_.Held[3] = {{u"C:/b", "b3"}};
  const TPrunePlan plan = PlanPrune(catalogues_, layout_, {1}, "set.swk");
  EXPECT_EQ(plan.Keep, (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(plan.Remove, (std::vector<uint32_t>{2}));
  EXPECT_TRUE(plan.Rewrites.empty());
}

}  // namespace
}  // namespace jobs::history
