// A backup that runs by itself: its name, when it runs, and the backup command's arguments
// (folders, destination, mode, options), kept in a small job file under the user's
// configuration folder; and the service manager's units (or the crontab line) that start it.
// Plain data and pure functions; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace jobs::schedule {

enum class TRepeat { Daily, Weekly };

struct TWhen {
  TRepeat Repeat = TRepeat::Daily;
  int Weekday = 0;  // weekly: 0 Monday .. 6 Sunday
  int Hour = 0;
  int Minute = 0;
  bool operator==(const TWhen&) const = default;
};

// The removable drive a job's archive is on: the job also runs when it is mounted.
struct TDriveTrigger {
  std::string Uuid;        // its file system's UUID
  std::string MountPoint;  // where the desktop mounts it (host path)
  bool operator==(const TDriveTrigger&) const = default;
};

struct TScheduledJob {
  std::string Name;
  TWhen When;
  std::vector<std::string> BackupArgs;  // as `backup` takes them
  // Every DrillEvery-th run also restores DrillPercent of the backup's files as a drill
  // (0: never).
  uint32_t DrillEvery = 0;
  double DrillPercent = 0;
  std::optional<TDriveTrigger> WhenMounted = std::nullopt;
  bool operator==(const TScheduledJob&) const = default;
};

// "18:30" -> hour and minute.
std::optional<TWhen> DailyAt(const std::string& time);
// "mon" / "Monday" (any case) and "18:30".
std::optional<TWhen> WeeklyAt(const std::string& day, const std::string& time);
// "--drill-every N PERCENT": N a whole number of runs (1 to 1000), PERCENT above 0, up to 100.
bool ParseDrillEvery(const std::string& every, const std::string& percent, TScheduledJob& job);

// "every day at 18:30", "every Monday at 18:30".
std::string Describe(const TWhen& when);

// Names are letters, digits, '.', '_' and '-' (at most 64, not starting with '.' or '-'):
// they become file and unit names as they are.
bool ValidJobName(const std::string& name);
// A name from the destination's file name ("/backups/Home Folder.swk" -> "Home-Folder").
std::string JobNameFor(const std::string& destination);

// The job file's text, and back (nullopt with why for anything else).
std::string WriteJobFile(const TScheduledJob& job);
std::optional<TScheduledJob> ReadJobFile(const std::string& text, std::string& why);

// systemd user units: "stashwick-backup-NAME.service" runs `CLI schedule run NAME`;
// "stashwick-backup-NAME.timer" starts it at the time, catching up a run missed while the
// machine was off.
std::string UnitName(const std::string& jobName);  // without suffix
std::string ServiceUnitText(const TScheduledJob& job, const std::string& cliPath);
std::string TimerUnitText(const TScheduledJob& job);
// With a drive trigger: "stashwick-backup-NAME-on-mount.service", wanted by the user
// manager's unit of the drive's mount point, so that mounting the drive (udisks, the desktop)
// starts `CLI schedule run NAME`; only when the drive of that UUID is present.
std::string MountUnitName(const std::string& mountPoint);  // "/media/a b" -> "media-a\x20b.mount"
std::string MountServiceUnitName(const std::string& jobName);
std::string MountServiceUnitText(const TScheduledJob& job, const std::string& cliPath);
// The same schedule as a crontab line, for machines without a user service manager.
std::string CrontabLine(const TScheduledJob& job, const std::string& cliPath);

}  // namespace jobs::schedule
