/*
 * Carries out the backup, restore, list, extract and test commands. Options shared by several
 * commands are taken out of the argument list first, because each command's own parser then
 * refuses the options it does not know. Paths are checked and the password settled before prompts
 * are installed and a job starts, so a mistyped command fails before the job does any work. Finish
 * turns a job's result into messages and the exit status, with FinishChoice in front of it for
 * restore and extract. List prints its rows itself, and Test hands a backup set over to Verify.
 */
#include "cli/commands.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "cli/backup_options.h"
#include "cli/choices.h"
#include "cli/history_commands.h"
#include "cli/passwords.h"
#include "cli/signals.h"
#include "cli/terminal.h"
#include "cli/undo_command.h"
#include "jobs/archive_tools.h"
#include "jobs/backup_job.h"
#include "jobs/history/set_restore.h"
#include "jobs/path_checks.h"
#include "jobs/restore_job.h"
#include "jobs/settings.h"
#include "platform/exception.h"
#include "platform/host_paths.h"
#include "platform/streams.h"
#include "platform/temp_files.h"
#include "platform/text.h"
#include "platform/utf8_paths.h"

namespace cli {

// The commands call this before any parsing, so a request for help wins over errors elsewhere on
// the line.
bool WantsHelp(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (a == "--help" || a == "-h") return true;
  }
  return false;
}

int UsageError(const char* command, const char* help, const std::string& what) {
  // Only the first line of the help is repeated, up to and including its newline. A help text
  // without a newline would add nothing, since npos + 1 wraps to 0.
  const std::string text = help;
  std::cerr << "stashwick-cli " << command << ": " << what << "\n"
            << text.substr(0, text.find('\n') + 1) << "Run 'stashwick-cli " << command
            << " --help' for details.\n";
  return kExitUsage;
}

namespace {


// Takes "--threads N" out of args; without it the settings' count holds. False, with the
// reason in error, for a count that is not a number from 0 to 1024.
bool TakeThreads(std::vector<std::string>& args, int& threads, std::string& error,
                 const jobs::TSettings& settings = jobs::LoadSettings()) {
  // The settings' count is the starting value, so it stands when the option is absent. A caller
  // that passes no settings has them loaded by the default argument on each call; Restore passes
  // its own because it needs them again later.
  threads = settings.Threads;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--threads") continue;
    // A --threads at the very end has no value and fails the same way as one that does not parse.
    const std::optional<int> n =
        i + 1 < args.size() ? jobs::ParseThreads(args[i + 1]) : std::nullopt;
    if (!n) {
      error = "--threads needs a number from 0 (every core) to 1024";
      return false;
    }
    threads = *n;
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
               args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    // The erase moved the next argument into position i, so i steps back to have the loop look at
    // it. At i = 0 the unsigned value wraps and the loop's ++i brings it back to 0. When the
    // option is repeated, the last count wins.
    --i;
  }
  return true;
}

// What restore and extract take besides the thread count: ARCHIVE, "--to DIR", "--dry-run",
// "--keep-damaged", "--numeric-owner", "--keep-newer" (restore only), "--same-owner" and
// "--keep-setid" (extract only) and patterns. A lone "-" is a name, not an
// option. The usage error's text when something is wrong.
std::optional<std::string> ParseChoice(const std::vector<std::string>& args, bool keepNewer,
                                       jobs::TRestoreRequest& choice, std::string& archive,
                                       std::string& to, std::vector<std::string>& typed) {
  // keepNewer also tells the two commands apart: true takes restore's own option, false takes
  // extract's. The archive string must come in empty, as that is how the first bare name is
  // recognized, while the destination keeps the caller's default unless --to is given. Thread,
  // password and --at options must be gone by now, or they would be refused as unknown.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--to") {
      if (i + 1 == args.size()) return "--to needs a folder";
      to = args[++i];
    } else if (args[i] == "--dry-run") {
      choice.DryRun = true;
    } else if (args[i] == "--keep-damaged") {
      choice.KeepDamaged = true;
    } else if (keepNewer && args[i] == "--keep-newer") {
      choice.KeepNewer = true;
    } else if (args[i] == "--numeric-owner") {
      choice.NumericOwner = true;
    } else if (!keepNewer && args[i] == "--same-owner") {
      choice.SameOwner = true;
    } else if (!keepNewer && args[i] == "--keep-setid") {
      choice.KeepSetId = true;
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      return "unknown option '" + args[i] + "'";
    } else if (archive.empty()) {
      archive = args[i];
    } else {
      // Patterns and typed grow together, so an index into one is valid in the other.
      // PatternMatchingNothing relies on this to name a pattern as the user wrote it.
      choice.Patterns.push_back(PatternMask(args[i]));
      typed.push_back(args[i]);
    }
  }
  if (archive.empty()) return "no archive given";
  return std::nullopt;
}

// A message about archive that does not name it gets its name in front.
std::string Named(const std::string& archive, const std::string& message, const TOutput& out) {
  // The search runs on the text after Plain has worked on it, because that is what gets printed; a
  // message that already names the archive does not name it twice.
  const std::string plain = Plain(message, out.Verbose);
  if (plain.find(archive) != std::string::npos) return plain;
  return archive + ": " + plain;
}

