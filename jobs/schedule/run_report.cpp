#include "jobs/schedule/run_report.h"

#include <cstdio>

#include "platform/file_times.h"
#include "platform/user_files.h"

namespace jobs::schedule {

namespace {

std::string LocalTime(int64_t utc) {
  const platform::TLocalDateTime t = platform::LocalTimeOf(utc);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.Year, t.Month, t.Day, t.Hour,
                t.Minute, t.Second);
  return text;
}

const char* Outcome(TRunResult result) {
  switch (result) {
    case TRunResult::Done:
      return "done";
    case TRunResult::PartlyFailed:
      return "done, but some items were not backed up";
    case TRunResult::Failed:
      return "failed";
    case TRunResult::Cancelled:
      return "cancelled";
  }
  return "";
}

}  // namespace

std::string RunReportPath(const std::string& job) {
  return platform::StateHome() + "/stashwick/results/" + job + ".txt";
}

std::string RunReportText(const TRunRecord& record, const std::vector<std::string>& problems) {
  std::string text = "Scheduled backup \"" + record.Job + "\": " + Outcome(record.Result) + "\n";
  text += "Started " + LocalTime(record.Started) + ", ended " + LocalTime(record.Ended) + ".\n";
  if (!record.Message.empty()) text += record.Message + "\n";
  if (!problems.empty()) {
    text += "\n";
    for (const std::string& problem : problems) text += problem + "\n";
  }
  return text;
}

bool WriteRunReport(const TRunRecord& record, const std::vector<std::string>& problems) {
  return platform::ReplaceTextFile(RunReportPath(record.Job), RunReportText(record, problems));
}

}  // namespace jobs::schedule
