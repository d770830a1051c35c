/*
 * Turns a job into files that the systemd user manager reads, and undoes that again, by running
 * systemctl and findmnt as child programs. Installing writes the job file before the units and
 * removing deletes it after them, so a removal that stopped halfway can be repeated by name.
 * Nothing is remembered between calls: what is installed is read back from the files each time.
 * Failures come back as a sentence in why or Problem.
 */
#include "jobs/schedule/scheduler.h"

#include <cctype>

#include "platform/process.h"
#include "platform/user_files.h"

namespace jobs::schedule {

namespace {

std::string JobsFolder() {
  return platform::ConfigHome() + "/stashwick/jobs";
}
std::string UnitsFolder() {
  return platform::ConfigHome() + "/systemd/user";
}

// Whether this session has a systemd user manager to keep timers; why not when it has none.
bool UserTimers(std::string& why) {
  std::string output;
  // A negative status is taken as a program that did not start, any other non-zero one as
  // systemctl finding no user manager. The command only asks, so this probe changes nothing.
  const int status = platform::RunProgram({"systemctl", "--user", "show-environment"}, &output);
  if (status == 0) return true;
  why = status < 0 ? "systemctl cannot be run" : "systemctl --user does not answer";
  return false;
}

// args must not be empty, as its first entry names the command in why. On success why is left as
// it was.
bool Systemctl(const std::vector<std::string>& args, std::string& why) {
  std::vector<std::string> argv = {"systemctl", "--user"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string output;
  if (platform::RunProgram(argv, &output) == 0) return true;
  why = "systemctl --user " + args.front() + " failed: " + output;
  while (!why.empty() && why.back() == '\n') why.pop_back();
  return false;
}

// findmnt's raw output escapes blanks and other bytes as \xNN.
std::string Unescaped(const std::string& raw) {
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    // Needs a backslash, an x and two hex digits, so "a\x20b" becomes "a b"; a cut-off "\x2" at
    // the end is copied as it stands. The digits are checked first because stoi throws on text
    // that is no number.
    if (raw[i] == '\\' && i + 3 < raw.size() && raw[i + 1] == 'x' &&
        std::isxdigit(static_cast<unsigned char>(raw[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(raw[i + 3]))) {
      out += static_cast<char>(std::stoi(raw.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += raw[i];
    }
  }
  return out;
}

}  // namespace

std::optional<TDriveTrigger> DriveOf(const std::string& folder, std::string& why) {
  std::string output;
  const int status = platform::RunProgram(
      {"findmnt", "--noheadings", "--raw", "--output", "UUID,TARGET", "--target", folder}, &output);
  if (status != 0) {
    why = status < 0 ? "findmnt cannot be run" : "findmnt does not know the file system of " + folder;
    return std::nullopt;
  }
  // Blanks inside a field arrive escaped, so the first real blank ends the UUID, and the split has
  // to come before Unescaped: "AB-12 /media/a\x20b" gives "AB-12" and "/media/a b". A line that
  // starts with the blank gives an empty UUID, refused below.
  const size_t blank = output.find(' ');
  const size_t end = output.find('\n');
  if (blank == std::string::npos || end == std::string::npos || blank > end) {
    why = "findmnt's answer is not understood";
    return std::nullopt;
  }
  TDriveTrigger drive{Unescaped(output.substr(0, blank)),
                      Unescaped(output.substr(blank + 1, end - blank - 1))};
  if (drive.MountPoint == "/" || drive.Uuid.empty()) {
    why = folder + " is on the file system mounted at " + drive.MountPoint +
          (drive.Uuid.empty() ? ", which has no UUID" : ", not on a drive of its own");
    return std::nullopt;
  }
  return drive;
}

std::string JobFilePath(const std::string& name) {
  return JobsFolder() + "/" + name + ".job";
}

std::optional<TScheduledJob> LoadJob(const std::string& name, std::string& why) {
  // Checked before the name becomes part of a path, so a name with a slash never reaches the disk.
  if (!ValidJobName(name)) {
    why = "\"" + name + "\" is not the name of a scheduled backup";
    return std::nullopt;
  }
  const std::optional<std::string> text = platform::ReadTextFile(JobFilePath(name));
  if (!text) {
    why = "there is no scheduled backup \"" + name + "\"";
    return std::nullopt;
  }
  std::string problem;
  std::optional<TScheduledJob> job = ReadJobFile(*text, problem);
  if (!job) why = "the job file " + JobFilePath(name) + " cannot be read: " + problem;
  return job;
}

std::vector<TScheduledJob> SavedJobs() {
  std::vector<TScheduledJob> saved;
  for (const std::string& file : platform::FileNamesIn(JobsFolder())) {
    if (file.size() < 5 || file.substr(file.size() - 4) != ".job") continue;
    std::string why;
    // A file that LoadJob refuses is skipped and its reason dropped, so one damaged job does not
    // hide the others.
    if (auto job = LoadJob(file.substr(0, file.size() - 4), why)) saved.push_back(std::move(*job));
  }
  return saved;
}

TScheduleOutcome InstallSchedule(const TScheduledJob& job, const std::string& cliPath) {
  TScheduleOutcome outcome;
  if (!platform::ReplaceTextFile(JobFilePath(job.Name), WriteJobFile(job))) {
    outcome.Problem = "the job file " + JobFilePath(job.Name) + " cannot be written";
    return outcome;
  }
  // From here on a failure to write or enable units leaves Saved true and Scheduled false: the job
  // file is kept, but the whole setup did not succeed.
  outcome.Saved = true;
  std::string why;
  if (!UserTimers(why)) {
    outcome.Problem = "there is no systemd user session here (" + why + ")";
    // cron knows no drives: such a job is not left half set up.
    if (!job.WhenMounted) {
      outcome.CrontabLine = CrontabLine(job, cliPath);
    } else if (platform::RemoveTextFile(JobFilePath(job.Name))) {
      outcome.Saved = false;
      outcome.Problem += ", which a backup when the drive is mounted needs";
    }
    return outcome;
  }
  const std::string unit = UnitName(job.Name);
  if (!platform::ReplaceTextFile(UnitsFolder() + "/" + unit + ".service",
                                 ServiceUnitText(job, cliPath), 0644) ||
      !platform::ReplaceTextFile(UnitsFolder() + "/" + unit + ".timer", TimerUnitText(job), 0644)) {
    outcome.Problem = "the units cannot be written to " + UnitsFolder();
    return outcome;
  }
  const std::string onMount = MountServiceUnitName(job.Name);
  if (job.WhenMounted && !platform::ReplaceTextFile(UnitsFolder() + "/" + onMount,
                                                    MountServiceUnitText(job, cliPath), 0644)) {
    outcome.Problem = "the units cannot be written to " + UnitsFolder();
    return outcome;
  }
  // A job added again without its drive loses the drive's unit.
  if (!job.WhenMounted && platform::ReadTextFile(UnitsFolder() + "/" + onMount)) {
    if (!Systemctl({"disable", onMount}, why)) {
      outcome.Problem = why;
      return outcome;
    }
    platform::RemoveTextFile(UnitsFolder() + "/" + onMount);
  }
  // The reload comes first so that the manager sees the unit text just written. The mount unit is
  // enabled without --now, so adding a job does not start a backup at once.
  if (!Systemctl({"daemon-reload"}, why) || !Systemctl({"enable", "--now", unit + ".timer"}, why) ||
      (job.WhenMounted && !Systemctl({"enable", onMount}, why))) {
    outcome.Problem = why;
    return outcome;
  }
  outcome.Scheduled = true;
  return outcome;
}

bool RemoveSchedule(const std::string& name, std::string& why) {
  if (!LoadJob(name, why)) return false;
  const std::string unit = UnitName(name);
  const std::string timer = UnitsFolder() + "/" + unit + ".timer";
  std::string unused;
  // systemctl is asked only when the timer's file exists and a user manager answers; without one
  // the files are simply deleted. A failed disable returns with the files still in place.
  if (platform::ReadTextFile(timer) && UserTimers(unused) &&
      !Systemctl({"disable", "--now", unit + ".timer"}, why))
    return false;
  const std::string onMount = UnitsFolder() + "/" + MountServiceUnitName(name);
  if (platform::ReadTextFile(onMount) && UserTimers(unused) &&
      !Systemctl({"disable", MountServiceUnitName(name)}, why))
    return false;
  platform::RemoveTextFile(onMount);
  platform::RemoveTextFile(timer);
  platform::RemoveTextFile(UnitsFolder() + "/" + unit + ".service");
  // The units are already deleted, so a failed reload does not fail the removal.
  if (UserTimers(unused)) Systemctl({"daemon-reload"}, unused);
  if (!platform::RemoveTextFile(JobFilePath(name))) {
    why = "the job file " + JobFilePath(name) + " cannot be removed";
    return false;
  }
  return true;
}

}  // namespace jobs::schedule