std::string Seconds(std::chrono::steady_clock::time_point since) {
  return Duration(std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count());
}

std::string Files(int32_t files, int64_t bytes) {
  return std::to_string(files) + (files == 1 ? " file (" : " files (") + HumanSize(bytes) + ")";
}

// Host path (relative or absolute) -> absolute engine path.
std::u16string EnginePath(const std::string& host, bool asFolder) {
  std::string absolute = platform::AbsoluteHostPath(host);
  // A folder path is made to end in '/', so /home/ann and /home/ann/ lead to the same engine path.
  // The emptiness test must come first because back() needs at least one character.
  if (asFolder && (absolute.empty() || absolute.back() != '/')) absolute += '/';
  return platform::HostToEnginePath(absolute);
}

// A pattern that selects nothing is a mistake in the command, not an empty run: the usage
// error naming it, or nullopt when every pattern selects something.
std::optional<std::string> PatternMatchingNothing(const std::string& archive,
                                                  const std::vector<std::string>& typed,
                                                  const std::vector<std::u16string>& masks) {
  // Without patterns everything is selected, so the archive need not be looked at for this check.
  if (masks.empty()) return std::nullopt;
  const std::vector<size_t> unmatched =
      jobs::PatternsMatchingNothing(EnginePath(archive, false), masks);
  if (unmatched.empty()) return std::nullopt;
  // The indices returned refer to masks and are used on typed, so both lists must run in parallel.
  // Just the first pattern without a match is named.
  return "no item of " + archive + " matches '" + typed[unmatched.front()] + "'";
}

// A path the job cannot use, named before anything is done: the message, then kExitFatal.
// nullopt when there is no problem.
std::optional<int> Refused(const std::optional<std::u16string>& problem) {
  // The status comes back as an optional so that a caller can test it and return it in one
  // statement, and carry on when it is empty.
  if (!problem) return std::nullopt;
  std::cerr << "stashwick-cli: " << Utf8(*problem) << "\n";
  return kExitFatal;
}

void InstallPrompts() {
  // The commands call this once arguments, paths and password are settled, directly before the job
  // that may need to ask something.
  platform::SetPrompts(MakeTerminalPrompts());
}

constexpr char kRebuiltNote[] =
    "note: the archive's central directory is missing or damaged; its items were rebuilt "
    "from local headers\n";

// The progress line, with SIGINT and SIGTERM cancelling the job.
jobs::TJobObserver Observe(TProgressLine& progress) {
  jobs::TJobObserver observer = progress.Observer();
  // The observer keeps a pointer to what InstallCancelSignals returns by reference, so that object
  // has to outlive the job.
  observer.Cancel = &InstallCancelSignals();
  return observer;
}

// Names every file a restore that stopped early did not restore: on stderr, and when there
// are many, the whole list in a file in the temporary folder as well.
void ListNotRestored(const std::vector<std::u16string>& files) {
  // With 250 files, the first 100 are printed, the message speaks of 150 more, and the saved list
  // holds all 250. Up to 100 files, no list is written.
  constexpr size_t kShown = 100;
  for (size_t i = 0; i < files.size() && i < kShown; ++i)
    std::cerr << "not restored: " << Display(files[i]) << "\n";
  if (files.size() <= kShown) return;
  std::string text;
  for (const std::u16string& file : files) text += Display(file) + "\n";
  const std::u16string saved = platform::MakeTempFileName(u"", u"stashwick-not-restored-");
  try {
    // An empty name means that no temporary file could be had. Throwing here sends this case
    // through the same fallback as a failed write.
    if (saved.empty()) throw platform::Exception(u"no temporary file");
    platform::TFileStream list(saved, platform::fmOpenWrite | platform::fmShareExclusive);
    list.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    // The file is closed before its path is announced, so a failure up to this point leads to the
    // fallback instead of a message pointing at an incomplete list.
    list.Close();
    std::cerr << "stashwick-cli: and " << files.size() - kShown << " more; the whole list is in "
              << Display(saved) << "\n";
  } catch (const platform::Exception&) {
    // The first kShown names are already on the terminal, so the fallback goes on from there and
    // still names every file.
    for (size_t i = kShown; i < files.size(); ++i)
      std::cerr << "not restored: " << Display(files[i]) << "\n";
  }
}

