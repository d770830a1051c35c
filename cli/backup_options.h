// What "stashwick-cli backup" takes besides the thread count, into a backup request: the
// size mode, the archive, the folders, the leave-out rules and the dry run. Pure parsing,
// apart from reading the files --exclude-from names.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "jobs/job_types.h"

namespace cli {

struct TBackupArgs {
  std::string Archive;               // -o ARCHIVE, as typed
  std::vector<std::string> Folders;  // as typed
};

// Fills request.SmallMode, LeaveOut and DryRun and args' archive and folders. The usage
// error's text when something is wrong.
std::optional<std::string> ParseBackupArgs(const std::vector<std::string>& given,
                                           jobs::TBackupRequest& request, TBackupArgs& args);

// The patterns of an --exclude-from file: one a line; blank lines and lines starting with
// '#' are passed over. nullopt when the file cannot be read.
std::optional<std::vector<std::string>> ReadPatternFile(const std::string& path);

}  // namespace cli

namespace cli {

// A dry run's plan, one line a file: every "would back up   PATH" in the order met, then
// every "would leave out PATH".
std::string BackupPlanLines(const jobs::TJobResult& result);

// lead + "1,204 files, 3.1 GiB by your rules" when the rules left anything out; else empty.
std::string LeftOutText(const jobs::TJobResult& result, const std::string& lead);

}  // namespace cli
