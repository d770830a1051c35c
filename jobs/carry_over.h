// What a backup run could not read now, kept from the backup it replaces: each such file's
// entry (every entry below a folder that could not be listed) is copied into the new archive
// as it was stored there, bytes unchanged, so a failing disk never makes the next backup
// lose a file the last one had. Runs on the job's thread.
#pragma once

#include <map>
#include <string>

#include "engine/crypto/sha256.h"
#include "jobs/job_archiver.h"
#include "jobs/job_types.h"

namespace jobs {

// REQUIRES: archiver holds the new archive open, no update open. previous: the archive the
// run replaces (engine form), which may be missing or unreadable (nothing is kept then). Each
// kept file's line in result.Skipped says so. With digests, each kept file's SHA-256, read
// back through the engine's checks with the archiver's password, lands there by stored name
// (a kept entry that no longer reads whole gets none). Raises what the commit raises.
void CarryOverUnread(TJobArchiver& archiver, const std::u16string& previous, TJobResult& result,
                     std::map<std::u16string, engine::TSha256Digest>* digests = nullptr);

}  // namespace jobs