// Prints the run's outcome and turns it into the exit status: every item not handled, then
// the summary of a completed run on stdout (unless quiet), or why it did not complete. what
// names the items done ("restored"); empty when the count means nothing to the user.
int Finish(const jobs::TJobResult& result, TProgressLine& progress, const TOutput& out,
           const std::string& archive, const std::string& summary, const char* what = "") {
  // The progress line has to go before anything else is printed, or the messages would run into
  // it. Dry runs print their plan before coming here and therefore clear it themselves as well.
  progress.Clear();
  if (result.DirectoryRebuilt) std::cerr << kRebuiltNote;
  for (const auto& skipped : result.Skipped) {
    std::cerr << "skipped: " << Plain(Utf8(skipped), out.Verbose) << "\n";
  }
  if (result.Completed) {
    // The summary is the one thing written to stdout here and the one thing quiet suppresses;
    // problems and notes go to stderr either way.
    if (!out.Quiet) std::cout << summary << "\n";
    if (!result.Skipped.empty()) {
      std::cerr << "stashwick-cli: " << result.Skipped.size()
                << (result.Skipped.size() == 1 ? " item was" : " items were")
                << " not handled (listed above)\n";
    }
  }
  // What the target could not keep is said even when quiet: files may now be readable.
  for (const auto& note : result.Notes) std::cerr << "note: " << Utf8(note) << "\n";
  ReportHeld(result);
  if (!result.Completed) {
    std::cerr << "stashwick-cli: " << Named(archive, Utf8(result.FatalMessage), out) << "\n";
    ListNotRestored(result.NotRestored);
    // An empty what turns this message off. Restore and extract pass a word, while backup and test
    // leave it empty.
    if (result.Cancelled && *what) {
      std::cerr << "stashwick-cli: " << result.ItemsDone << " items " << what
                << " before the cancel\n";
    }
    // A run that did not complete returns here, so its skipped items are listed but do not decide
    // the status.
    return result.Cancelled ? kExitCancelled : kExitFatal;
  }
  // Success needs both an empty skipped list and an intact directory. A run that handled every
  // item of an archive with a rebuilt directory still ends with kExitSkipped.
  return result.Skipped.empty() && !result.DirectoryRebuilt ? kExitOk : kExitSkipped;
}

// Finish for restore and extract: a dry run lists every decision and sums them up; a real
// run's summary counts the files written, then names the files kept because they are newer.
int FinishChoice(const jobs::TJobResult& result, TProgressLine& progress, const TOutput& out,
                 bool dryRun, const std::string& archive, const std::string& verb,
                 const std::string& where, const std::string& took, const char* what) {
  using TAction = jobs::TItemOutcome::TAction;
  // The three counts come from the recorded decisions, which a dry run has too. The summary of a
  // real run uses FilesDone and BytesDone instead.
  const int32_t created = CountOutcomes(result, TAction::Created);
  const int32_t replaced = CountOutcomes(result, TAction::Replaced);
  const int32_t kept = CountOutcomes(result, TAction::KeptNewer);
  if (dryRun) {
    progress.Clear();
    // The decisions are the point of a dry run, so they are printed even when quiet, though the
    // closing sentence from Finish is not. An incomplete plan is not shown at all.
    if (result.Completed) std::cout << OutcomeLines(result, true, false);
    return Finish(result, progress, out, archive,
                  "Dry run: would create " + std::to_string(created) + ", replace " +
                      std::to_string(replaced) + " and keep " + std::to_string(kept) +
                      (kept + created + replaced == 1 ? " file" : " files") + where +
                      "; nothing was written.");
  }
  WarnNewerReplaced(result);
  std::string summary = verb + " " + Files(result.FilesDone, result.BytesDone) + " from " +
                        archive + where + " in " + took + "." + HeldText(result);
  if (kept > 0) {
    // The kept files become part of the summary text, so quiet hides them together with it.
    // OutcomeLines ends each row with a newline, which is why one has to be removed afterwards.
    summary += " Kept " + std::to_string(kept) + (kept == 1 ? " file" : " files") +
               " newer on disk than in the archive:\n" + OutcomeLines(result, false, true);
    summary.pop_back();  // Finish ends the summary with its own newline
  }
  return Finish(result, progress, out, archive, summary, what);
}

// What extract and test ask of the archive: its path, the thread count and the password
// answers (the one settled for the archive, else a prompt on a terminal for an item it does
// not open).
jobs::TInspectRequest InspectRequest(const std::string& archive, int threads,
                                     const std::string& password) {
  // The password settled beforehand goes along as a plain value. The thread count is carried here
  // too, since extract's choice of items does not hold it.
  jobs::TInspectRequest request;
  request.ArchivePath = EnginePath(archive, false);
  request.Threads = threads;
  request.Password = password;
  // Without a terminal the callback stays unset, so a scripted run is not left waiting for an
  // answer. The lambda captures nothing and writes to its own password parameter, not to the
  // function's, so the request can safely outlive this call.
  if (StdinIsTerminal()) {
    request.AskPassword = [](const std::u16string& name, std::string& password) {
      return ReadSecret("Password for " + Utf8(name) + ": ", password);
    };
  }
  return request;
}

std::string Method(const jobs::TListedItem& item) {
  // Stored and Deflate are the ZIP methods 0 and 8; another method shows its number, as M12 for
  // 12. An encrypted item gets a '*' behind it, as in Deflate*.
  std::string m = item.Method == 0   ? "Stored"
                  : item.Method == 8 ? "Deflate"
                                     : "M" + std::to_string(item.Method);
  return item.Encrypted ? m + "*" : m;
}

// The mode, owner and group columns of a long listing; blank for an entry without a mode.
struct TUnixColumns {
  std::string Mode;
  std::string Owner;
  std::string Group;
};

