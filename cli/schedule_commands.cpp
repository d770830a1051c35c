// schedule add|list|remove|run and status: backups that run by themselves (a systemd user
// timer, or a crontab line where there is none), their log, and the desktop notification
// when one failed or none was made for days.
#include <algorithm>
#include <chrono>
#include <iostream>

#include "cli/commands.h"
#include "cli/passwords.h"
#include "cli/signals.h"
#include "cli/terminal.h"
#include "jobs/schedule/run_log.h"
#include "jobs/schedule/run_report.h"
#include "jobs/schedule/scheduled_job.h"
#include "jobs/schedule/scheduler.h"
#include "jobs/settings.h"
#include "jobs/verify/drill.h"
#include "platform/desktop_notification.h"
#include "platform/host_paths.h"
#include "platform/process.h"
#include "platform/run_lock.h"
#include "platform/utf8_paths.h"

namespace cli {

namespace {

using jobs::schedule::TScheduledJob;

// Shared by the four actions and shown with their usage errors; status has its own text below.
constexpr char kHelp[] =
    "usage: stashwick-cli schedule add (--daily HH:MM | --weekly DAY HH:MM) [--name NAME]\n"
    "                                  [--drill-every N PERCENT] [--when-mounted]\n"
    "                                  [backup options] -o ARCHIVE FOLDER...\n"
    "       stashwick-cli schedule list\n"
    "       stashwick-cli schedule remove NAME\n"
    "       stashwick-cli schedule run NAME\n"
    "Backs up by itself: 'add' keeps the backup's folders, archive and options in a job\n"
    "file and starts it every day (or every week on DAY: mon, tue, ...) at HH:MM through\n"
    "a systemd user timer; a run missed while the computer was off happens when it next\n"
    "starts. Without a systemd user session the job is kept and the crontab line to add\n"
    "is shown. NAME defaults to the archive's name. 'run' is what the timer starts: a\n"
    "backup without questions, logged (see 'stashwick-cli status'); a failure, and no\n"
    "backup for the days the settings name (7 by default), are told to the desktop's\n"
    "notifications; a click on one opens the run's result (every item not backed up,\n"
    "by name). A run that went well is quiet. Paths are kept absolute.\n"
    "  --drill-every N PERCENT\n"
    "                 every Nth run, after its backup, restore a random PERCENT of the\n"
    "                 files in a fresh process into a temporary folder and compare\n"
    "                 them (as verify --drill); a failed drill is a failed run\n"
    "  --when-mounted\n"
    "                 the archive is on a removable drive: also run when the desktop\n"
    "                 mounts that drive (its file system's UUID) at the same place\n";

constexpr char kStatusHelp[] =
    "usage: stashwick-cli status\n"
    "When each scheduled backup last made a backup, or for how long none was made, and\n"
    "the last run's problem if it failed.\n";

// Whole seconds since the system clock's epoch. Runs are stamped with it and their age is judged
// against it, so both sides must keep using the same unit.
int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The backup arguments with every path a run needs made absolute: a timer starts the run in
// another folder. Options that take a value are passed with it; the rest are folders.
std::vector<std::string> AbsolutePaths(const std::vector<std::string>& args) {
  const auto absolute = [](const std::string& p) {
    return platform::AbsoluteHostPath(p);
  };
  std::vector<std::string> out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A new backup option that takes a value must be added to one of these two lists. Otherwise
    // its value would be taken for a folder and turned into a path.
    const bool path = a == "-o" || a == "--exclude-from" || a == "--password-file";
    const bool value = a == "--exclude" || a == "--exclude-larger-than" || a == "--threads";
    out.push_back(a);
    // The value is consumed together with its option, so a pattern such as '*.tmp' behind
    // --exclude stays as typed. In /home/u, '-o b.bak docs' becomes '-o /home/u/b.bak
    // /home/u/docs'.
    if ((path || value) && i + 1 < args.size()) {
      ++i;
      out.push_back(path ? absolute(args[i]) : args[i]);
    } else if (!a.empty() && a[0] != '-') {
      // Replaces the copy pushed above; an argument that starts with '-' keeps that copy
      // unchanged.
      out.back() = absolute(a);
    }
  }
  return out;
}

// The value of the first -o, or an empty text when there is none or nothing follows it.
std::string ArchiveOf(const std::vector<std::string>& args) {
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "-o") return args[i + 1];
  return {};
}

