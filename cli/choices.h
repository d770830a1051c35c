// What restore, extract and list share on the command line: patterns as the user types
// them turned into engine masks, the lines that say what a run did or would do with each
// file, and the folder tree of a listing. Pure functions over job results; no state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jobs/archive_tools.h"
#include "jobs/job_types.h"

namespace cli {

// A pattern as typed -> an engine mask over stored names. A host path (/home/ann/*) gets the
// drive C: a backup stores; a stored path (C:/home/ann/*) and a name mask (*.txt) stay as
// they are. Characters a stored name holds escaped (: " < > | \) are escaped, wildcards are
// kept, and a trailing '/' stands for everything below that folder.
std::u16string PatternMask(const std::string& typed);

// One line per outcome: "created  PATH", "replaced PATH", "kept     PATH (newer on disk)";
// with dryRun "would create" and so on. Only kept files when keptOnly.
std::string OutcomeLines(const jobs::TJobResult& result, bool dryRun, bool keptOnly);

// How many outcomes have action.
int32_t CountOutcomes(const jobs::TJobResult& result, jobs::TItemOutcome::TAction action);

// The folders of the listed items from the deepest one holding them all, parents before
// children and indented below them, each with the files and bytes below it at any depth;
// a header row first and a totals row last. raw shows stored names; human sizes in KiB...
std::string FolderTree(const std::vector<jobs::TListedItem>& items, bool raw, bool human);

}  // namespace cli
