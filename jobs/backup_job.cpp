#include "jobs/backup_job.h"

#include "engine/catalogue/dir_array.h"
#include "engine/directory/dir_manager.h"
#include "jobs/backup_archiver.h"
#include "jobs/backup_notes.h"
#include "jobs/backup_steps.h"
#include "jobs/carry_over.h"
#include "jobs/history/history_backup.h"
#include "jobs/job_archiver.h"
#include "jobs/partial_archive.h"
#include "jobs/work_scan.h"
#include "platform/error_text.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/host_paths.h"

namespace jobs {

namespace {

// A dry run: the same search with the same rules over an archive held in memory that takes
// no entry; nothing is written anywhere.
TJobResult DryRunBackup(const TBackupRequest& request, const TJobObserver& observer) {
  TJobResult result;
  try {
    TLeaveOut rules(request.LeaveOut);
    TBackupArchiver archiver(observer, result, rules, true);
    DryRunSearch(archiver, rules, request, result);
  } catch (...) {
    result.FatalMessage = HandledErrorMessage();
  }
  return result;
}

}  // namespace

TJobResult RunBackup(const TBackupRequest& request, const TJobObserver& observer) {
  if (request.History) return history::RunHistoryBackup(request, observer);
  if (request.DryRun) return DryRunBackup(request, observer);
  TJobResult result;
  const bool existed = platform::FileExists(request.ArchivePath);
  bool started = false;
  try {
    // The new archive is written beside the old one and replaces it only when whole.
    TPartialArchive partial(request.ArchivePath);
    started = true;
    const std::u16string kept = u" " + Kept(request.ArchivePath, existed);
    TLeaveOut rules(request.LeaveOut);
    TBackupArchiver archiver(observer, result, rules, false);
    BackUpFolders(archiver, rules, partial, request.ArchivePath, request, observer, result);
    if (existed && !archiver.CancelRequested() && !archiver.DiskFull())
      CarryOverUnread(archiver, request.ArchivePath, result, &archiver.MoreDigests());
    const TWorkCount files = FilesInArchive(archiver);
    // An empty backup stays an empty archive.
    if (!archiver.CancelRequested() && !archiver.DiskFull() && archiver.DirManager()->FEntries.CountItems() > 0)
      AddNotes(archiver, request);
    try {
      // Whole before it may replace anything: the end record written, every error seen.
      archiver.FinishStore();
    } catch (...) {
      // A partial file that is thrown away anyway need not close cleanly.
      if (!archiver.CancelRequested() && !archiver.DiskFull()) throw;
    }
    archiver.CloseStore();

    if (!archiver.CancelRequested() && !archiver.DiskFull() && files.Files == 0 &&
        !result.Skipped.empty()) {
      result.FatalMessage = u"Nothing could be read, so no backup was made." + kept;
    } else {
      EndRun(archiver, partial, files, request.ArchivePath, kept, result);
    }
  } catch (...) {
    result.FatalMessage = HandledErrorMessage();
    if (platform::IsDiskFull(HandledSystemError()))
      result.FatalMessage = u"The disk is full: the backup could not be written";
    if (started) {
      result.FatalMessage =
          Sentence(result.FatalMessage) + u" " + Kept(request.ArchivePath, existed);
    }
  }
  return result;
}

}  // namespace jobs
