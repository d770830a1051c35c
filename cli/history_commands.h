// The command line's view of backup sets: the --at option of restore and list, a state's
// listing, and the versions of one file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/format.h"

namespace cli {

// Takes "--at N|TIME" out of args into at; false with error set when it has no value.
bool TakeAt(std::vector<std::string>& args, std::string& at, std::string& error);

// True when the archive at path (engine form) is the first of a backup set with later runs
// (or of one pruned to a later run),
// or when at was given: such a restore or list reads the set. nullopt (the failure printed)
// when the archive could not be read to tell.
std::optional<bool> ReadsSet(const std::u16string& path, const std::string& at);

// list ARCHIVE --at N|TIME: every path of that state with its size, time, mode and run.
int ListState(const std::u16string& dest, const std::string& at, const std::string& password,
              const std::vector<std::u16string>& patterns, const TOutput& out);

// versions SET PATH: every stored version of one file.
int Versions(const std::vector<std::string>& args, const TOutput& out);

}  // namespace cli