TUnixColumns UnixColumns(const jobs::TListedItem& item) {
  TUnixColumns c;
  if (item.Mode == 0) return c;
  c.Mode = ModeText(item.Mode);
  // A stored name wins over the number, and without either the column stays blank. The test asks
  // whether an id is present and not whether it is nonzero, so root's id 0 is shown as 0.
  c.Owner = !item.UserName.empty() ? item.UserName : item.Uid ? std::to_string(*item.Uid) : "";
  c.Group = !item.GroupName.empty() ? item.GroupName : item.Gid ? std::to_string(*item.Gid) : "";
  return c;
}

std::string DosText(int32_t packed) {
  // Years from 2044 on set the top bit and make the packed value negative; as unsigned, the shift
  // brings in zeros instead of the sign.
  const uint32_t v = static_cast<uint32_t>(packed);
  // The date is in the high 16 bits and the time in the low 16. Seconds are stored halved to fit
  // five bits: a time of 0x53CA has hour 10, minute 30 and second field 10, printed as 10:30:20.
  // Fields are printed unchecked, so a value of 0 shows month and day as 00.
  const unsigned date = v >> 16, time = v & 0xFFFF;
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", 1980 + (date >> 9),
                (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63, (time & 31) * 2);
  return text;
}

}  // namespace

// Runs the same parsers as Backup on a request that is thrown away, so a command line can be
// judged without starting a backup. Pattern files are read, but the password is not fetched and
// the archive and folder paths are not checked. A new argument check in Backup has to be added
// here too, or the two will disagree.
std::optional<std::string> BackupArgsProblem(const std::vector<std::string>& given) {
  jobs::TBackupRequest request;
  std::vector<std::string> args = given;
  std::string error;
  TPasswordOptions passwordOptions;
  TBackupArgs parsed;
  // The || stops at the first parser that fails, so error holds that parser's message. The order
  // is the same as in Backup, as each parser removes its options before ParseBackupArgs sees the
  // rest.
  if (!TakeThreads(args, request.Threads, error) ||
      !TakePasswordOptions(args, passwordOptions, error))
    return error;
  if (auto problem = ParseBackupArgs(args, request, parsed)) return problem;
  if (parsed.Folders.empty()) return "no folder given to back up";
  return std::nullopt;
}

// When ran is given, it receives the whole result of a job that ran, or just FatalMessage when the
// password or a path was refused. A usage error or a request for help leaves it untouched.
int Backup(const std::vector<std::string>& given, const TOutput& out, jobs::TJobResult* ran) {
  static const char kHelp[] =
      "usage: stashwick-cli backup [--small] [--threads N] [--quiet] [--dry-run] [OPTIONS] "
      "-o ARCHIVE FOLDER...\n"
      "Packs every file below the folders, in the order given, into a new ARCHIVE\n"
      "(replacing any file of that name). Fast by default (files stored);\n"
      "--small deflates them. The files are counted first, so the progress shown on\n"
      "a terminal covers the whole backup; a summary line follows unless --quiet.\n"
      "--threads N compresses on N threads (0, the default, uses every core; 1 one).\n"
      "  --password-file FILE   protect the backup with the password on FILE's first line\n"
      "  --password-stdin       ... or on standard input's first line; STASHWICK_PASSWORD\n"
      "                         is used when neither is given. Files are encrypted with\n"
      "                         AES-256; their names stay readable, and a lost password\n"
      "                         cannot be recovered\n"
      "  --exclude PATTERN      leave out what matches (as restore's patterns: a path\n"
      "                         '/home/ann/tmp/' or a name '*.o'); repeatable\n"
      "  --exclude-from FILE    the patterns on FILE's lines ('#' starts a comment line)\n"
      "  --exclude-caches       leave out folders holding a CACHEDIR.TAG, and ~/.cache\n"
      "  --exclude-larger-than SIZE\n"
      "                         leave out files larger than SIZE (750, 10K, 1.5M, 2G)\n"
      "  --one-file-system      leave out folders on another file system (mounts)\n"
      "  --dry-run              print what would be backed up and left out; write nothing\n"
      "  --history              keep earlier versions: ARCHIVE starts a backup set, and each\n"
      "                         later run writes a new archive beside it holding only what\n"
      "                         changed (restore, list --at N|TIME, versions)\n"
      "  --rehash               with --history: read every file, whatever its times say\n"
      "What the rules leave out is counted in the summary, not reported as a problem.\n";
  // The comma operator prints the help and then yields kExitOk as the value returned.
  if (WantsHelp(given)) return std::cout << kHelp, kExitOk;
  jobs::TBackupRequest request;
  std::vector<std::string> args = given;
  if (std::string error; !TakeThreads(args, request.Threads, error))
    return UsageError("backup", kHelp, error);
  TPasswordOptions passwordOptions;
  if (std::string error; !TakePasswordOptions(args, passwordOptions, error))
    return UsageError("backup", kHelp, error);
  TBackupArgs parsed;
  if (const auto error = ParseBackupArgs(args, request, parsed))
    return UsageError("backup", kHelp, *error);
  // A run refused before it starts says why in ran too: a scheduled run logs it.
  const auto refuse = [ran](const std::optional<std::u16string>& problem) {
    if (problem && ran) ran->FatalMessage = *problem;
    return Refused(problem);
  };
  // refuse is handed a message and not an empty optional here, so its result holds a status and
  // may be dereferenced unchecked.
  if (std::string error; !GivenPassword(passwordOptions, request.Password, error, true))
    return *refuse(platform::Utf8ToUtf16(error));
  if (parsed.Folders.empty()) return UsageError("backup", kHelp, "no folder given to back up");
  request.ArchivePath = EnginePath(parsed.Archive, false);
  // Folders keep the order in which they were typed, and each is made to end in '/'.
  for (const auto& f : parsed.Folders) request.Folders.push_back(EnginePath(f, true));
  // The archive and every folder are checked before the job starts, so one bad folder among
  // several stops the run with nothing written.
  if (auto refused = refuse(jobs::ArchiveToWriteProblem(request.ArchivePath))) return *refused;
  for (const auto& folder : request.Folders) {
    if (auto refused = refuse(jobs::FolderToBackUpProblem(folder))) return *refused;
  }
  InstallPrompts();
  // The clock starts after the password has been obtained, so waiting for it does not count in the
  // time reported.
  const auto start = std::chrono::steady_clock::now();
  TProgressLine progress(!out.Quiet && !request.DryRun && StderrIsTerminal());
  const jobs::TJobResult result = jobs::RunBackup(request, Observe(progress));
  if (ran) *ran = result;
  const std::string archive = Display(request.ArchivePath);
  if (request.DryRun) {
    progress.Clear();
    // Unlike the plan of restore and extract, this one is silenced by quiet.
    if (result.Completed && !out.Quiet) std::cout << BackupPlanLines(result);
    return Finish(result, progress, out, archive,
                  "Dry run: would back up " + Files(result.FilesDone, result.BytesDone) + " into " +
                      archive + LeftOutText(result, ", leaving out ") + "; nothing was written.");
  }
  // The optional parts bring their own punctuation: the password phrase has a comma at both ends,
  // and LeftOutText returns nothing when no file was left out, so the sentence closes properly
  // either way.
  return Finish(result, progress, out, archive,
                "Backed up " + Files(result.FilesDone, result.BytesDone) + " into " + archive +
                    " (" + HumanSize(result.ArchiveSize) + ")" +
                    (request.Password.empty() ? "" : ", protected with a password,") + " in " +
                    Seconds(start) + LeftOutText(result, "; left out ") + ".");
}

