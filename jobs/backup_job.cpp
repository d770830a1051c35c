#include "jobs/backup_job.h"

#include "jobs/job_archiver.h"
#include "platform/exception.h"

namespace jobs {

TJobResult RunBackup(const TBackupRequest& request, const TJobObserver& observer) {
  TJobResult result;
  try {
    TJobArchiver archiver(observer, result);
    archiver.SetCompressionLevel(engine::TZACompressionLevel::clFastest);
    archiver.Options.StorePath = engine::TZAStorePathMode::spFullPathWithDrive;
    archiver.SetPassword("");
    archiver.SetCompressionLevel(request.SmallMode ? engine::TZACompressionLevel::clFastest
                                                   : engine::TZACompressionLevel::clNone);
    archiver.Zip64Mode = engine::TZip64Mode::zmAlways;
    archiver.ExtractCorruptedFiles = true;
    archiver.BaseDir.clear();
    archiver.FileName = request.ArchivePath;
    archiver.OpenStore(engine::kModeCreate);
    for (const std::u16string& folder : request.Folders) {
      archiver.BaseDir = folder;
      archiver.CurrentFolder = folder;
      archiver.AddMatching(u"*.*", 63, u"");
    }
    archiver.CurrentFolder.clear();
    archiver.CloseStore();
    result.Completed = true;
  } catch (...) {
    result.FatalMessage = HandledErrorMessage();
  }
  return result;
}

}  // namespace jobs
