// The steps every backup run takes, whether it replaces one archive or adds a run to a
// backup set: the archiver's settings, counting the work, the search over the folders, the
// notes at the end, and the words for what a failed run left behind.
// Used on the job's thread only.
#pragma once

#include <memory>

#include <string>

#include "jobs/backup_archiver.h"
#include "jobs/backup_rules.h"
#include "jobs/job_types.h"
#include "jobs/partial_archive.h"
#include "jobs/work_scan.h"

namespace jobs {

// What a run that did not complete left at the destination, in words.
std::u16string Kept(const std::u16string& destination, bool existed);
// text with a full stop at its end.
std::u16string Sentence(std::u16string text);
// The settings every backup run shares, real or dry.
void Configure(TJobArchiver& archiver, const TBackupRequest& request);
// Counts the work first, so progress covers the whole run rather than one folder at a time.
void CountFirst(TJobArchiver& archiver, const TBackupRequest& request,
                const TJobObserver& observer);
// Runs the file search over every folder, until a cancel or a full disk stops it.
void AddFolders(TBackupArchiver& archiver, TLeaveOut& rules, const TBackupRequest& request,
                TJobResult& result);
// A real run's start: the archive opened as partial (beside destination, which the search
// leaves out), the work counted, and every file of the folders added.
void BackUpFolders(TBackupArchiver& archiver, TLeaveOut& rules, const TPartialArchive& partial,
                   const std::u16string& destination, const TBackupRequest& request,
                   const TJobObserver& observer, TJobResult& result);
// A dry run's search: the archive is made in memory only, nothing is written; result is
// complete unless the run was cancelled.
void DryRunSearch(TBackupArchiver& archiver, TLeaveOut& rules, const TBackupRequest& request,
                  TJobResult& result);
// The end of a run whose archive was written to partial: cancelled or out of room (kept says
// what the destination still holds), else committed to written with the run's counts.
void EndRun(TJobArchiver& archiver, TPartialArchive& partial, const TWorkCount& files,
            const std::u16string& written, const std::u16string& kept, TJobResult& result);

// The checksum list, the guide and, for a backup set's run, its catalogue's text (not null;
// read while the transaction commits, always deflated: it is mostly the same words line
// after line), added after every file in their own transaction.
void AddNotes(TBackupArchiver& archiver, const TBackupRequest& request,
              std::shared_ptr<platform::TStream> catalogue = nullptr);

}  // namespace jobs
