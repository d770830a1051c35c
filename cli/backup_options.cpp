/*
 * Turns the backup command's arguments into a backup request plus the archive and folder names as
 * typed, and words the plan and the left-out count for the report. ParseBackupArgs walks the
 * arguments once; masks from --exclude and from the lines ReadPatternFile returns go through
 * PatternMask into one list, in the order given. Parsing stops at the first error, when the
 * request may already be partly filled, so a caller must drop it then.
 */
#include "cli/backup_options.h"

#include <fstream>

#include "cli/choices.h"
#include "cli/format.h"
#include "cli/terminal.h"
#include "platform/utf8_paths.h"

namespace cli {

std::optional<std::vector<std::string>> ReadPatternFile(const std::string& path) {
  std::ifstream file(platform::FsPathOf(path), std::ios::binary);
  if (!file) return std::nullopt;
  std::vector<std::string> patterns;
  for (std::string line; std::getline(file, line);) {
    // getline strips only the '\n', so a file with CRLF line ends would carry the '\r' into the
    // pattern, and its blank lines would not test as empty.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    patterns.push_back(line);
  }
  // The loop ends at end of file and on a read error alike; bad() tells them apart, so a list read
  // halfway is not taken for the whole.
  if (file.bad()) return std::nullopt;
  return patterns;
}

std::optional<std::string> ParseBackupArgs(const std::vector<std::string>& given,
                                           jobs::TBackupRequest& request, TBackupArgs& args) {
  jobs::TLeaveOutRules& rules = request.LeaveOut;
  for (size_t i = 0; i < given.size(); ++i) {
    const std::string& a = given[i];
    const bool hasValue = i + 1 < given.size();
    if (a == "--small") {
      request.SmallMode = true;
    } else if (a == "--dry-run") {
      request.DryRun = true;
    } else if (a == "--history") {
      request.History = true;
    } else if (a == "--rehash") {
      request.Rehash = true;
    } else if (a == "--exclude-caches") {
      rules.Caches = true;
    } else if (a == "--one-file-system") {
      rules.OneFileSystem = true;
    } else if (a == "-o") {
      if (!hasValue) return "-o needs an archive name";
      args.Archive = given[++i];
    } else if (a == "--exclude") {
      if (!hasValue) return "--exclude needs a pattern";
      rules.Patterns.push_back(PatternMask(given[++i]));
    } else if (a == "--exclude-from") {
      if (!hasValue) return "--exclude-from needs a file";
      const auto patterns = ReadPatternFile(given[++i]);
      if (!patterns) return "cannot read the pattern file " + given[i];
      for (const auto& p : *patterns) rules.Patterns.push_back(PatternMask(p));
    } else if (a == "--exclude-larger-than") {
      // Looks ahead without moving i, so a missing size and an unreadable one share one message; i
      // steps over the value once it has parsed.
      const auto size = hasValue ? jobs::ParseSize(given[i + 1]) : std::nullopt;
      if (!size) return "--exclude-larger-than needs a size (750, 10K, 1.5M, 2G)";
      rules.LargerThan = *size;
      ++i;
    } else if (!a.empty() && a[0] == '-') {
      return "unknown option '" + a + "'";
    } else {
      args.Folders.push_back(a);
    }
  }
  // Missing folders are not an error here; the callers check args.Folders themselves.
  if (args.Archive.empty()) return "no archive given (-o ARCHIVE)";
  return std::nullopt;
}

}  // namespace cli

namespace cli {

namespace {

// 1204 -> "1,204".
std::string Grouped(int64_t n) {
  std::string digits = std::to_string(n);
  // Works from the right so that earlier positions stay valid: 1234567 gets a comma at 4, then at
  // 1, giving 1,234,567. The index is signed because it may step below zero to end the loop.
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3)
    digits.insert(static_cast<size_t>(i), ",");
  return digits;
}

}  // namespace

std::string BackupPlanLines(const jobs::TJobResult& result) {
  std::string out;
  for (const auto& path : result.WouldBackUp) out += "would back up   " + Display(path) + "\n";
  for (const auto& path : result.WouldLeaveOut) out += "would leave out " + Display(path) + "\n";
  return out;
}

std::string LeftOutText(const jobs::TJobResult& result, const std::string& lead) {
  if (result.LeftOutFiles == 0) return {};
  return lead + Grouped(result.LeftOutFiles) + (result.LeftOutFiles == 1 ? " file, " : " files, ") +
         HumanSize(result.LeftOutBytes) + " by your rules";
}

}  // namespace cli
