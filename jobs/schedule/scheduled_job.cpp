#include "jobs/schedule/scheduled_job.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "jobs/field_escape.h"

namespace jobs::schedule {

namespace {

constexpr char kMagic[] = "stashwick-job\t1";
constexpr size_t kMaxName = 64;
constexpr std::array<const char*, 7> kDays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                              "Friday", "Saturday", "Sunday"};
// systemd's and cron's spellings of the same days (cron counts from Sunday = 0).
constexpr std::array<const char*, 7> kCalendarDays = {"Mon", "Tue", "Wed", "Thu",
                                                      "Fri", "Sat", "Sun"};

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string TwoDigits(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", n);
  return text;
}

std::string Clock(const TWhen& when) {
  return TwoDigits(when.Hour) + ":" + TwoDigits(when.Minute);
}

std::optional<TWhen> TimeOfDay(const std::string& time) {
  if (time.size() != 5 || time[2] != ':') return std::nullopt;
  for (size_t i : {0, 1, 3, 4})
    if (!std::isdigit(static_cast<unsigned char>(time[i]))) return std::nullopt;
  TWhen when;
  when.Hour = (time[0] - '0') * 10 + (time[1] - '0');
  when.Minute = (time[3] - '0') * 10 + (time[4] - '0');
  if (when.Hour > 23 || when.Minute > 59) return std::nullopt;
  return when;
}

// One argument of ExecStart: quoted, with systemd's own specifier and variable signs doubled.
std::string SystemdArgument(const std::string& s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '%' || c == '$') out += c;
    out += c;
  }
  return out + "\"";
}

// One word of a crontab command: single-quoted for the shell, '%' escaped for cron.
std::string CronArgument(const std::string& s) {
  std::string out = "'";
  for (const char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else if (c == '%') {
      out += "\\%";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// A UUID as file systems have them (hex digits and '-'), and an absolute mount point below /.
bool ValidDrive(const std::string& uuid, const std::string& mountPoint) {
  if (uuid.empty() || uuid.size() > 64 || mountPoint.size() < 2 || mountPoint[0] != '/')
    return false;
  for (const char c : uuid)
    if (!std::isxdigit(static_cast<unsigned char>(c)) && c != '-') return false;
  return true;
}

}  // namespace

std::optional<TWhen> DailyAt(const std::string& time) {
  return TimeOfDay(time);
}

std::optional<TWhen> WeeklyAt(const std::string& day, const std::string& time) {
  std::optional<TWhen> when = TimeOfDay(time);
  if (!when) return std::nullopt;
  const std::string given = Lower(day);
  for (int i = 0; i < 7; ++i) {
    const std::string full = Lower(kDays[i]);
    if (given == full || given == full.substr(0, 3)) {
      when->Repeat = TRepeat::Weekly;
      when->Weekday = i;
      return when;
    }
  }
  return std::nullopt;
}

bool ParseDrillEvery(const std::string& every, const std::string& percent, TScheduledJob& job) {
  if (every.empty() || every.size() > 4) return false;
  uint32_t n = 0;
  for (const char c : every) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    n = n * 10 + static_cast<uint32_t>(c - '0');
  }
  char* end = nullptr;
  const double share = std::strtod(percent.c_str(), &end);
  if (n == 0 || n > 1000 || percent.empty() || *end != '\0' || !std::isfinite(share) ||
      share <= 0 || share > 100)
    return false;
  job.DrillEvery = n;
  job.DrillPercent = share;
  return true;
}

std::string Describe(const TWhen& when) {
  if (when.Repeat == TRepeat::Daily) return "every day at " + Clock(when);
  return std::string("every ") + kDays[when.Weekday] + " at " + Clock(when);
}

bool ValidJobName(const std::string& name) {
  if (name.empty() || name.size() > kMaxName || name[0] == '.' || name[0] == '-') return false;
  for (const char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-')
      return false;
  }
  return true;
}

std::string JobNameFor(const std::string& destination) {
  std::string name = destination.substr(destination.rfind('/') + 1);
  if (name.size() > 4 && Lower(name.substr(name.size() - 4)) == ".swk")
    name.resize(name.size() - 4);
  std::string out;
  for (const char c : name) {
    const bool plain =
        std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
    if (plain) {
      out += c;
    } else if (!out.empty() && out.back() != '-') {
      out += '-';
    }
  }
  while (!out.empty() && (out[0] == '.' || out[0] == '-')) out.erase(0, 1);
  if (out.size() > kMaxName) out.resize(kMaxName);
  return out.empty() ? "backup" : out;
}

std::string WriteJobFile(const TScheduledJob& job) {
  std::string out = std::string(kMagic) + "\n";
  out += "name\t" + job.Name + "\n";
  if (job.When.Repeat == TRepeat::Daily) {
    out += "daily\t" + Clock(job.When) + "\n";
  } else {
    out +=
        std::string("weekly\t") + kCalendarDays[job.When.Weekday] + "\t" + Clock(job.When) + "\n";
  }
  if (job.DrillEvery > 0) {
    char share[32];
    std::snprintf(share, sizeof share, "%g", job.DrillPercent);
    out += "drill\t" + std::to_string(job.DrillEvery) + "\t" + share + "\n";
  }
  if (job.WhenMounted) {
    out += "mounted\t" + EscapeField(job.WhenMounted->Uuid) + "\t" +
           EscapeField(job.WhenMounted->MountPoint) + "\n";
  }
  for (const std::string& arg : job.BackupArgs) out += "arg\t" + EscapeField(arg) + "\n";
  return out;
}

std::optional<TScheduledJob> ReadJobFile(const std::string& text, std::string& why) {
  TScheduledJob job;
  bool sawWhen = false;
  size_t start = 0;
  size_t lineNumber = 0;
  const auto bad = [&](const std::string& what) {
    why = "line " + std::to_string(lineNumber) + ": " + what;
    return std::nullopt;
  };
  while (start < text.size()) {
    ++lineNumber;
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) return bad("cut short");
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (lineNumber == 1) {
      if (line != kMagic) return bad("not a Stashwick job file of this version");
      continue;
    }
    std::vector<std::string> f;
    for (const std::string_view field : SplitFields(line)) f.emplace_back(field);
    if (f[0] == "name" && f.size() == 2 && ValidJobName(f[1])) {
      job.Name = f[1];
    } else if (f[0] == "daily" && f.size() == 2 && DailyAt(f[1])) {
      job.When = *DailyAt(f[1]);
      sawWhen = true;
    } else if (f[0] == "weekly" && f.size() == 3 && WeeklyAt(f[1], f[2])) {
      job.When = *WeeklyAt(f[1], f[2]);
      sawWhen = true;
    } else if (f[0] == "drill" && f.size() == 3 && ParseDrillEvery(f[1], f[2], job)) {
    } else if (f[0] == "mounted" && f.size() == 3 && UnescapeField(f[1]) && UnescapeField(f[2]) &&
               ValidDrive(*UnescapeField(f[1]), *UnescapeField(f[2]))) {
      job.WhenMounted = TDriveTrigger{*UnescapeField(f[1]), *UnescapeField(f[2])};
    } else if (f[0] == "arg" && f.size() == 2 && UnescapeField(f[1])) {
      job.BackupArgs.push_back(*UnescapeField(f[1]));
    } else {
      return bad("not understood");
    }
  }
  if (lineNumber == 0) {
    why = "empty";
    return std::nullopt;
  }
  if (job.Name.empty() || !sawWhen || job.BackupArgs.empty()) return bad("incomplete");
  return job;
}

