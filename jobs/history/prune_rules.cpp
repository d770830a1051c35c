/*
 * Turns calendar days into period numbers and walks the runs from newest to oldest, noting each
 * rule that keeps a run. The daily, weekly and monthly rules share one loop and differ only in
 * their count, name and key.
 */
#include "jobs/history/prune_rules.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace jobs::history {

int IsoWeekOf(int year, int month, int day) {
  using namespace std::chrono;
  const sys_days date{std::chrono::year{year} / month / day};
  const weekday wd{date};
  // The week's Thursday decides the year the week belongs to.
  const int isoDay = wd.iso_encoding();  // Monday 1 .. Sunday 7
  // For Friday 2027-01-01 this steps back one day to 2026-12-31, which is 364 days after 1 January
  // 2026: 364 / 7 + 1 gives week 53, so the result is 202653.
  const sys_days thursday = date + days{4 - isoDay};
  const std::chrono::year thursdayYear = year_month_day{thursday}.year();
  const sys_days firstDay{thursdayYear / January / 1};
  const int week = static_cast<int>((thursday - firstDay).count() / 7) + 1;
  return static_cast<int>(thursdayYear) * 100 + week;
}

std::vector<TKeepDecision> ChooseRuns(std::vector<TRunDay> runs, const TKeepRules& rules) {
  std::sort(runs.begin(), runs.end(),
            [](const TRunDay& a, const TRunDay& b) { return a.Run > b.Run; });  // newest first
  struct TBucketRule {
    uint32_t Count;
    const char* Name;
    int (*Key)(const TRunDay&);
    std::optional<int> LastKey = std::nullopt;
    uint32_t Used = 0;
  };
  TBucketRule buckets[] = {
      {rules.Daily, "daily", [](const TRunDay& r) { return (r.Year * 100 + r.Month) * 100 + r.Day; }},
      {rules.Weekly, "weekly", [](const TRunDay& r) { return IsoWeekOf(r.Year, r.Month, r.Day); }},
      {rules.Monthly, "monthly", [](const TRunDay& r) { return r.Year * 100 + r.Month; }},
  };
  std::vector<TKeepDecision> decisions;
  for (size_t i = 0; i < runs.size(); ++i) {
    TKeepDecision d;
    d.Run = runs[i].Run;
    if (i == 0) d.Why.push_back("latest");
    if (i < rules.Last) d.Why.push_back("last " + std::to_string(i + 1));
    // Newest first: the first run met in a period is that period's newest.
    for (TBucketRule& b : buckets) {
      if (b.Used >= b.Count) continue;
      const int key = b.Key(runs[i]);
      // Periods without runs use up nothing: with Daily 2 and runs on the 17th, 17th and 15th, the
      // newer run of the 17th is "daily 1" and the run of the 15th "daily 2".
      if (b.LastKey == key) continue;
      b.LastKey = key;
      ++b.Used;
      d.Why.push_back(std::string(b.Name) + " " + std::to_string(b.Used));
    }
    decisions.push_back(std::move(d));
  }
  std::reverse(decisions.begin(), decisions.end());
  return decisions;
}

}  // namespace jobs::history
