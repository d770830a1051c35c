// The five commands of stashwick-cli. Each takes the arguments after its name (the options
// every command takes already removed into out) and returns the process exit status.
#pragma once

#include <string>
#include <vector>

#include "cli/format.h"

namespace cli {

constexpr int kExitOk = 0;
constexpr int kExitSkipped = 1;
constexpr int kExitFatal = 2;
constexpr int kExitUsage = 64;
constexpr int kExitCancelled = 130;  // stopped by SIGINT or SIGTERM, as shells report Ctrl-C

int Backup(const std::vector<std::string>& args, const TOutput& out);
int Restore(const std::vector<std::string>& args, const TOutput& out);
int List(const std::vector<std::string>& args, const TOutput& out);
int Extract(const std::vector<std::string>& args, const TOutput& out);
int Test(const std::vector<std::string>& args, const TOutput& out);

}  // namespace cli