std::string UnitName(const std::string& jobName) {
  return "stashwick-backup-" + jobName;
}

namespace {

// The service part both ways of starting a run share: the run of the job, in the background.
std::string ServiceSection(const TScheduledJob& job, const std::string& cliPath) {
  return "[Service]\n"
         "Type=oneshot\n"
         "ExecStart=" +
         SystemdArgument(cliPath) + " schedule run " + job.Name +
         "\n"
         // A backup in the background leaves the machine to its user.
         "Nice=10\n"
         // What a click on the run's notification opens outlives the run.
         "KillMode=process\n"
         "IOSchedulingClass=idle\n";
}

}  // namespace

std::string ServiceUnitText(const TScheduledJob& job, const std::string& cliPath) {
  return "[Unit]\n"
         "Description=Stashwick backup \"" +
         job.Name +
         "\"\n"
         "\n" +
         ServiceSection(job, cliPath);
}

std::string TimerUnitText(const TScheduledJob& job) {
  const std::string day =
      job.When.Repeat == TRepeat::Weekly ? std::string(kCalendarDays[job.When.Weekday]) + " " : "";
  return "[Unit]\n"
         "Description=Stashwick backup \"" +
         job.Name + "\" " + Describe(job.When) +
         "\n"
         "\n"
         "[Timer]\n"
         "OnCalendar=" +
         day + "*-*-* " + Clock(job.When) +
         ":00\n"
         // A run missed while the machine was off happens at the next start.
         "Persistent=true\n"
         "Unit=" +
         UnitName(job.Name) +
         ".service\n"
         "\n"
         "[Install]\n"
         "WantedBy=timers.target\n";
}

std::string MountUnitName(const std::string& mountPoint) {
  // systemd's path escaping: no slashes at the ends, '/' -> '-', every byte but letters,
  // digits, ':', '_' and a '.' not leading -> \xNN.
  size_t start = mountPoint.find_first_not_of('/');
  size_t end = mountPoint.find_last_not_of('/');
  if (start == std::string::npos) return "-.mount";
  std::string out;
  for (size_t i = start; i <= end; ++i) {
    const unsigned char c = static_cast<unsigned char>(mountPoint[i]);
    if (c == '/') {
      if (mountPoint[i - 1] != '/') out += '-';
    } else if (std::isalnum(c) || c == ':' || c == '_' || (c == '.' && i != start)) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out + ".mount";
}

std::string MountServiceUnitName(const std::string& jobName) {
  return UnitName(jobName) + "-on-mount.service";
}

std::string MountServiceUnitText(const TScheduledJob& job, const std::string& cliPath) {
  if (!job.WhenMounted) return {};
  const std::string mount = MountUnitName(job.WhenMounted->MountPoint);
  return "[Unit]\n"
         "Description=Stashwick backup \"" +
         job.Name +
         "\" when its drive is mounted\n"
         "After=" +
         mount +
         "\n"
         // Another drive mounted at the same place does not start it.
         "ConditionPathExists=/dev/disk/by-uuid/" +
         job.WhenMounted->Uuid +
         "\n"
         "\n" +
         ServiceSection(job, cliPath) +
         "\n"
         "[Install]\n"
         "WantedBy=" +
         mount + "\n";
}

std::string CrontabLine(const TScheduledJob& job, const std::string& cliPath) {
  const std::string day =
      job.When.Repeat == TRepeat::Weekly ? std::to_string((job.When.Weekday + 1) % 7) : "*";
  return std::to_string(job.When.Minute) + " " + std::to_string(job.When.Hour) + " * * " + day +
         " " + CronArgument(cliPath) + " schedule run " + job.Name;
}

}  // namespace jobs::schedule
