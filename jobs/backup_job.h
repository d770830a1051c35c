// The backup run: packs every file below the requested folders into one new archive, one
// AddMatching transaction per folder, with the engine's own prompts for per-file problems.
// The new archive replaces the file at the destination only when the run completes; a
// failure, a cancel, a full disk or a run in which nothing could be read leaves that file as
// it was. Every folder, file or entry not backed up is named in the result. Runs on the
// caller's thread; an exception that leaves the engine ends the run and is reported in the
// result, never thrown.
#pragma once

#include "jobs/job_types.h"

namespace jobs {

TJobResult RunBackup(const TBackupRequest& request, const TJobObserver& observer = {});

}  // namespace jobs
