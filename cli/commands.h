// The five commands of stashwick-cli. Each takes the arguments after its name and returns
// the process exit status.
#pragma once

#include <string>
#include <vector>

namespace cli {

constexpr int kExitOk = 0;
constexpr int kExitSkipped = 1;
constexpr int kExitFatal = 2;
constexpr int kExitUsage = 64;
constexpr int kExitCancelled = 130;  // stopped by SIGINT or SIGTERM, as shells report Ctrl-C

int Backup(const std::vector<std::string>& args);
int Restore(const std::vector<std::string>& args);
int List(const std::vector<std::string>& args);
int Extract(const std::vector<std::string>& args);
int Test(const std::vector<std::string>& args);

}  // namespace cli
