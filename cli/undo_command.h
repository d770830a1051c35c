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
// Where a restore's replaced files went and how to put them back, as a sentence for the
// summary line (" The 3 files it replaced were moved to ...; ... puts them back."); empty
// when none were replaced.
std::string HeldText(const jobs::TJobResult& result);
// The same on stderr for a restore that did not complete (cancelled, failed).
void ReportHeld(const jobs::TJobResult& result);

}  // namespace cli
