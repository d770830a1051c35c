// prune SET --keep-last N [--keep-daily N] [--keep-weekly N] [--keep-monthly N] [--dry-run]:
// the command line's front end of a backup set's prune.
#pragma once

#include <string>
#include <vector>

#include "cli/format.h"

namespace cli {

int Prune(const std::vector<std::string>& args, const TOutput& out);

}  // namespace cli
