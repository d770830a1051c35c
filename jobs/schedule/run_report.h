// The result of a scheduled job's last run as a text file beside the run log, which a click on
// the run's notification opens: what happened, and every item not handled, by name. Written on
// every run, so it is always the last one's.
// Pure functions apart from the file itself; thread-safe.
#pragma once

#include <string>
#include <vector>

#include "jobs/schedule/run_log.h"

namespace jobs::schedule {

// $XDG_STATE_HOME/stashwick/results/NAME.txt
std::string RunReportPath(const std::string& job);

// The report's text: the outcome, the run's times (local), its summary, then each problem
// on a line of its own.
std::string RunReportText(const TRunRecord& record, const std::vector<std::string>& problems);

bool WriteRunReport(const TRunRecord& record, const std::vector<std::string>& problems);

}  // namespace jobs::schedule
