// stashwick-cli: backup, restore, list, extract, test and verify from the command line,
// over the same job runs as the desktop program.
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/history_commands.h"
#include "cli/prune_command.h"
#include "cli/undo_command.h"
#include "platform/program_entry.h"

namespace {

// Printed on standard output when help is asked for, and on standard error after a message when
// the command is missing or unknown, so that a script reading standard output does not take it for
// results.
constexpr char kUsage[] =
    "usage: stashwick-cli <command> [options]\n"
    "       stashwick-cli --version\n"
    "\n"
    "commands:\n"
    "  backup [--small] -o ARCHIVE FOLDER...   pack every file below the folders\n"
    "         [--password-file FILE | --password-stdin] [--exclude PATTERN]...\n"
    "         [--exclude-from FILE] [--exclude-caches] [--exclude-larger-than SIZE]\n"
    "         [--one-file-system] [--dry-run]\n"
    "  restore ARCHIVE [--to DIR] [--keep-newer] [--keep-damaged] [--dry-run] [PATTERN...]\n"
    "                                          put files back where they came from, or\n"
    "                                          below DIR\n"
    "  undo-restore [DIR] [--dry-run] [--force]\n"
    "                                          put back what the last restore (or the one\n"
    "                                          of DIR) replaced\n"
    "  list [--raw] [--tree] ARCHIVE [PATTERN...]\n"
    "                                          one row per item, or the folders' totals\n"
    "  extract ARCHIVE [--to DIR] [--keep-damaged] [--dry-run] [PATTERN...]\n"
    "                                          extract matching items below DIR, full\n"
    "                                          paths included\n"
    "  test ARCHIVE                            read and check every item\n"
    "  verify DEST [--at N] [--against PATH | --drill PERCENT]\n"
    "                                          check a backup or set: CRCs and SHA-256s,\n"
    "                                          or against the disk, or a restore drill\n"
    "  schedule add (--daily HH:MM | --weekly DAY HH:MM) [backup options] -o ARCHIVE FOLDER...\n"
    "  schedule list | remove NAME | run NAME  back up by itself at a time (systemd timer)\n"
    "  status                                  when each scheduled backup last ran\n"
    "  versions SET PATH                       every stored version of one file of a\n"
    "                                          backup set (backup --history)\n"
    "  prune SET --keep-last N [--keep-daily N] [--keep-weekly N] [--keep-monthly N]\n"
    "            [--dry-run]                   remove runs of a backup set the rules do\n"
    "                                          not keep; every kept state stays whole\n"
    "\n"
    "Every command takes --quiet (no progress, no summary line) and --verbose (engine\n"
    "messages keep their native error code).\n"
    "Run 'stashwick-cli <command> --help' for a command's details.\n"
    "Exit status: 0 all done, 1 some items skipped or failed, 2 fatal error, 64 bad usage,\n"
    "130 cancelled (SIGINT or SIGTERM; a backup then leaves the previous archive in place).\n";

}  // namespace

// Splits the command line into the two global switches, the command and the command's own
// arguments, then calls one handler and returns its exit status. For example, 'stashwick-cli -q
// list a.bak docs' sets out.Quiet, takes 'list' as the command and calls List with 'a.bak' and
// 'docs'.
int ProgramMain(std::vector<std::string> argv) {
  std::vector<std::string> args;
  cli::TOutput out;
  // Starts at 1 because argv[0] holds the program's name; with nothing after it the loop does not
  // run and args stays empty.
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    if (a == "--quiet" || a == "-q") {
      out.Quiet = true;
    } else if (a == "--verbose" || a == "-v") {
      // -v means verbose here; the version is asked for with --version or the word version, tested
      // further down.
      out.Verbose = true;
    } else {
      // The order is kept, since the first argument left becomes the command and an option's value
      // is looked for right behind it.
      args.push_back(a);
    }
  }
  // Also reached when only switches were given, as with 'stashwick-cli -q'. front() and erase()
  // below need at least one element, so this test has to come before them.
  if (args.empty()) {
    std::cerr << "stashwick-cli: no command given\n\n" << kUsage;
    return cli::kExitUsage;
  }
  const std::string command = args.front();
  args.erase(args.begin());
  // Only the first word is compared, so 'prune --help' passes by here and is answered by Prune
  // with its own text.
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << kUsage;
    return cli::kExitOk;
  }
  if (command == "--version" || command == "version") {
    std::cout << "stashwick-cli " << STASHWICK_VERSION << "\n";
    return cli::kExitOk;
  }
  // Names are matched whole and with their case: 'Backup' or 'back' falls through to the unknown
  // command. A new command needs a line here and its text in kUsage.
  if (command == "backup") return cli::Backup(args, out);
  if (command == "restore") return cli::Restore(args, out);
  if (command == "undo-restore") return cli::UndoRestore(args, out);
  if (command == "list") return cli::List(args, out);
  if (command == "extract") return cli::Extract(args, out);
  if (command == "test") return cli::Test(args, out);
  if (command == "verify") return cli::Verify(args, out);
  if (command == "schedule") return cli::Schedule(args, out);
  if (command == "status") return cli::Status(args, out);
  if (command == "versions") return cli::Versions(args, out);
  if (command == "prune") return cli::Prune(args, out);
  std::cerr << "stashwick-cli: unknown command '" << command << "'\n\n" << kUsage;
  return cli::kExitUsage;
}
