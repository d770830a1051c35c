// stashwick-cli undo-restore, and what a restore says about the files it replaced: those
// that were newer on disk than in the backup (a warning, each named) and where every
// replaced file went, for an undo.
#pragma once

#include <string>
#include <vector>

#include "cli/format.h"
#include "jobs/job_types.h"

namespace cli {

// Puts back what the last restore (or the one of DIR) replaced; the exit status.
int UndoRestore(const std::vector<std::string>& args, const TOutput& out);

// After a restore, first: the warning naming each file replaced although it was newer on
// disk (stderr, even when quiet).
void WarnNewerReplaced(const jobs::TJobResult& result);
// After a restore, last: where the replaced files went and how to put them back (stdout
// unless quiet when the restore completed, else stderr); nothing when none were replaced.
void ReportHeld(const jobs::TJobResult& result, const TOutput& out);

}  // namespace cli