int Restore(const std::vector<std::string>& given, const TOutput& out) {
  static const char kHelp[] =
      "usage: stashwick-cli restore [--quiet] ARCHIVE [--at N|TIME] [--to DIR] [--keep-newer]\n"
      "       [--keep-damaged] [--dry-run] [--numeric-owner] [--threads N] [PATTERN...]\n"
      "Writes every file of the backup ARCHIVE back to the path it was backed up from,\n"
      "replacing existing files; each replaced file is first moved to a holding folder\n"
      "(.stashwick-replaced/DATE-TIME/), and 'stashwick-cli undo-restore' puts it back.\n"
      "For a backup set (backup --history), the latest state.\n"
      "  --at N|TIME    the state of the set's run N (1 is the first) or of the last run\n"
      "                 started at or before TIME (UTC: 2026-12-16, 2026-12-16T10:30)\n"      "  --to DIR       restore below DIR instead: /home/ann/a.txt goes to DIR/home/ann/a.txt\n"
      "                 (an archive holding several drives keeps each as DIR/C/, DIR/D/, ...);\n"
      "                 nothing is written at the original paths\n"
      "  --keep-newer   leave files that are newer on disk than in the backup, and list them\n"
      "  --keep-damaged an item whose data fails its check is not restored; keep what could be\n"
      "                 read beside its file as NAME.corrupted (on a terminal this is asked;\n"
      "                 otherwise such an item is skipped unless this is given)\n"
      "  --dry-run      print what would be created, replaced and kept; write nothing\n"
      "  --numeric-owner  as root, give files their owners by number, not by name\n"
      "  PATTERN        restore only matching items and the folders they need: a path\n"
      "                 ('/home/ann/Documents/*', or '/home/ann/Documents/' for everything\n"
      "                 below it) or a name ('*.odt'); '*' also matches '/'\n"
      "  --threads N    threads to use (0 every core, 1 one)\n"
      "  --password-file FILE, --password-stdin\n"
      "                 the password of a protected backup, on the first line of FILE or\n"
      "                 of standard input; else STASHWICK_PASSWORD, else it is asked once\n"
      "                 on the terminal. A wrong password stops the restore (status 2)\n";
  if (WantsHelp(given)) return std::cout << kHelp, kExitOk;
  std::vector<std::string> args = given;
  jobs::TRestoreRequest request;
  // Loaded once and used for the thread count, the stored restore password and the job itself, so
  // all three work from the same settings.
  const jobs::TSettings settings = jobs::LoadSettings();
  if (std::string error; !TakeThreads(args, request.Threads, error, settings))
    return UsageError("restore", kHelp, error);
  TPasswordOptions passwordOptions;
  if (std::string error; !TakePasswordOptions(args, passwordOptions, error))
    return UsageError("restore", kHelp, error);
  std::string archive, to, at;
  std::vector<std::string> typed;
  // TakeAt must run before ParseChoice, which would refuse --at as an unknown option.
  if (std::string error; !TakeAt(args, at, error)) return UsageError("restore", kHelp, error);
  if (const auto error = ParseChoice(args, true, request, archive, to, typed))
    return UsageError("restore", kHelp, *error);
  request.ArchivePath = EnginePath(archive, false);
  const std::optional<bool> readsSet = ReadsSet(request.ArchivePath, at);
  if (!readsSet) return kExitFatal;
  const bool fromSet = *readsSet;
  // DestinationRoot stays empty without --to, which means the original paths; the summary's
  // wording further down makes the same distinction.
  if (!to.empty()) request.DestinationRoot = EnginePath(to, true);
  if (auto refused = Refused(jobs::ArchiveToReadProblem(request.ArchivePath))) return *refused;
  if (!to.empty()) {
    if (auto refused = Refused(jobs::DestinationProblem(request.DestinationRoot))) return *refused;
  }
  // A set's later archives hold what the first lacks: patterns are checked against its state.
  if (const auto error = fromSet ? std::nullopt
                                 : PatternMatchingNothing(archive, typed, request.Patterns))
    return UsageError("restore", kHelp, *error);
  // A negative result means go on; zero or more is the exit status to return. This comes after the
  // path and pattern checks, so nobody is asked for a password for a command that would be refused
  // anyway.
  if (const int code = UnlockArchive(request.ArchivePath, passwordOptions, request.Password,
                                     settings.RestorePassword);
      code >= 0)
    return code;
  InstallPrompts();
  const auto start = std::chrono::steady_clock::now();
  TProgressLine progress(!out.Quiet && !request.DryRun && StderrIsTerminal());
  // Both branches take the same request and give the same kind of result, so reporting does not
  // depend on whether a set was read.
  const jobs::TJobResult result =
      fromSet ? jobs::history::RunSetRestore(request, at, settings, Observe(progress))
              : jobs::RunRestore(request, settings, Observe(progress));
  const std::string where =
      to.empty() ? " to the folders they came from" : " below " + Display(request.DestinationRoot);
  return FinishChoice(result, progress, out, request.DryRun, Display(request.ArchivePath),
                      "Restored", where, Seconds(start), "restored");
}