// Sorts the arguments into those that describe the schedule and those the backup will get, checks
// both, then saves and installs the job. Nothing is installed until the checks have passed, so a
// usage error leaves no job behind.
int Add(std::vector<std::string> args) {
  std::optional<jobs::schedule::TWhen> when;
  std::string name;
  // Only a place for ParseDrillEvery to write its two numbers; they are copied into the real job
  // once the arguments are accepted.
  TScheduledJob drill;
  bool whenMounted = false;
  std::vector<std::string> backupArgs;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--daily") {
      // The assignment inside the test both stores the time and refuses one that cannot be parsed.
      // The bounds check stands first because args[i + 1] must exist. When several times are
      // given, the last one counts.
      if (i + 1 >= args.size() || !(when = jobs::schedule::DailyAt(args[i + 1])))
        return UsageError("schedule", kHelp, "--daily needs a time HH:MM (00:00 to 23:59)");
      ++i;
    } else if (args[i] == "--weekly") {
      if (i + 2 >= args.size() || !(when = jobs::schedule::WeeklyAt(args[i + 1], args[i + 2])))
        return UsageError("schedule", kHelp, "--weekly needs a day (mon ... sun) and a time HH:MM");
      // Skips the day and the time, so that neither ends up among the backup's arguments.
      i += 2;
    } else if (args[i] == "--name") {
      if (i + 1 >= args.size() || !jobs::schedule::ValidJobName(args[i + 1]))
        return UsageError("schedule", kHelp,
                          "--name needs a name of letters, digits, '.', '_' and '-'");
      name = args[++i];
    } else if (args[i] == "--drill-every") {
      if (i + 2 >= args.size() || !jobs::schedule::ParseDrillEvery(args[i + 1], args[i + 2], drill))
        return UsageError("schedule", kHelp,
                          "--drill-every needs a number of runs (1 to 1000) and a percentage "
                          "above 0, up to 100");
      i += 2;
    } else if (args[i] == "--when-mounted") {
      whenMounted = true;
    } else if (args[i] == "--password-stdin" || args[i] == "--dry-run") {
      // A timer starts the run with no one at a terminal, so a password typed on standard input
      // could not be supplied.
      return UsageError("schedule", kHelp,
                        args[i] + " cannot be scheduled: nobody is there to answer it");
    } else {
      // Anything not known here is left for BackupArgsProblem to judge, which keeps the rules for
      // backup options out of this loop.
      backupArgs.push_back(args[i]);
    }
  }
  // Tested before the backup's own arguments, so a call that lacks both a time and a folder hears
  // about the time first.
  if (!when) return UsageError("schedule", kHelp, "say when: --daily HH:MM or --weekly DAY HH:MM");
  if (auto problem = BackupArgsProblem(backupArgs)) return UsageError("schedule", kHelp, *problem);
  TScheduledJob job;
  job.When = *when;
  job.DrillEvery = drill.DrillEvery;
  job.DrillPercent = drill.DrillPercent;
  // The paths are made absolute before the name and the drive are worked out, since both are taken
  // from the archive's path in job.BackupArgs.
  job.BackupArgs = AbsolutePaths(backupArgs);
  job.Name = name.empty() ? jobs::schedule::JobNameFor(ArchiveOf(job.BackupArgs)) : name;
  if (whenMounted) {
    std::string why;
    // The archive need not exist yet, so its folder is what is looked up to find the drive.
    const std::string folder = platform::Utf8Of(platform::FsPathOf(ArchiveOf(job.BackupArgs)).parent_path());
    job.WhenMounted = jobs::schedule::DriveOf(folder, why);
    if (!job.WhenMounted) {
      std::cerr << "stashwick-cli: --when-mounted needs the archive on a drive of its own: "
                << why << "\n";
      return kExitFatal;
    }
  }

  // The path of the running program goes to InstallSchedule along with the job, so the scheduled
  // run can be started without relying on a search path.
  const std::string cli = platform::ProgramPath();
  const std::string what = "\"" + job.Name + "\" " + jobs::schedule::Describe(job.When);
  const jobs::schedule::TScheduleOutcome outcome = jobs::schedule::InstallSchedule(job, cli);
  // There are three outcomes. A job that was not saved, or that has neither a timer nor a crontab
  // line to offer, is a fatal error. A saved job with only a crontab line is reported further down
  // as partly done. The rest goes on to the success message.
  if (!outcome.Saved || (!outcome.Scheduled && outcome.CrontabLine.empty())) {
    std::cerr << "stashwick-cli: " << outcome.Problem << "\n";
    return kExitFatal;
  }
  if (!outcome.Scheduled) {
    std::cerr << "stashwick-cli: " << outcome.Problem << ", so nothing starts the backup " << what
              << ".\nThe job is kept; to run it, add this line with 'crontab -e':\n"
              << outcome.CrontabLine << "\n";
    // Not success, because nothing starts the backup until the user adds the line; a script can
    // see that from the status.
    return kExitSkipped;
  }
  std::cout << "Scheduled the backup " << what << " (timer " << jobs::schedule::UnitName(job.Name)
            << ".timer; a run missed while the computer is off happens when it next starts).\n";
  if (job.WhenMounted) {
    std::cout << "It also runs when the drive " << job.WhenMounted->Uuid << " is mounted at "
              << job.WhenMounted->MountPoint << " (" << jobs::schedule::MountServiceUnitName(job.Name)
              << ").\n";
  }
  return kExitOk;
}

