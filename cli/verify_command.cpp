// stashwick-cli verify: reads a backup or a backup set back and checks it; compares a state
// with the disk now; or rehearses a restore of a sample in a fresh process.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "cli/commands.h"
#include "cli/passwords.h"
#include "cli/signals.h"
#include "cli/terminal.h"
#include "jobs/verify/against_disk.h"
#include "jobs/verify/drill.h"
#include "jobs/verify/verify_job.h"
#include "platform/file_system.h"
#include "platform/host_paths.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/utf8_paths.h"

namespace cli {

namespace {


// The exit statuses promised at the end are what scripts depend on; keep them in step with the
// returns in Verify, Against, Drill and Unfinished.
constexpr char kHelp[] =
    "usage: stashwick-cli verify DEST [--at N] [--against PATH | --drill PERCENT]\n"
    "Checks the backup DEST, or the backup set whose first archive DEST is: every\n"
    "entry's data is read and its CRC checked, every file's SHA-256 compared with the\n"
    "archive's SHA256SUMS and, in a set, with the catalogue; every archive of the set\n"
    "must be there. Each problem is named: \"damaged: PATH (...)\", \"missing: PATH\n"
    "(...)\", \"missing archive: NAME (its N files cannot be checked)\".\n"
    "  --at N           a set's state after run N (default: its latest run)\n"
    "  --against PATH   compare the state with the disk below PATH now instead: new,\n"
    "                   deleted, changed (content: size or SHA-256) and changed\n"
    "                   (metadata: mode, owner, mtime) files, one line each\n"
    "  --drill PERCENT  restore a random PERCENT of the files (at least one) in a fresh\n"
    "                   process with no saved password into a private temporary\n"
    "                   folder, compare their SHA-256, and remove the folder\n"
    "  --password-file FILE, --password-stdin\n"
    "                   the password of a protected backup (else STASHWICK_PASSWORD,\n"
    "                   else it is asked on the terminal; a saved one is never used)\n"
    "Exit status: 0 all good, 1 problems or differences found, 2 the check could not\n"
    "run, 64 bad usage.\n";

// Makes the path absolute before converting it to engine form. With folder set the result ends in
// a slash, so "/data" is passed on as "/data/"; a backup file is converted without that.
std::u16string EngineOf(const std::string& host, bool folder) {
  std::string absolute = platform::AbsoluteHostPath(host);
  if (folder && (absolute.empty() || absolute.back() != '/')) absolute += '/';
  return platform::HostToEnginePath(absolute);
}

std::optional<uint32_t> RunNumber(const std::string& text) {
  // Nine digits at most, so the largest value, 999999999, fits in 32 bits and the loop below
  // cannot overflow. A longer number is refused rather than wrapped to some other run.
  if (text.empty() || text.size() > 9) return std::nullopt;
  uint32_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint32_t>(c - '0');
  }
  // Runs count from 1, so "0" and "000" are refused, while "007" gives 7.
  return n == 0 ? std::nullopt : std::optional<uint32_t>(n);
}

std::optional<double> Percent(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // The whole text must be a number: for "50%" strtod stops at the percent sign and the value is
  // refused. isfinite is needed for NaN, which would pass both range comparisons; 0 is refused and
  // 100 is accepted.
  if (text.empty() || *end != '\0' || !std::isfinite(value) || value <= 0 || value > 100)
    return std::nullopt;
  return value;
}

std::string Count(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Empty for a single backup, which has no runs, so callers can append it unconditionally.
std::string StateName(const jobs::verify::TBackupState& state) {
  return state.IsSet ? " (state of run " + std::to_string(state.Run) + ")" : "";
}

// Returns the status as well as printing, so that callers can write "return Fatal(...)".
int Fatal(const std::u16string& message) {
  std::cerr << "stashwick-cli: " << Plain(Utf8(message), false) << "\n";
  return kExitFatal;
}

// Prints a report's problems; for a report that did not complete, why, and the status to end
// with.
template <typename TReport>
std::optional<int> Unfinished(const TReport& report) {
  // Printed before Completed is looked at, so a check that was cancelled or failed still shows the
  // problems it had found. They go to stdout even under Quiet.
  for (const std::string& problem : report.Problems) std::cout << problem << "\n";
  if (report.Completed) return std::nullopt;
  // Fatal's own return value is dropped here, because a cancelled run ends with a status of its
  // own.
  Fatal(report.FatalMessage);
  return report.Cancelled ? kExitCancelled : kExitFatal;
}

int Against(const std::u16string& dest, std::optional<uint32_t> at, const std::string& password,
            const std::string& path, const TOutput& out) {
  // Converted as a folder, with the trailing slash, and checked before the backup is read, so a
  // mistyped path fails early.
  const std::u16string folder = EngineOf(path, true);
  if (!platform::DirectoryExists(folder))
    return Fatal(u"The folder " + platform::ShownPath(folder) + u" does not exist.");
  std::u16string why;
  // An empty result means the state could not be read; why then carries the message shown to the
  // user.
  const auto state = jobs::verify::ReadBackupState(dest, at, password, why);
  if (!state) return Fatal(why);
  const jobs::verify::TDiskComparison c = jobs::verify::CompareWithDisk(*state, folder);
  // The difference lines are the result itself and are printed even under Quiet, which drops only
  // the summary.
  for (const std::string& line : c.Lines) std::cout << line << "\n";
  if (!out.Quiet) {
    std::cout << (c.Differs() ? "Differences: " : "Same: ") << c.New << " new, " << c.Changed
              << " changed, " << c.Deleted << " deleted, " << c.Metadata
              << " with changed metadata, " << c.Unreadable << " unreadable; " << c.Same
              << " unchanged, against " << Display(dest) << StateName(*state) << ".\n";
  }
  // Differences share kExitSkipped with the problems found by the other checks, so a script tests
  // one status for "ran, but not all good".
  return c.Differs() ? kExitSkipped : kExitOk;
}

int Drill(const std::u16string& dest, std::optional<uint32_t> at, const std::string& password,
          double percent, const TOutput& out) {
  jobs::verify::TDrillRequest request;
  request.Dest = dest;
  request.At = at;
  request.Password = password;
  request.Percent = percent;
  request.Program = platform::ProgramPath();
  // The flag has static storage, so the pointer stays valid throughout the drill. Verify installs
  // the handlers itself only after the branch to here, so they are installed once per run.
  request.Cancel = &InstallCancelSignals();
  if (request.Program.empty()) return Fatal(u"The program's own path cannot be found.");
  const auto start = std::chrono::steady_clock::now();
  const jobs::verify::TDrillReport report = jobs::verify::RunDrill(request);
  // A drill that did not complete ends here, before the summary claims a result or says that the
  // temporary folder is removed.
  if (const auto status = Unfinished(report)) return *status;
  if (!out.Quiet) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // With one problem, Matched 4, Sampled 5 and Files 100 this reads "Drill failed: 4 of 5 files
    // sampled (of 100) ...". The verdict depends on Problems, not on comparing the two counts.
    std::cout << (report.Problems.empty() ? "Drill OK: " : "Drill failed: ") << report.Matched
              << " of " << Count(report.Sampled, "file", "files") << " sampled (of "
              << report.Files << ") restored in a fresh process and matching their SHA-256, in "
              << Duration(seconds) << "; the temporary folder is removed.\n";
  }
  return report.Problems.empty() ? kExitOk : kExitSkipped;
}

}  // namespace