int List(const std::vector<std::string>& given, const TOutput& out) {
  static const char kHelp[] =
      "usage: stashwick-cli list [--raw] [--human] [--long] [--tree] ARCHIVE [PATTERN...]\n"
      "       stashwick-cli list SET --at N|TIME [--password-file FILE | --password-stdin]\n"
      "                          [PATTERN...]\n"
      "One row per item under a header: size, packed size, method, modified date-time,\n"
      "CRC-32, name; then a totals line. Names are shown as this computer spells them\n"
      "(/home/ann/a.txt); --raw shows them as stored (C:/home/ann/a.txt). --human shows\n"
      "sizes in KiB, MiB and GiB instead of bytes. --long adds, for items backed up on\n"
      "Linux, the permissions (as ls -l shows them), owner and group (names, else ids),\n"
      "and \" -> target\" after a symbolic link. PATTERNs (as for restore) list only\n"
      "matching items. --tree shows the folders instead, each with the number of files\n"
      "and bytes below it. --at lists the state of a backup set's run instead: each path\n"
      "with its size, modified time, mode and the run whose archive holds its data.\n";
  if (WantsHelp(given)) return std::cout << kHelp, kExitOk;
  bool raw = false, human = false, tree = false, longForm = false;
  std::string archive, at;
  std::vector<std::u16string> patterns;
  std::vector<std::string> args = given;
  if (std::string error; !TakeAt(args, at, error)) return UsageError("list", kHelp, error);
  TPasswordOptions passwordOptions;
  if (std::string error; !TakePasswordOptions(args, passwordOptions, error))
    return UsageError("list", kHelp, error);
  for (const auto& a : args) {
    if (a == "--raw") {
      raw = true;
    } else if (a == "--human") {
      human = true;
    } else if (a == "--tree") {
      tree = true;
    } else if (a == "--long") {
      longForm = true;
    } else if (!a.empty() && a[0] == '-') {
      return UsageError("list", kHelp, "unknown option '" + a + "'");
    } else if (!archive.empty()) {
      // The first bare argument is the archive and all later ones are patterns. Masks are made at
      // once, without keeping the typed text, because a pattern without a match is no error for
      // list.
      patterns.push_back(PatternMask(a));
    } else {
      archive = a;
    }
  }
  if (archive.empty()) return UsageError("list", kHelp, "no archive given");
  if (auto refused = Refused(jobs::ArchiveToReadProblem(EnginePath(archive, false))))
    return *refused;
  if (!at.empty()) {
    // A protected set's catalogue is encrypted: the state cannot be listed without it.
    std::string password;
    if (const int code = UnlockArchive(EnginePath(archive, false), passwordOptions, password,
                                       jobs::LoadSettings().RestorePassword);
        code >= 0)
      return code;
    return ListState(EnginePath(archive, false), at, password, patterns, out);
  }
  if (tree) {
    // The tree needs all items in memory: its top folder and totals are known only when the last
    // item has been seen. So no row callback is passed here.
    const jobs::TListResult list = jobs::ListArchive(EnginePath(archive, false), patterns);
    if (!list.Completed) {
      std::cerr << "stashwick-cli: "
                << Named(Display(EnginePath(archive, false)), Utf8(list.FatalMessage), out) << "\n";
      return kExitFatal;
    }
    std::cout << FolderTree(list.Items, raw, human);
    if (list.DirectoryRebuilt) std::cerr << kRebuiltNote;
    return kExitOk;
  }
  const auto size = [human](uint64_t bytes) {
    return human ? HumanSize(static_cast<int64_t>(bytes)) : std::to_string(bytes);
  };
  // Rows are printed as they are read (a million items are never held as rows), under a
  // header printed with the first of them.
  bool headed = false;
  // Called from every row and once more after the listing; headed makes sure it prints a single
  // time.
  const auto header = [&] {
    if (headed) return;
    headed = true;
    if (longForm) {
      std::printf("%12s %12s %-8s %-19s %-8s  %-10s %-8s %-8s %s\n", "Size", "Packed", "Method",
                  "Modified", "CRC-32", "Mode", "Owner", "Group", "Name");
    } else {
      std::printf("%12s %12s %-8s %-19s %-8s  %s\n", "Size", "Packed", "Method", "Modified",
                  "CRC-32", "Name");
    }
  };
  uint64_t totalSize = 0, totalPacked = 0;
  size_t n = 0;
  // ListArchive calls this while it reads, so the totals and the count are complete only after it
  // returns. The captured variables must therefore live until then.
  const auto row = [&](const jobs::TListedItem& item) {
    header();
    ++n;
    totalSize += item.Size;
    totalPacked += item.PackedSize;
    std::string name = raw ? Utf8(item.Name) : HostName(item.Name);
    if (longForm) {
      const TUnixColumns unix = UnixColumns(item);
      if (!item.LinkTarget.empty()) name += " -> " + item.LinkTarget;
      // The strings made for this call last until printf returns, so their c_str() pointers are
      // valid throughout. The date column needs no width, since DosText fills the 19 characters
      // the header reserves.
      std::printf("%12s %12s %-8s %s %08X  %-10s %-8s %-8s %s\n", size(item.Size).c_str(),
                  size(item.PackedSize).c_str(), Method(item).c_str(),
                  DosText(item.DosDateTime).c_str(), item.Crc32, unix.Mode.c_str(),
                  unix.Owner.c_str(), unix.Group.c_str(), name.c_str());
      return;
    }
    std::printf("%12s %12s %-8s %s %08X  %s\n", size(item.Size).c_str(),
                size(item.PackedSize).c_str(), Method(item).c_str(),
                DosText(item.DosDateTime).c_str(), item.Crc32, name.c_str());
  };
  const jobs::TListResult list =
      jobs::ListArchive(EnginePath(archive, false), patterns, longForm, row);
  if (!list.Completed) {
    // Rows already printed may still sit in stdout's buffer; flushing keeps the error message
    // after them when both streams go to the same place.
    std::fflush(stdout);
    std::cerr << "stashwick-cli: "
              << Named(Display(EnginePath(archive, false)), Utf8(list.FatalMessage), out) << "\n";
    return kExitFatal;
  }
  // Prints the header when no item matched, so even an empty listing has one above its totals.
  header();
  std::printf("%12s %12s %s\n", size(totalSize).c_str(), size(totalPacked).c_str(),
              (std::to_string(n) + (n == 1 ? " item" : " items")).c_str());
  if (list.DirectoryRebuilt) std::cerr << kRebuiltNote;
  // Entries cut short are named as a warning and do not change the exit status.
  for (const auto& name : list.CutEntries) std::cerr << "cut short: " << Utf8(name) << "\n";
  return kExitOk;
}

