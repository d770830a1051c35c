// The commands of stashwick-cli. Each takes the arguments after its name (the options
// every command takes already removed into out) and returns the process exit status.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/format.h"
#include "jobs/job_types.h"

namespace cli {

constexpr int kExitOk = 0;
constexpr int kExitSkipped = 1;
constexpr int kExitFatal = 2;
constexpr int kExitUsage = 64;
constexpr int kExitCancelled = 130;  // stopped by SIGINT or SIGTERM, as shells report Ctrl-C

// Runs a backup; the run's result in ran when given (a scheduled run logs it).
int Backup(const std::vector<std::string>& args, const TOutput& out,
           jobs::TJobResult* ran = nullptr);
// Why backup would refuse args before starting (a usage error's text); nullopt when it would
// start.
std::optional<std::string> BackupArgsProblem(const std::vector<std::string>& args);
int Restore(const std::vector<std::string>& args, const TOutput& out);
int List(const std::vector<std::string>& args, const TOutput& out);
int Extract(const std::vector<std::string>& args, const TOutput& out);
int Test(const std::vector<std::string>& args, const TOutput& out);
int Verify(const std::vector<std::string>& args, const TOutput& out);
int Schedule(const std::vector<std::string>& args, const TOutput& out);
int Status(const std::vector<std::string>& args, const TOutput& out);

// True when args ask for the command's help.
bool WantsHelp(const std::vector<std::string>& args);
// A usage error: what is wrong first, then the command's usage line and where to read more.
int UsageError(const char* command, const char* help, const std::string& what);

}  // namespace cli
