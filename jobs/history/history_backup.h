// One run of a backup set. The first run writes the destination: a full backup with the
// catalogue of the tree. A later run writes one new archive beside it holding only what is new
// or changed since the last run, in the format of a full backup, with the catalogue of the whole
// tree at this run. An entry whose size, times and inode are those of the last run is not read;
// one whose content the set holds already (a renamed or moved file) is not stored again. A run
// that does not complete leaves the set as it was. Every archive of a set has the same password
// or none: a run whose password (or lack of one) differs from any archive's is refused before
// anything is written. A dry run lists just what the run would store.
// Runs on the caller's thread; failures are reported in the result, never thrown.
#pragma once

#include "jobs/job_types.h"

namespace jobs::history {

TJobResult RunHistoryBackup(const TBackupRequest& request, const TJobObserver& observer = {});

}  // namespace jobs::history