int Extract(const std::vector<std::string>& given, const TOutput& out) {
  static const char kHelp[] =
      "usage: stashwick-cli extract [--quiet] ARCHIVE [--to DIR] [--dry-run] [--keep-damaged]\n"
      "       [--same-owner] [--numeric-owner] [--keep-setid] [--threads N] [PATTERN...]\n"
      "Extracts the items matching any PATTERN (default all) below DIR (default the current\n"
      "folder). Items stored with a full path go below DIR too, never to that path: a\n"
      "backup's /home/ann/a.txt becomes DIR/home/ann/a.txt. Patterns as for restore.\n"
      "--dry-run prints what would be created and replaced and writes nothing.\n"
      "--keep-damaged keeps what could be read of an item that fails its check as\n"
      "NAME.corrupted beside where it would go (asked on a terminal; skipped otherwise).\n"
      "Passwords come from --password-file FILE, --password-stdin, STASHWICK_PASSWORD or a\n"
      "prompt on the terminal; a wrong one stops the command (status 2).\n"
      "--threads N: threads to use (0 every core, 1 one).\n"
      "Modes and times are given back; owners (as root), security and trusted attributes\n"
      "only with --same-owner (by number with --numeric-owner), set-id bits only with\n"
      "--keep-setid.\n";
  if (WantsHelp(given)) return std::cout << kHelp, kExitOk;
  std::vector<std::string> args = given;
  int threads = 0;
  if (std::string error; !TakeThreads(args, threads, error))
    return UsageError("extract", kHelp, error);
  TPasswordOptions passwordOptions;
  if (std::string error; !TakePasswordOptions(args, passwordOptions, error))
    return UsageError("extract", kHelp, error);
  // Two requests are filled: choice says which items to write, where and how, while inspect says
  // how to open and read the archive.
  jobs::TRestoreRequest choice;
  // The current folder is preset, and ParseChoice overwrites it only for --to. Extract thus always
  // has a destination, which is why the check below is not conditional as it is in Restore.
  std::string archive, to = ".";
  std::vector<std::string> typed;
  if (const auto error = ParseChoice(args, false, choice, archive, to, typed))
    return UsageError("extract", kHelp, *error);
  if (auto refused = Refused(jobs::ArchiveToReadProblem(EnginePath(archive, false))))
    return *refused;
  if (auto refused = Refused(jobs::DestinationProblem(EnginePath(to, true), u"extract")))
    return *refused;
  if (const auto error = PatternMatchingNothing(archive, typed, choice.Patterns))
    return UsageError("extract", kHelp, *error);
  std::string password;
  // Unlike Restore, no password from the settings is offered here or in Test.
  if (const int code = UnlockArchive(EnginePath(archive, false), passwordOptions, password);
      code >= 0)
    return code;
  InstallPrompts();
  const auto start = std::chrono::steady_clock::now();
  TProgressLine progress(!out.Quiet && !choice.DryRun && StderrIsTerminal());
  choice.DestinationRoot = EnginePath(to, true);
  const jobs::TInspectRequest inspect = InspectRequest(archive, threads, password);
  const jobs::TJobResult result = jobs::ExtractArchive(inspect, choice, Observe(progress));
  return FinishChoice(result, progress, out, choice.DryRun, Display(EnginePath(archive, false)),
                      "Extracted", " below " + Display(choice.DestinationRoot), Seconds(start),
                      "extracted");
}

