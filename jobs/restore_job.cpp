#include "jobs/restore_job.h"

#include <string>

#include "engine/catalogue/dir_array.h"
#include "engine/directory/dir_manager.h"
#include "jobs/job_archiver.h"
#include "jobs/path_checks.h"
#include "jobs/restore_notes.h"
#include "jobs/restore_plan.h"
#include "jobs/undo/restore_holding.h"
#include "jobs/work_scan.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/host_paths.h"

namespace jobs {

namespace {

std::u16string Count(int32_t n) {
  const std::string digits = std::to_string(n);
  return std::u16string(digits.begin(), digits.end());
}

}  // namespace

TJobResult RunRestore(const TRestoreRequest& request, const TSettings& settings,
                      const TJobObserver& observer) {
  TJobResult result;
  // Opening a missing name would create an empty archive there; a restore must create
  // nothing and say what is wrong instead.
  if (auto missing = ArchiveMissingProblem(request.ArchivePath, u"backup file")) {
    result.FatalMessage = std::move(*missing);
    return result;
  }
  try {
    TRestoreArchiver archiver(observer, result, request.KeepNewer);
    archiver.SetPassword("");
    // One answer per item: the given (else the configured) password is offered once; when
    // the engine asks again for the same item, that answer was rejected and the item is
    // skipped.
    const std::string password =
        request.Password.empty() ? settings.RestorePassword : request.Password;
    archiver.OnPassword = [&password](engine::TZABaseArchiver&, const std::u16string&,
                                      std::string& newPassword, bool& skipFile) {
      if (newPassword == password) {
        skipFile = true;
      } else {
        newPassword = password;
      }
    };
    // A damaged item must not replace the user's file: it fails its check and is named; its
    // data is kept beside the file only when asked to (the archiver's question).
    archiver.ExtractCorruptedFiles = false;
    archiver.Options.Threads = request.Threads;
    // One flush per replaced file made restoring over many small files many times slower.
    archiver.BatchReplacementFlushes = true;
    // Restored to another folder, a backup's full paths go below it too, never to the
    // originals.
    archiver.BaseDir = request.DestinationRoot;
    archiver.Options.FullPathsBelowBase = !request.DestinationRoot.empty();
    archiver.FileName = request.ArchivePath;
    archiver.UnixRestore = UnixOptionsFor(request, true);
    archiver.OpenStore();
    result.ArchiveSize = FileSizeOf(request.ArchivePath);
    archiver.LeaveOutBackupNotes();
    // Every file the run replaces is moved aside first, for an undo.
    undo::TRestoreHolding holding(request, settings, archiver, result);
    archiver.RestoreSelected(request);
    for (std::u16string& note : UnixRestoreNotes(archiver.UnixReport()))
      result.Notes.push_back(std::move(note));
    archiver.CloseStore();
    if (archiver.DiskFull()) {
      result.FatalMessage = u"The disk is full: " + Count(result.FilesDone) + u" of " +
                            Count(result.FilesSelected) +
                            u" files were restored; the rest were left as they were.";
    } else if (archiver.CancelRequested()) {
      result.Cancelled = true;
      result.FatalMessage =
          u"The restore was cancelled; the files not yet restored were left as "
          u"they were.";
    } else {
      result.Completed = true;
    }
  } catch (...) {
    result.FatalMessage = HandledErrorMessage();
  }
  return result;
}

}  // namespace jobs
