/*
 * Turns the arguments of one prune call into a request, has jobs::history::RunPrune carry it out
 * and prints what was decided. Arguments are consumed in stages: the password options go first,
 * then the keep rules and --dry-run, until only the backup set is left. The password is settled
 * before the run starts, and a problem up to that point ends the command with nothing removed. The
 * report then feeds the table of runs, the messages, the summary line and the exit status.
 */
#include "cli/prune_command.h"

#include <charconv>
#include <cstdio>
#include <iostream>

#include "cli/commands.h"
#include "cli/passwords.h"
#include "cli/signals.h"
#include "cli/terminal.h"
#include "jobs/history/prune.h"
#include "jobs/settings.h"
#include "platform/host_paths.h"
#include "platform/text.h"

namespace cli {

namespace {

constexpr char kHelp[] =
    "usage: stashwick-cli prune SET [--keep-last N] [--keep-daily N] [--keep-weekly N]\n"
    "                           [--keep-monthly N] [--dry-run] [--password-file FILE |\n"
    "                           --password-stdin]\n"
    "Removes runs of the backup set whose first archive is SET (backup --history), keeping:\n"
    "  --keep-last N      the newest N runs\n"
    "  --keep-daily N     the newest run of each of the last N days that have runs\n"
    "  --keep-weekly N    the same for ISO weeks (Monday to Sunday)\n"
    "  --keep-monthly N   the same for calendar months\n"
    "A run kept by any rule is kept, and the latest run always is; at least one rule is\n"
    "needed. Days, weeks and months are those of this computer's local time at each run's\n"
    "start. What a kept run still needs of a removed one (files, their descriptions) moves\n"
    "into the next kept run's archive, copied as stored; every kept state restores exactly as\n"
    "before. When the first run goes, the earliest kept run's archive takes SET's name.\n"
    "An interrupted prune leaves every state restorable; run it again to finish.\n"
    "  --dry-run          show what would be kept and removed, and why; change nothing\n";

// Reads the number behind the option at index i into value and erases both, so the caller goes on
// at the same index. from_chars must use up the whole text, so '3x', '-1' and '' are refused, as
// is a number too large for 32 bits. Zero is refused as well, since a rule that keeps nothing is
// no rule.
bool TakeCount(std::vector<std::string>& args, size_t i, uint32_t& value, std::string& error) {
  const std::string option = args[i];
  if (i + 1 == args.size()) {
    error = option + " needs a number";
    return false;
  }
  const std::string& text = args[i + 1];
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value == 0) {
    error = option + " needs a number of at least 1, not '" + text + "'";
    return false;
  }
  args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
             args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
  return true;
}

// Puts the separator before each reason but the first: "a" and "b" become "a, b", and an empty
// list gives an empty text.
std::string Joined(const std::vector<std::string>& why) {
  std::string text;
  for (const std::string& w : why) text += (text.empty() ? "" : ", ") + w;
  return text;
}

}  // namespace

