// The backup run: packs every file below the requested folders into one new archive, one
// AddMatching transaction per folder, with the engine's own prompts for per-file problems.
// Runs on the caller's thread; an exception that leaves the engine ends the run and is
// reported in the result, never thrown.
#pragma once

#include "jobs/job_types.h"

namespace jobs {

TJobResult RunBackup(const TBackupRequest& request, const TJobObserver& observer = {});

}  // namespace jobs
