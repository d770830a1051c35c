// What a backup run could not read now, kept from the backup it replaces: each such file's
// entry (every entry below a folder that could not be listed) is copied into the new archive
// as it was stored there, bytes unchanged, so a failing disk never makes the next backup
// lose a file the last one had. Runs on the job's thread.
#pragma once

#include <string>

#include "jobs/job_archiver.h"
#include "jobs/job_types.h"

namespace jobs {

// REQUIRES: archiver holds the new archive open, no update open. previous: the archive the
// run replaces (engine form), which may be missing or unreadable (nothing is kept then). Each
// kept file's line in result.Skipped says so. Raises what the commit raises.
void CarryOverUnread(TJobArchiver& archiver, const std::u16string& previous, TJobResult& result);

}  // namespace jobs
