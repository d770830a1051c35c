#include "cli/history_commands.h"

#include <cstdio>
#include <ctime>
#include <iostream>

#include "cli/commands.h"
#include "cli/passwords.h"
#include "jobs/history/backup_set.h"
#include "jobs/history/set_points.h"
#include "jobs/history/set_reader.h"
#include "jobs/history/set_restore.h"
#include "jobs/settings.h"
#include "platform/console.h"
#include "platform/error_text.h"
#include "platform/exception.h"
#include "platform/host_paths.h"
#include "platform/text.h"

namespace cli {

namespace {

std::string Utf8Of(const std::u16string& text) { return platform::Utf16ToUtf8(text); }

// "2026-12-16 10:30:05" (UTC) of a time in ns.
std::string TimeText(int64_t ns) {
  const std::time_t seconds = static_cast<std::time_t>(ns / 1000000000);
  std::tm tm{};
  platform::UtcTm(seconds, tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

}  // namespace

bool TakeAt(std::vector<std::string>& args, std::string& at, std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--at") continue;
    if (i + 1 == args.size()) {
      error = "--at needs a run number or a time";
      return false;
    }
    at = args[i + 1];
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
               args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    --i;
  }
  return true;
}

std::optional<bool> ReadsSet(const std::u16string& path, const std::string& at) {
  try {
    return !at.empty() || jobs::history::FindSetRuns(path).size() > 1 ||
           jobs::history::HoldsLaterRun(path);
  } catch (const platform::Exception& e) {
    std::cerr << "stashwick-cli: Cannot read \"" << Utf8Of(platform::ShownPath(path))
              << "\": " << Utf8Of(platform::CauseText(e.SystemError())) << ".\n";
    return std::nullopt;
  }
}

int ListState(const std::u16string& dest, const std::string& at, const std::string& password,
              const std::vector<std::u16string>& patterns, const TOutput& out) {
  (void)out;
  const jobs::history::TSetContents set = jobs::history::ReadSet(dest, password);
  std::u16string why;
  const auto run = jobs::history::RunAt(set, at, why);
  if (!run || !set.Catalogues.contains(*run)) {
    std::cerr << "stashwick-cli: "
              << (run ? "the catalogue of run " + std::to_string(*run) + " cannot be read"
                      : Utf8Of(why))
              << "\n";
    return kExitFatal;
  }
  const jobs::history::TSetState state = jobs::history::ResolveState(set.Catalogues, *run);
  jobs::TRestoreRequest filter;
  filter.Patterns = patterns;
  std::printf("%12s %-19s %-7s %4s  %s\n", "Size", "Modified (UTC)", "Mode", "Run", "Name");
  uint64_t total = 0;
  size_t shown = 0;
  for (const auto& e : state.Entries) {
    if (!patterns.empty() && !jobs::history::SelectsPath(e.Path, filter)) continue;
    char mode[16];
    std::snprintf(mode, sizeof mode, "%o", e.Version.Mode);
    std::printf("%12llu %s %-7s %4u  %s\n", static_cast<unsigned long long>(e.Version.Size),
                TimeText(e.Version.MtimeNs).c_str(), mode, e.Version.DataRun, e.Path.c_str());
    total += e.Version.Size;
    ++shown;
  }
  std::printf("%12llu %s of run %u\n", static_cast<unsigned long long>(total),
              (std::to_string(shown) + (shown == 1 ? " item" : " items")).c_str(), *run);
  for (const std::string& lost : state.Lost) std::cerr << "lost: " << lost << "\n";
  for (const std::u16string& p : set.Problems) std::cerr << "note: " << Utf8Of(p) << "\n";
  return state.Lost.empty() ? kExitOk : kExitSkipped;
}

int Versions(const std::vector<std::string>& given, const TOutput& out) {
  static const char kHelp[] =
      "usage: stashwick-cli versions [--password-file FILE | --password-stdin] SET PATH\n"
      "Every stored version of the file PATH in the backup set whose first archive is SET:\n"
      "the run that stored it and when that run started (UTC), its size and modified time.\n"
      "Restore one with 'stashwick-cli restore SET --at RUN PATH'.\n";
  if (WantsHelp(given)) return std::cout << kHelp, kExitOk;
  std::vector<std::string> args = given;
  TPasswordOptions passwordOptions;
  if (std::string error; !TakePasswordOptions(args, passwordOptions, error))
    return UsageError("versions", kHelp, error);
  if (args.size() != 2) return UsageError("versions", kHelp, "a set and a path are needed");
  const std::u16string dest = platform::HostToEnginePath(args[0]);
  std::string password;
  if (const int code =
          UnlockArchive(dest, passwordOptions, password, jobs::LoadSettings().RestorePassword);
      code >= 0)
    return code;
  const jobs::history::TSetContents set = jobs::history::ReadSet(dest, password);
  if (set.Runs.empty()) {
    std::cerr << "stashwick-cli: there is no backup set at " << args[0] << "\n";
    return kExitFatal;
  }
  std::string path = args[1];
  if (auto absolute = platform::EngineToHostPath(platform::HostToEnginePath(path)))
    path = *absolute;
  std::printf("%4s  %-20s %12s %-19s %s\n", "Run", "Backed up (UTC)", "Size", "Modified (UTC)",
              "In the state of runs");
  const std::vector<jobs::history::TVersionOfFile> versions = jobs::history::VersionsOf(set, path);
  for (const auto& version : versions) {
    std::string runs;
    for (const uint32_t run : version.StateRuns)
      runs += (runs.empty() ? "" : " ") + std::to_string(run);
    const auto& v = version.Version;
    std::printf("%4u  %-20s %12llu %s %s\n", version.Run, version.Started.substr(0, 19).c_str(),
                static_cast<unsigned long long>(v.Size), TimeText(v.MtimeNs).c_str(),
                runs.c_str());
  }
  for (const std::u16string& p : set.Problems) std::cerr << "note: " << Utf8Of(p) << "\n";
  if (versions.empty()) {
    std::cerr << "stashwick-cli: no version of " << path << " is in the set\n";
    return kExitSkipped;
  }
  (void)out;
  return kExitOk;
}

}  // namespace cli
