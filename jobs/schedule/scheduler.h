// Scheduled backups on this machine: the job files under the user's configuration folder and
// the systemd user units that start them (or, without a user service manager, the crontab
// line a user adds). Shared by the command line and the desktop program. Runs systemctl;
// one caller at a time.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "jobs/schedule/scheduled_job.h"

namespace jobs::schedule {

std::string JobFilePath(const std::string& name);

// The job of that name; nullopt with why when there is none or its file cannot be read.
std::optional<TScheduledJob> LoadJob(const std::string& name, std::string& why);
// Every readable job, by name.
std::vector<TScheduledJob> SavedJobs();

struct TScheduleOutcome {
  bool Saved = false;       // the job file is written
  bool Scheduled = false;   // a timer starts it
  std::string Problem;      // why not, when not
  std::string CrontabLine;  // without a user service manager: the line to add
};

// The file system the folder is on, when it is a drive's own (not the root's) with a UUID, as
// findmnt sees it; nullopt with why otherwise.
std::optional<TDriveTrigger> DriveOf(const std::string& folder, std::string& why);

// Saves the job (replacing one of the same name) and starts its timer; cliPath is the
// command-line program the timer runs. A job with a drive trigger also gets its mount unit,
// enabled (not started); it needs a user service manager.
TScheduleOutcome InstallSchedule(const TScheduledJob& job, const std::string& cliPath);
// Stops its timer and removes its units and job file; false with why when that failed.
bool RemoveSchedule(const std::string& name, std::string& why);

}  // namespace jobs::schedule