int Prune(const std::vector<std::string>& given, const TOutput& out) {
  if (WantsHelp(given)) return std::cout << kHelp, kExitOk;
  std::vector<std::string> args = given;
  TPasswordOptions passwordOptions;
  // Has to run before the loop below, which would refuse --password-file as unknown and count its
  // FILE as a second backup set.
  if (std::string error; !TakePasswordOptions(args, passwordOptions, error))
    return UsageError("prune", kHelp, error);
  jobs::history::TPruneRequest request;
  // The index moves only past arguments that stay; the other branches erase what they used. With
  // '--keep-last 3 SET' the first pass removes two elements at index 0, the second meets SET there
  // and steps past it, and one element is left.
  for (size_t i = 0; i < args.size();) {
    // Points at the request's field for this rule, so one call of TakeCount serves the four
    // options; null means the argument is not a keep rule.
    uint32_t* rule = args[i] == "--keep-last"      ? &request.Rules.Last
                     : args[i] == "--keep-daily"   ? &request.Rules.Daily
                     : args[i] == "--keep-weekly"  ? &request.Rules.Weekly
                     : args[i] == "--keep-monthly" ? &request.Rules.Monthly
                                                   : nullptr;
    if (rule) {
      if (std::string error; !TakeCount(args, i, *rule, error))
        return UsageError("prune", kHelp, error);
    } else if (args[i] == "--dry-run") {
      request.DryRun = true;
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      return UsageError("prune", kHelp, "unknown option '" + args[i] + "'");
    } else {
      ++i;
    }
  }
  // Whatever is left must be the set alone; none and two are both refused, so a stray word is not
  // ignored in a command that removes runs.
  if (args.size() != 1) return UsageError("prune", kHelp, "one backup set is needed");
  if (!request.Rules.Any())
    return UsageError("prune", kHelp, "no keep rule given: nothing says which runs to keep");
  request.ArchivePath = platform::HostToEnginePath(args[0]);
  // UnlockArchive returns -1 to go on, with the password to use in request.Password; zero or more
  // is an exit status, its message already printed.
  if (const int code = UnlockArchive(request.ArchivePath, passwordOptions, request.Password,
                                     jobs::LoadSettings().RestorePassword);
      code >= 0)
    return code;

  jobs::TJobObserver observer;
  // The run gets the address of the flag the signals set, which is how SIGINT or SIGTERM reaches
  // it.
  observer.Cancel = &InstallCancelSignals();
  const jobs::history::TPruneReport report = jobs::history::RunPrune(request, observer);
  const jobs::TJobResult& result = report.Result;
  // Printed before the outcome is looked at, so the decisions also show for a run that then
  // failed, and with --quiet too.
  if (!report.Decisions.empty()) {
    std::printf("%4s  %-20s %-7s %s\n", "Run", "Backed up (UTC)", request.DryRun ? "Would" : "",
                "Why");
    for (const auto& d : report.Decisions) {
      const auto started = report.Started.find(d.Run);
      // A run without a start time gets an empty cell. Otherwise at most 19 characters are shown,
      // the length of a date and time to the second, which fits the column of 20.
      const std::string when =
          started != report.Started.end() ? started->second.substr(0, 19) : std::string();
      std::printf("%4u  %-20s %-7s %s\n", d.Run, when.c_str(), d.Keep() ? "keep" : "remove",
                  d.Keep() ? Joined(d.Why).c_str() : "no rule keeps it");
    }
  }
  // Skipped items and notes come before the fatal check, so they are not lost when the run did not
  // complete.
  for (const std::u16string& s : result.Skipped)
    std::cerr << "error: " << platform::Utf16ToUtf8(s) << "\n";
  for (const std::u16string& n : result.Notes)
    std::cerr << "note: " << platform::Utf16ToUtf8(n) << "\n";
  if (!result.Completed) {
    std::cerr << "stashwick-cli: " << platform::Utf16ToUtf8(result.FatalMessage) << "\n";
    return result.Cancelled ? kExitCancelled : kExitFatal;
  }
  if (!out.Quiet) {
    const size_t removed = report.Plan.Remove.size();
    // Each rewritten archive has its own list of moves, so the total is their sum: lists of 2 and
    // 3 entries print as 5.
    size_t moved = 0;
    for (const auto& rw : report.Plan.Rewrites) moved += rw.Moves.size();
    std::printf("%s %zu of %zu runs, %zu %s moved into kept archives, %s %s.\n",
                request.DryRun ? "Would remove" : "Removed", removed, report.Decisions.size(),
                moved, moved == 1 ? "entry" : "entries", HumanSize(report.Freed).c_str(),
                request.DryRun ? "would be freed" : "freed");
  }
  // A run that completed but skipped something still ends with a status of its own, so a script
  // can tell it from full success.
  return result.Skipped.empty() ? kExitOk : kExitSkipped;
}

}  // namespace cli