int Test(const std::vector<std::string>& given, const TOutput& out) {
  static const char kHelp[] =
      "usage: stashwick-cli test [--threads N] [--quiet] ARCHIVE\n"
      "Reads every item and checks its size and checksum, naming each bad one. The first\n"
      "archive of a backup set stands for the set: every archive is read and each file\n"
      "checked against the catalogue, as 'verify' does.\n"
      "Passwords come from --password-file FILE, --password-stdin, STASHWICK_PASSWORD or a\n"
      "prompt on the terminal; a wrong one stops the command (status 2).\n"
      "--threads N: threads to use (0 every core, 1 one).\n";
  if (WantsHelp(given)) return std::cout << kHelp, kExitOk;
  std::vector<std::string> args = given;
  int threads = 0;
  if (std::string error; !TakeThreads(args, threads, error))
    return UsageError("test", kHelp, error);
  TPasswordOptions passwordOptions;
  if (std::string error; !TakePasswordOptions(args, passwordOptions, error))
    return UsageError("test", kHelp, error);
  // What is left after the shared options must be exactly one archive name. Unknown options are
  // looked for before the count is checked, so a mistyped option is reported as such and not as a
  // second archive.
  if (args.empty()) return UsageError("test", kHelp, "no archive given");
  for (const std::string& a : args) {
    if (a.size() > 1 && a[0] == '-') return UsageError("test", kHelp, "unknown option '" + a + "'");
  }
  if (args.size() != 1) return UsageError("test", kHelp, "only one archive can be tested");
  if (auto refused = Refused(jobs::ArchiveToReadProblem(EnginePath(args[0], false))))
    return *refused;
  // The first archive of a backup set stands for the whole set: every archive and catalogue.
  const std::optional<bool> readsSet = ReadsSet(EnginePath(args[0], false), "");
  if (!readsSet) return kExitFatal;
  if (*readsSet) {
    std::vector<std::string> whole;
    // Verify parses its own arguments, so it gets the original list with the password options
    // still in it, but without the thread count. The extra ++i skips the number, which is known to
    // be there because TakeThreads accepted it: --threads 4 --password-stdin a.zip becomes
    // --password-stdin a.zip.
    for (size_t i = 0; i < given.size(); ++i) {
      if (given[i] == "--threads") ++i;
      else whole.push_back(given[i]);
    }
    return Verify(whole, out);
  }
  std::string password;
  if (const int code = UnlockArchive(EnginePath(args[0], false), passwordOptions, password);
      code >= 0)
    return code;
  InstallPrompts();
  const auto start = std::chrono::steady_clock::now();
  TProgressLine progress(!out.Quiet && StderrIsTerminal());
  const jobs::TInspectRequest inspect = InspectRequest(args[0], threads, password);
  const jobs::TJobResult result = jobs::TestArchive(inspect, Observe(progress));
  const std::string checked =
      Files(result.FilesDone, result.BytesDone) + " checked in " + Seconds(start) + ".";
  // The opening words depend on skipped items alone. Finish weighs a rebuilt directory as well, so
  // the text can say OK while the status is kExitSkipped.
  return Finish(result, progress, out, Display(EnginePath(args[0], false)),
                (result.Skipped.empty() ? "OK: " : "Done with errors: ") + checked);
}

}  // namespace cli
