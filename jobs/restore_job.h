// The restore run: extracts every item of an archive (or the items the request selects) to
// the path its stored name gives, or below the request's DestinationRoot, overwriting
// existing files unless they are newer and KeepNewer is set; every file's outcome is noted.
// A dry run opens the archive only to decide the same outcomes; it writes nothing. Encrypted items are answered with the configured
// RestorePassword once; an item whose password is still wrong is skipped and reported, and so
// is an item whose data fails its check (the file on disk is not replaced with it; its damaged
// data is kept beside it as asked, see TRestoreRequest::KeepDamaged). A cancel
// stops after the item being written.
// A path where no file exists is reported as "backup file not found" and nothing is created.
#pragma once

#include "jobs/job_types.h"
#include "jobs/settings.h"

namespace jobs {

TJobResult RunRestore(const TRestoreRequest& request, const TSettings& settings,
                      const TJobObserver& observer = {});

}  // namespace jobs
