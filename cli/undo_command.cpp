/*
 * Runs undo-restore and words what a restore reports about the files it replaced. UndoRestore
 * turns the arguments into one request, hands it to jobs::undo and translates the result into
 * messages and an exit status. Results and dry-run listings go to stdout and respect Quiet;
 * errors, notes and skipped files go to stderr regardless. HeldText builds the sentence about the
 * holding folder, which ReportHeld prints for a restore that did not complete.
 */
#include "cli/undo_command.h"

#include <iostream>

#include "cli/commands.h"
#include "cli/terminal.h"
#include "jobs/undo/undo_restore.h"
#include "platform/file_times.h"
#include "platform/host_paths.h"
#include "platform/utf8_paths.h"

namespace cli {

namespace {

constexpr char kHelp[] =
    "usage: stashwick-cli undo-restore [--quiet] [DIR] [--dry-run] [--force]\n"
    "Puts back every file a restore replaced and removes the files it created where there\n"
    "was none. A restore moves each file it replaces into a holding folder,\n"
    "DIR/.stashwick-replaced/DATE-TIME/ (DIR: the folder given to restore --to, else the\n"
    "deepest folder holding every restored file); these are kept for KeepReplacedDays days\n"
    "(a setting, 14 by default) and removed by a later restore.\n"
    "  DIR        the restored folder or a holding folder; without it, the most recent\n"
    "             restore not yet undone\n"
    "  --dry-run  print what would be put back and removed; change nothing\n"
    "  --force    also undo files changed since the restore: the changed file is first\n"
    "             moved into the holding folder (without it such a file is left and named)\n";

// Local time, zero-padded to a fixed width: month 3 prints as 03. The result has 16 characters for
// a four-digit year, well within the buffer.
std::string WhenText(int64_t started) {
  const platform::TLocalDateTime t = platform::LocalTimeOf(started);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", t.Year, t.Month, t.Day, t.Hour,
                t.Minute);
  return text;
}

// Picks the wording by number, so a verb can go along with the noun: 1 gives "1 file was", 0 and 2
// give "0 files were" and "2 files were".
std::string Count(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

void WarnNewerReplaced(const jobs::TJobResult& result) {
  // Collected first because the heading needs the count before the names follow. The pointers
  // refer into result.Outcomes, which must not change while they are in use.
  std::vector<const jobs::TItemOutcome*> newer;
  for (const jobs::TItemOutcome& o : result.Outcomes) {
    if (o.Action == jobs::TItemOutcome::TAction::Replaced && o.NewerOnDisk) newer.push_back(&o);
  }
  if (!newer.empty()) {
    std::cerr << "warning: " << Count(newer.size(), "file was", "files were")
              << " newer on disk than in the backup and " << (newer.size() == 1 ? "was" : "were")
              << " replaced by the older copy:\n";
    for (const jobs::TItemOutcome* o : newer)
      std::cerr << "replaced  " << Display(o->Path) << " (newer on disk)\n";
  }
}

std::string HeldText(const jobs::TJobResult& result) {
  // Both are needed for a useful sentence: a folder to name and at least one file in it.
  // ReportHeld relies on the empty result to stay silent.
  if (result.HoldingFolder.empty() || result.HeldFiles == 0) return {};
  const bool one = result.HeldFiles == 1;
  // The leading space lets the sentence follow another one directly, and separates it from the
  // "stashwick-cli:" prefix in ReportHeld.
  return " The " + Count(static_cast<size_t>(result.HeldFiles), "file", "files") + " it replaced " +
         (one ? "was" : "were") + " moved to " + Display(result.HoldingFolder) +
         "; 'stashwick-cli undo-restore' puts " + (one ? "it" : "them") + " back.";
}

void ReportHeld(const jobs::TJobResult& result) {
  if (!result.Completed && !HeldText(result).empty())
    std::cerr << "stashwick-cli:" << HeldText(result) << "\n";
}

int UndoRestore(const std::vector<std::string>& args, const TOutput& out) {
  // The comma operator prints the help and then returns kExitOk.
  if (WantsHelp(args)) return std::cout << kHelp, kExitOk;
  jobs::undo::TUndoRequest request;
  std::string place;
  for (const std::string& a : args) {
    if (a == "--dry-run") {
      request.DryRun = true;
    } else if (a == "--force") {
      request.Force = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return UsageError("undo-restore", kHelp, "unknown option '" + a + "'");
    } else if (place.empty()) {
      place = a;
    } else {
      return UsageError("undo-restore", kHelp, "more than one folder given");
    }
  }
  if (!place.empty()) {
    std::string absolute = platform::AbsoluteHostPath(place);
    // Gives the folder a trailing slash: "/data" becomes "/data/", while "/data/" stays as it is.
    // The empty test must come first, since back() on an empty string is undefined.
    if (absolute.empty() || absolute.back() != '/') absolute += '/';
    request.Place = platform::HostToEnginePath(absolute);
  }
  const jobs::undo::TUndoResult result = jobs::undo::UndoRestore(request);
  // Tested before anything else in the result is used, since the texts below are built from
  // Started and HoldingFolder.
  if (!result.FatalMessage.empty()) {
    std::cerr << "stashwick-cli: " << Utf8(platform::HostPathsInMessage(result.FatalMessage))
              << "\n";
    return kExitFatal;
  }
  const std::string which =
      "the restore of " + WhenText(result.Started) + " (" + Display(result.HoldingFolder) + ")";
  // Counts as success, so running the same undo twice does not fail a script.
  if (result.AlreadyUndone) {
    if (!out.Quiet) std::cout << "Nothing to do: " << which << " was undone already.\n";
    return kExitOk;
  }
  const bool dry = request.DryRun;
  // Only a dry run lists each path; a real undo gives the counts alone.
  if (dry && !out.Quiet) {
    for (const std::u16string& path : result.PutBack)
      std::cout << "would put back " << Display(path) << "\n";
    for (const std::u16string& path : result.Removed)
      std::cout << "would remove   " << Display(path) << "\n";
  }
  for (const std::u16string& note : result.Notes) std::cerr << "note: " << Utf8(note) << "\n";
  for (const std::u16string& skipped : result.Skipped)
    std::cerr << "skipped: " << Utf8(skipped) << "\n";
  if (!out.Quiet) {
    // With 3 files put back and 1 removed, a real run reads "put back 3 files and removed 1 file
    // it had created."; a dry run says "would put back 3 files and remove 1 file" and ends with
    // "nothing was changed."
    std::cout << (dry ? "Dry run: would undo " : "Undid ") << which << ": "
              << (dry ? "would put back " : "put back ")
              << Count(result.PutBack.size(), "file", "files") << " and "
              << (dry ? "remove " : "removed ") << Count(result.Removed.size(), "file", "files")
              << " it had created" << (dry ? "; nothing was changed." : ".") << "\n";
  }
  // Skipped files decide the exit status in a dry run and under Quiet too. The hint names the
  // holding folder, so the suggested command addresses this restore and not whichever is most
  // recent by then.
  if (!result.Skipped.empty()) {
    std::cerr << "stashwick-cli: " << Count(result.Skipped.size(), "file was", "files were")
              << " not undone (listed above); 'stashwick-cli undo-restore --force "
              << Display(result.HoldingFolder) << "' undoes changed files too, keeping them "
              << "in the holding folder.\n";
    return kExitSkipped;
  }
  return kExitOk;
}

}  // namespace cli
