#include "jobs/job_archiver.h"

#include "platform/exception.h"
#include "platform/host_paths.h"
#include "platform/text.h"

namespace jobs {

using engine::TZAAction;
using engine::TZAProcessOperation;
using engine::TZAProgressPhase;

void TJobArchiver::Report() {
  if (!observer_.Progress) return;
  progress_.FilesDone = FProcessedCount;
  progress_.FilesTotal = FMarkedCount;
  observer_.Progress(progress_);
}

void TJobArchiver::DoOverallProgress(double progress, TZAProcessOperation operation,
                                     TZAProgressPhase phase, bool& cancel) {
  TZipArchiver::DoOverallProgress(progress, operation, phase, cancel);
  progress_.Percent = progress;
  Report();
}

void TJobArchiver::DoFileProgress(const std::u16string& fileName, double progress,
                                  TZAProcessOperation operation, TZAProgressPhase phase,
                                  bool& cancel) {
  TZipArchiver::DoFileProgress(fileName, progress, operation, phase, cancel);
  if (phase == TZAProgressPhase::ppStart) progress_.CurrentFile = platform::ShownPath(fileName);
  progress_.BytesDone = finishedBytes_ + FItemDone;
  if (phase == TZAProgressPhase::ppEnd) finishedBytes_ += FItemSize;
  Report();
}

void TJobArchiver::DoProcessFileFailure(const std::u16string& fileName,
                                        TZAProcessOperation operation, int32_t nativeError,
                                        int32_t errorCode, const std::u16string& errorMessage,
                                        TZAAction& action) {
  TZipArchiver::DoProcessFileFailure(fileName, operation, nativeError, errorCode, errorMessage,
                                     action);
  // The user reads these: paths in the form they know.
  const std::u16string what =
      platform::ShownPath(fileName) + u": " + platform::HostPathsInMessage(errorMessage);
  if (action == TZAAction::fxaIgnore) {
    result_.Skipped.push_back(what);
  } else if (action == TZAAction::fxaAbort) {
    if (operation == TZAProcessOperation::poExtract) {
      result_.Skipped.push_back(what +
                                u" (aborted: this and the following items were not restored)");
    } else {
      result_.Skipped.push_back(what + u" (aborted: every file of " +
                                platform::ShownPath(CurrentFolder) + u" was left out)");
    }
  }
}

void TJobArchiver::DoDiskFull(int32_t volumeNumber, const std::u16string& volumeFileName,
                              bool& cancel) {
  TZipArchiver::DoDiskFull(volumeNumber, volumeFileName, cancel);
  if (cancel) {
    result_.Skipped.push_back(
        platform::ShownPath(volumeFileName) + u": the disk is full" +
        (CurrentFolder.empty()
             ? std::u16string()
             : u" (every file of " + platform::ShownPath(CurrentFolder) + u" was left out)"));
  }
}

void TJobArchiver::DoPassword(const std::u16string& fileName, std::string& newPassword,
                              bool& skipFile) {
  TZipArchiver::DoPassword(fileName, newPassword, skipFile);
  if (!skipFile) return;
  // No password at all is a different trouble from a wrong one, with a different remedy.
  result_.Skipped.push_back(fileName + (newPassword.empty()
                                            ? u": skipped, no password was given"
                                            : u": skipped, the password was not accepted"));
}

std::u16string HandledErrorMessage() {
  std::u16string message;
  try {
    throw;
  } catch (const platform::Exception& e) {
    message = e.Message();
  } catch (const std::exception& e) {
    message = platform::Utf8ToUtf16(e.what());
  } catch (...) {
    message = u"An unknown error stopped the job.";
  }
  return platform::HostPathsInMessage(message);
}

}  // namespace jobs
