#include "jobs/schedule/run_log.h"

#include <array>
#include <charconv>
#include <cstdio>

#include "jobs/field_escape.h"
#include "platform/file_times.h"
#include "platform/user_files.h"

namespace jobs::schedule {

namespace {

constexpr int64_t kDay = 86400;
constexpr std::array<const char*, 4> kResults = {"done", "partly-failed", "failed", "cancelled"};

// 4000 -> "4,000".
std::string Grouped(uint64_t n) {
  std::string digits = std::to_string(n);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(i, ",");
  return digits;
}

std::string Counted(uint64_t n, const char* one, const char* many) {
  return Grouped(n) + " " + (n == 1 ? one : many);
}

std::string Clock(const platform::TLocalDateTime& t) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", t.Hour, t.Minute);
  return text;
}

// Days between the local calendar dates of two instants.
int64_t CalendarDays(const platform::TLocalDateTime& a, const platform::TLocalDateTime& b) {
  const auto days = [](const platform::TLocalDateTime& t) {
    // Days since 1970-01-01 of a civil date (proleptic Gregorian).
    const int y = t.Year - (t.Month <= 2);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int mp = (t.Month + 9) % 12;
    const int doy = (153 * mp + 2) / 5 + t.Day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<int64_t>(era) * 146097 + doe - 719468;
  };
  return days(b) - days(a);
}

std::optional<TRunRecord> LastBackup(const std::vector<TRunRecord>& runs, const std::string& job) {
  std::optional<TRunRecord> last;
  for (const TRunRecord& r : runs)
    if (r.Job == job && MadeBackup(r) && (!last || r.Ended >= last->Ended)) last = r;
  return last;
}

}  // namespace

std::string FormatRunRecord(const TRunRecord& r) {
  return "run\t" + EscapeField(r.Job) + "\t" + std::to_string(r.Started) + "\t" +
         std::to_string(r.Ended) + "\t" + kResults[static_cast<size_t>(r.Result)] + "\t" +
         std::to_string(r.Files) + "\t" + std::to_string(r.NotBackedUp) + "\t" +
         (r.Changes ? "changes" : "full") + "\t" + EscapeField(r.Message);
}

std::optional<TRunRecord> ParseRunRecord(const std::string& line) {
  std::vector<std::string> f;
  for (const std::string_view field : SplitFields(line)) f.emplace_back(field);
  if (f.size() != 9 || f[0] != "run") return std::nullopt;
  TRunRecord r;
  const std::optional<std::string> job = UnescapeField(f[1]);
  const std::optional<std::string> message = UnescapeField(f[8]);
  if (!job || !message || !ParseNumberField(f[2], r.Started) || !ParseNumberField(f[3], r.Ended) ||
      !ParseNumberField(f[5], r.Files) || !ParseNumberField(f[6], r.NotBackedUp) ||
      (f[7] != "changes" && f[7] != "full"))
    return std::nullopt;
  bool known = false;
  for (size_t i = 0; i < kResults.size(); ++i) {
    if (f[4] == kResults[i]) {
      r.Result = static_cast<TRunResult>(i);
      known = true;
    }
  }
  if (!known) return std::nullopt;
  r.Job = *job;
  r.Message = *message;
  r.Changes = f[7] == "changes";
  return r;
}

std::string RunLogPath() {
  return platform::StateHome() + "/stashwick/runs.log";
}

std::string RunLockPath(const std::string& job) {
  return platform::StateHome() + "/stashwick/" + job + ".lock";
}

bool AppendRun(const TRunRecord& record) {
  return platform::AppendTextLine(RunLogPath(), FormatRunRecord(record));
}

std::vector<TRunRecord> ReadRuns() {
  std::vector<TRunRecord> runs;
  const std::optional<std::string> text = platform::ReadTextFile(RunLogPath());
  if (!text) return runs;
  size_t start = 0;
  while (start < text->size()) {
    const size_t end = text->find('\n', start);
    if (end == std::string::npos) break;  // a line still being written
    if (auto r = ParseRunRecord(text->substr(start, end - start))) runs.push_back(std::move(*r));
    start = end + 1;
  }
  return runs;
}

bool MadeBackup(const TRunRecord& record) {
  return record.Result == TRunResult::Done || record.Result == TRunResult::PartlyFailed;
}

std::optional<int64_t> DaysWithoutBackup(const std::vector<TRunRecord>& runs,
                                         const std::string& job, int64_t now) {
  if (const std::optional<TRunRecord> last = LastBackup(runs, job))
    return (now - last->Ended) / kDay;
  for (const TRunRecord& r : runs)
    if (r.Job == job) return (now - r.Started) / kDay;
  return std::nullopt;
}

std::string StatusLine(const std::vector<TRunRecord>& runs, const std::string& job, int64_t now,
                       int overdueDays) {
  const std::optional<TRunRecord> last = LastBackup(runs, job);
  const std::optional<int64_t> without = DaysWithoutBackup(runs, job, now);
  if (without && *without >= overdueDays)
    return "No backup for " + Counted(*without, "day", "days");
  if (!last) return "No backup yet";
  const platform::TLocalDateTime when = platform::LocalTimeOf(last->Ended);
  const int64_t ago = CalendarDays(when, platform::LocalTimeOf(now));
  std::string day;
  if (ago == 0) {
    day = "today";
  } else if (ago == 1) {
    day = "yesterday";
  } else {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", when.Year, when.Month, when.Day);
    day = text;
  }
  const std::string files = last->Changes ? Counted(last->Files, "file changed", "files changed")
                                          : Counted(last->Files, "file", "files");
  return "Last backup: " + day + " at " + Clock(when) + " (" + files + ")";
}

}  // namespace jobs::schedule