int List(const TOutput& out) {
  // Jobs, log and settings are read once before the loop, so the rows are judged against the same
  // list of runs.
  const std::vector<TScheduledJob> saved = jobs::schedule::SavedJobs();
  const std::vector<jobs::schedule::TRunRecord> runs = jobs::schedule::ReadRuns();
  const int overdue = jobs::LoadSettings().OverdueDays;
  // --quiet silences only this remark; the rows are the command's result and are printed either
  // way.
  if (saved.empty() && !out.Quiet) std::cout << "No scheduled backups.\n";
  for (const TScheduledJob& job : saved) {
    std::cout << job.Name << ": " << jobs::schedule::Describe(job.When);
    if (job.WhenMounted) std::cout << " and when its drive is mounted";
    if (job.DrillEvery > 0)
      std::cout << ", a restore drill of " << job.DrillPercent << "% every " << job.DrillEvery
                << (job.DrillEvery == 1 ? " run" : " runs");
    std::cout << ", backup";
    for (const std::string& a : job.BackupArgs) std::cout << " " << a;
    std::cout << "\n  " << jobs::schedule::StatusLine(runs, job.Name, Now(), overdue) << "\n";
  }
  return kExitOk;
}

int Remove(const std::string& name) {
  std::string why;
  // On failure why holds the reason, and the message of success is not printed.
  if (!jobs::schedule::RemoveSchedule(name, why)) {
    std::cerr << "stashwick-cli: " << why << "\n";
    return kExitFatal;
  }
  std::cout << "The backup \"" << name << "\" is no longer scheduled.\n";
  return kExitOk;
}

// How long a run stays for a click on its notification; a failure's stays shown until the
// user dismisses it, which ends the wait as well.
constexpr std::chrono::hours kClickWait{1};

// Tells the desktop; a click on the notification opens the run's result.
void Notify(const std::string& summary, const std::string& body, const std::string& result) {
  platform::TNotification notification;
  notification.Summary = summary;
  notification.Body = body;
  notification.Urgent = true;
  // Without a result there is nothing to open, so no click is offered and no wait is asked for.
  // RunJob passes an empty path when the job could not even be loaded.
  if (!result.empty()) {
    notification.ClickCaption = "Show the result";
    notification.ClickWait = kClickWait;
  }
  std::string why;
  platform::TNotificationAnswer answer = platform::TNotificationAnswer::None;
  // A desktop that cannot be reached costs only a message on standard error. Notify returns
  // nothing, so the run's exit status stays as it was.
  if (!platform::ShowNotification(notification, why, &answer)) {
    std::cerr << "stashwick-cli: " << why << "\n";
  } else if (answer == platform::TNotificationAnswer::Clicked &&
             !platform::OpenWithDesktop(result)) {
    std::cerr << "stashwick-cli: the result " << result << " cannot be opened (xdg-open)\n";
  }
}

bool HasArg(const std::vector<std::string>& args, const std::string& arg) {
  return std::find(args.begin(), args.end(), arg) != args.end();
}

