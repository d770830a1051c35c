// Restoring a state of a backup set: every path of the tree at the chosen run, each read
// from the archive of the run that holds its data (a renamed file from its old entry), with
// the metadata the state gives it. One restore pass per archive, each with every guarantee a
// restore has (temporary file and rename, keep-newer, dry run, a destination folder, patterns,
// failures named). A file whose archive is missing or whose version cannot be known is named
// and the rest is restored.
// Runs on the caller's thread; failures are reported in the result, never thrown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "jobs/history/set_reader.h"
#include "jobs/job_types.h"
#include "jobs/settings.h"

namespace jobs::history {

// The run a user's --at names in set: a number counts runs from 1; a time (UTC,
// "2026-12-16", "2026-12-16T10:30" or to the second) picks the last run started at or before
// it; empty: the latest run whose catalogue can be read. nullopt with why set when nothing
// matches.
std::optional<uint32_t> RunAt(const TSetContents& set, const std::string& at, std::u16string& why);

// Whether request's Patterns or Items choose the host path; everything when both are empty.
bool SelectsPath(const std::string& path, const TRestoreRequest& request);

// Restores the state at (as RunAt takes it) of the set whose first archive is
// request.ArchivePath, as request says.
TJobResult RunSetRestore(const TRestoreRequest& request, const std::string& at,
                         const TSettings& settings, const TJobObserver& observer = {});

}  // namespace jobs::history