// Works from cheap checks to costly ones: arguments, then the backup's existence, then the
// password, and only then one of three checks: against the disk, a drill or a full read. Usage
// errors therefore appear before the user is asked for a password.
int Verify(const std::vector<std::string>& given, const TOutput& out) {
  if (WantsHelp(given)) return std::cout << kHelp, kExitOk;
  // A copy, since given is const and TakePasswordOptions works on a list it may change. It has to
  // run before the loop below, which reports any option it does not handle itself as unknown.
  std::vector<std::string> args = given;
  TPasswordOptions passwordOptions;
  if (std::string error; !TakePasswordOptions(args, passwordOptions, error))
    return UsageError("verify", kHelp, error);
  std::string dest, against;
  std::optional<uint32_t> at;
  std::optional<double> drill;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--at") {
      // The increment consumes the value, so the loop does not take it for the backup's name. A
      // missing value and a malformed one both leave at empty and give the same error.
      at = hasValue ? RunNumber(args[++i]) : std::nullopt;
      if (!at) return UsageError("verify", kHelp, "--at needs a run number (1, 2, ...)");
    } else if (a == "--against") {
      if (!hasValue) return UsageError("verify", kHelp, "--against needs a folder");
      against = args[++i];
    } else if (a == "--drill") {
      drill = hasValue ? Percent(args[++i]) : std::nullopt;
      if (!drill) return UsageError("verify", kHelp, "--drill needs a percentage above 0, up to 100");
    } else if (a.size() > 1 && a[0] == '-') {
      return UsageError("verify", kHelp, "unknown option '" + a + "'");
    } else if (dest.empty()) {
      dest = a;
    } else {
      return UsageError("verify", kHelp, "only one backup can be verified at a time");
    }
  }
  if (dest.empty()) return UsageError("verify", kHelp, "no backup given");
  // Needed because the dispatch below tests against first and would silently ignore the drill.
  if (!against.empty() && drill)
    return UsageError("verify", kHelp, "--against and --drill are separate checks; give one");
  const std::u16string engineDest = EngineOf(dest, false);
  if (!platform::FileExists(engineDest))
    return Fatal(u"The backup " + platform::ShownPath(engineDest) + u" does not exist.");
  std::string password;
  // No saved password: a check must succeed with what a user holds, as a restore on a new
  // machine would.
  if (const int code = UnlockArchive(engineDest, passwordOptions, password); code >= 0)
    return code;
  if (!against.empty()) return Against(engineDest, at, password, against, out);
  if (drill) return Drill(engineDest, at, password, *drill, out);

  const auto start = std::chrono::steady_clock::now();
  jobs::verify::TVerifyRequest request;
  request.Dest = engineDest;
  request.At = at;
  request.Password = password;
  // Disabled under Quiet or when stderr is redirected, so no escape sequences end up in a log. It
  // is declared before the observer, whose callback points to it, and lives until Verify returns.
  TProgressLine progress(!out.Quiet && StderrIsTerminal());
  jobs::TJobObserver observer = progress.Observer();
  observer.Cancel = &InstallCancelSignals();
  const jobs::verify::TVerifyReport report = jobs::verify::RunVerify(request, observer);
  // Removes the progress line before notes and problems are printed; they would otherwise start on
  // top of it.
  progress.Clear();
  // Notes come before the test for an unfinished run, so they are shown for a cancelled or failed
  // check too.
  for (const std::string& note : report.Notes) std::cerr << "note: " << note << "\n";
  if (const auto status = Unfinished(report)) return *status;
  if (!out.Quiet) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Shared by both summaries below, for example "120 entries in 3 archives read (...) in ...",
    // so a check that found problems also tells how much it covered.
    const std::string read = Count(report.FilesChecked, "entry", "entries") + " in " +
                             Count(report.ArchivesChecked, "archive", "archives") + " read (" +
                             HumanSize(report.BytesChecked) + ") in " + Duration(seconds);
    if (report.Problems.empty()) {
      std::cout << "OK: " << Display(engineDest) << StateName(report.State) << " verified, "
                << read << ".\n";
    } else {
      std::cout << "Problems: " << report.Problems.size() << " found in " << Display(engineDest)
                << StateName(report.State) << "; " << read << ".\n";
    }
  }
  // Quiet affects only the text; the exit status reports the problems either way.
  return report.Problems.empty() ? kExitOk : kExitSkipped;
}

}  // namespace cli