// The drill after a run's backup: a sample restored in a fresh process and compared. Its
// outcome joins the run's: a drill that fails, or cannot run, makes a failed run.
int DrillAfterBackup(const TScheduledJob& job, int status, jobs::schedule::TRunRecord& record,
                     std::vector<std::string>& problems) {
  using jobs::schedule::TRunResult;
  // Ends the drill early: it marks the record as failed or cancelled, puts the reason in its
  // message and gives the matching exit status. A message left by the backup is replaced, but the
  // items it skipped are still listed in problems.
  const auto failed = [&](const std::string& why, bool cancelled = false) {
    record.Result = cancelled ? TRunResult::Cancelled : TRunResult::Failed;
    record.Message = why;
    return cancelled ? kExitCancelled : kExitFatal;
  };
  std::vector<std::string> args = job.BackupArgs;
  TPasswordOptions options;
  std::string error;
  jobs::verify::TDrillRequest request;
  // Works on a copy of the job's arguments, so the job keeps its password options. The password is
  // found the same way as for a command typed by hand: from the file the job names, or else from
  // the environment.
  if (!TakePasswordOptions(args, options, error) ||
      !GivenPassword(options, request.Password, error))
    return failed("the restore drill could not start: " + error);
  request.Dest = platform::HostToEnginePath(ArchiveOf(args));
  request.Percent = job.DrillPercent;
  // The drill needs the program's own path to start the fresh process that restores the sample.
  request.Program = platform::ProgramPath();
  request.Cancel = &InstallCancelSignals();
  const jobs::verify::TDrillReport report = jobs::verify::RunDrill(request);
  // Not completing is kept apart from files that did not match: here there is no count to report,
  // only the reason, and a cancelled drill gets its own result and status.
  if (!report.Completed)
    return failed("the restore drill did not complete: " + Utf8(report.FatalMessage),
                  report.Cancelled);
  // The prefix tells these entries from the 'not backed up' ones in the same list, which ends up
  // in the run's result.
  for (const std::string& problem : report.Problems) problems.push_back("drill: " + problem);
  const std::string summary = "restore drill: " + std::to_string(report.Matched) + " of " +
                              std::to_string(report.Sampled) +
                              " sampled files restored with their recorded SHA-256";
  // The message gives the counts, for example 'The restore drill: 11 of 12 sampled files restored
  // ...'; which files were wrong is in problems.
  if (!report.Problems.empty()) return failed("The " + summary);
  // A drill that went well adds to what the backup said. After a backup that skipped 3 items the
  // message reads '3 items not backed up; restore drill: 12 of 12 ...', and the status stays that
  // of the backup.
  record.Message = record.Message.empty() ? summary : record.Message + "; " + summary;
  return status;
}

// Runs one saved job from start to end: load it, wait for its lock, back up, perhaps drill, log
// the run, write its result, release the lock and notify. The order matters, since the number of
// this run and the days without a backup are both worked out from the log.
int RunJob(const std::string& name, const TOutput& out) {
  std::string why;
  const std::optional<TScheduledJob> job = jobs::schedule::LoadJob(name, why);
  if (!job) {
    std::cerr << "stashwick-cli: " << why << "\n";
    // A run started by a timer has no one watching standard error, so the reason goes to the
    // desktop too.
    Notify("Scheduled backup \"" + name + "\" could not start", why, "");
    return kExitFatal;
  }
  // A run started by the timer and one by the drive's mount take turns; the lock is let go
  // before the notification's wait.
  platform::TRunLock lock(jobs::schedule::RunLockPath(name));
  // This run's number is one more than the job's logged runs, whatever their result. It is counted
  // while the lock is held, so a second run of the same job cannot arrive at the same number.
  uint64_t runNumber = 1;
  for (const jobs::schedule::TRunRecord& r : jobs::schedule::ReadRuns())
    runNumber += r.Job == name ? 1 : 0;
  jobs::schedule::TRunRecord record;
  record.Job = name;
  record.Started = Now();
  jobs::TJobResult result;
  // The same function as the backup command; the extra argument hands back the counts and messages
  // that the record needs.
  int status = Backup(job->BackupArgs, out, &result);
  // Converting a negative count to an unsigned type would give a huge number, so it is raised to 0
  // first.
  record.Files = static_cast<uint64_t>(std::max(result.FilesDone, 0));
  record.NotBackedUp = result.Skipped.size();
  // A run of a set stores only what changed since the last.
  record.Changes = HasArg(job->BackupArgs, "--history");
  std::vector<std::string> problems;
  for (const std::u16string& item : result.Skipped) problems.push_back("not backed up: " + Utf8(item));
  // Translates the exit status into the log's result. A status that is neither success, skipped
  // items nor a cancel counts as a failure, including that for bad usage.
  if (status == kExitOk) {
    record.Result = jobs::schedule::TRunResult::Done;
  } else if (status == kExitSkipped) {
    record.Result = jobs::schedule::TRunResult::PartlyFailed;
    record.Message = std::to_string(result.Skipped.size()) + " items not backed up";
  } else {
    record.Result = status == kExitCancelled ? jobs::schedule::TRunResult::Cancelled
                                             : jobs::schedule::TRunResult::Failed;
    // A backup that ended without a fatal message, for instance because its arguments were
    // refused, still needs a text for the log and the notification.
    record.Message =
        result.FatalMessage.empty() ? "the backup did not start" : Utf8(result.FatalMessage);
  }
  // The test for above 0 comes first because the remainder of a division by 0 is undefined. With
  // DrillEvery 3 and 5 runs logged before, this is run 6, and 6 % 3 == 0 starts a drill; run 7 has
  // none. A run that made no backup has nothing to drill.
  if (job->DrillEvery > 0 && runNumber % job->DrillEvery == 0 &&
      jobs::schedule::MadeBackup(record))
    status = DrillAfterBackup(*job, status, record, problems);
  // Taken after the drill, so the logged duration covers it as well.
  record.Ended = Now();
  // A log that cannot be written is only reported; the status still tells how the backup went.
  if (!jobs::schedule::AppendRun(record))
    std::cerr << "stashwick-cli: the run cannot be logged in " << jobs::schedule::RunLogPath()
              << "\n";
  const std::string report = jobs::schedule::RunReportPath(name);
  if (!jobs::schedule::WriteRunReport(record, problems))
    std::cerr << "stashwick-cli: the run's result cannot be written to " << report << "\n";
  // Showing a notification may hold this process for as long as kClickWait. Keeping the lock until
  // then would hold up the job's next run.
  lock.Release();
  const std::string details =
      "Details: stashwick-cli status; the log is " + jobs::schedule::RunLogPath();
  // One notification a run, and none for a run that went well. Several failed runs in a row:
  // it says for how long there has been no backup.
  const int overdue = jobs::LoadSettings().OverdueDays;
  // The log is read again so that the run just added is part of the answer. An empty result means
  // there is no number of days to name, and the plain failure message is used instead.
  const auto without = jobs::schedule::DaysWithoutBackup(jobs::schedule::ReadRuns(), name, Now());
  // Tested before the plain failure, which would otherwise catch this case too. With 7 overdue
  // days, a failed run after 9 days without a backup says 'No backup ... for 9 days'; after 2 days
  // it says that the backup failed.
  if (!jobs::schedule::MadeBackup(record) && without && *without >= overdue) {
    Notify("No backup \"" + name + "\" for " + std::to_string(*without) + " days",
           "Each scheduled run since failed, the last with: " + record.Message + ". " + details,
           report);
  } else if (!jobs::schedule::MadeBackup(record)) {
    Notify("Scheduled backup \"" + name + "\" failed", record.Message + ". " + details, report);
  } else if (record.Result == jobs::schedule::TRunResult::PartlyFailed) {
    Notify("Scheduled backup \"" + name + "\": " + std::to_string(result.Skipped.size()) +
               " items not backed up",
           "The other files were backed up. " + details, report);
  }
  return status;
}

}  // namespace

