#include "jobs/backup_job.h"

#include "engine/catalogue/dir_array.h"
#include "engine/directory/dir_manager.h"
#include "jobs/job_archiver.h"
#include "jobs/partial_archive.h"
#include "jobs/work_scan.h"
#include "platform/error_text.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/host_paths.h"

namespace jobs {

namespace {

// What a run that did not complete left at the destination, in words.
std::u16string Kept(const std::u16string& destination, bool existed) {
  const std::u16string shown = u"\"" + platform::ShownPath(destination) + u"\"";
  return existed ? u"The previous backup " + shown + u" was left as it was."
                 : u"No backup was written to " + shown + u".";
}

std::u16string Sentence(std::u16string text) {
  if (!text.empty() && text.back() != u'.') text += u'.';
  return text;
}

}  // namespace

TJobResult RunBackup(const TBackupRequest& request, const TJobObserver& observer) {
  TJobResult result;
  const bool existed = platform::FileExists(request.ArchivePath);
  bool started = false;
  try {
    // The new archive is written beside the old one and replaces it only when whole.
    TPartialArchive partial(request.ArchivePath);
    started = true;
    const std::u16string kept = u" " + Kept(request.ArchivePath, existed);
    TJobArchiver archiver(observer, result);
    archiver.LeaveOut = request.ArchivePath;
    archiver.LeaveOutPrefix = partial.Prefix();
    archiver.SetCompressionLevel(engine::TZACompressionLevel::clFastest);
    archiver.Options.StorePath = engine::TZAStorePathMode::spFullPathWithDrive;
    archiver.SetPassword("");
    archiver.SetCompressionLevel(request.SmallMode ? engine::TZACompressionLevel::clFastest
                                                   : engine::TZACompressionLevel::clNone);
    archiver.Zip64Mode = engine::TZip64Mode::zmAlways;
    archiver.ExtractCorruptedFiles = true;
    archiver.Options.Threads = request.Threads;
    archiver.BaseDir.clear();
    archiver.FileName = partial.Path();
    archiver.OpenStore(engine::kModeCreate);
    // Counted first, so progress covers the whole run rather than one folder at a time.
    if (observer.Progress) {
      TJobProgress counting;
      counting.Counting = true;
      observer.Progress(counting);
      const TWorkCount work = CountWork(request.Folders, observer.Cancel);
      archiver.SetWork(work.Files, work.Bytes);
    }
    for (const std::u16string& folder : request.Folders) {
      if (archiver.CancelRequested() || archiver.DiskFull()) break;
      if (!platform::DirectoryExists(folder)) {
        result.Skipped.push_back(platform::ShownPath(folder) +
                                 (platform::FileExists(folder) ? u": left out, not a folder"
                                                               : u": the folder does not exist"));
        continue;
      }
      archiver.BaseDir = folder;
      archiver.CurrentFolder = folder;
      archiver.AddMatching(u"*.*", 63, u"");
    }
    archiver.CurrentFolder.clear();
    const TWorkCount files = FilesInArchive(archiver);
    try {
      // Whole before it may replace anything: the end record written, every error seen.
      archiver.FinishStore();
    } catch (...) {
      // A partial file that is thrown away anyway need not close cleanly.
      if (!archiver.CancelRequested() && !archiver.DiskFull()) throw;
    }
    archiver.CloseStore();

    if (archiver.CancelRequested()) {
      result.Cancelled = true;
      result.FatalMessage = u"The backup was cancelled." + kept;
    } else if (archiver.DiskFull()) {
      result.FatalMessage = u"The disk is full: the backup could not be written." + kept;
    } else if (files.Files == 0 && !result.Skipped.empty()) {
      result.FatalMessage = u"Nothing could be read, so no backup was made." + kept;
    } else {
      if (std::u16string unconfirmed = partial.Commit(); !unconfirmed.empty())
        result.Skipped.push_back(std::move(unconfirmed));
      result.ItemsDone = files.Files;
      result.FilesDone = files.Files;
      result.BytesDone = files.Bytes;
      result.ArchiveSize = FileSizeOf(request.ArchivePath);
      result.Completed = true;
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