int Schedule(const std::vector<std::string>& given, const TOutput& out) {
  // Must come first: given.begin() + 1 and front() below need at least one element.
  if (given.empty())
    return UsageError("schedule", kHelp, "say what to do: add, list, remove or run");
  std::vector<std::string> args(given.begin() + 1, given.end());
  const std::string& what = given.front();
  // For actions other than add, a help option among the later arguments works too.
  if (what == "--help" || what == "-h" || (what != "add" && WantsHelp(args)))
    return std::cout << kHelp, kExitOk;
  if (what == "add") return Add(args);
  if (what == "list" && args.empty()) return List(out);
  // Both take exactly one name, so a missing or an extra word ends in the usage error below, as
  // does 'list' with arguments.
  if ((what == "remove" || what == "run") && args.size() == 1)
    return what == "remove" ? Remove(args[0]) : RunJob(args[0], out);
  return UsageError("schedule", kHelp, "'" + what + "' with these arguments is not understood");
}

int Status(const std::vector<std::string>& args, const TOutput& out) {
  if (WantsHelp(args)) return std::cout << kStatusHelp, kExitOk;
  if (!args.empty()) return UsageError("status", kStatusHelp, "takes no arguments");
  const std::vector<TScheduledJob> saved = jobs::schedule::SavedJobs();
  const std::vector<jobs::schedule::TRunRecord> runs = jobs::schedule::ReadRuns();
  const int overdue = jobs::LoadSettings().OverdueDays;
  if (saved.empty() && !out.Quiet) std::cout << "No scheduled backups.\n";
  for (const TScheduledJob& job : saved) {
    std::cout << job.Name << ": " << jobs::schedule::StatusLine(runs, job.Name, Now(), overdue)
              << "\n";
    // Searches from the end, where the latest runs are appended, and stops at the job's first
    // match even if it has no message. An older failure is therefore not shown once a later run
    // has gone well.
    for (auto r = runs.rbegin(); r != runs.rend(); ++r) {
      if (r->Job != job.Name) continue;
      if (!r->Message.empty()) std::cout << "  last run: " << r->Message << "\n";
      break;
    }
  }
  return kExitOk;
}

}  // namespace cli
