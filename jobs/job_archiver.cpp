#include "jobs/job_archiver.h"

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
  if (phase == TZAProgressPhase::ppStart) progress_.CurrentFile = fileName;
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
  if (action == TZAAction::fxaIgnore) {
    result_.Skipped.push_back(fileName + u": " + errorMessage);
  } else if (action == TZAAction::fxaAbort) {
    if (operation == TZAProcessOperation::poExtract) {
      result_.Skipped.push_back(fileName + u": " + errorMessage +
                                u" (aborted: this and the following items were not restored)");
    } else {
      result_.Skipped.push_back(fileName + u": " + errorMessage + u" (aborted: every file of " +
                                CurrentFolder + u" was left out)");
    }
  }
}

void TJobArchiver::DoDiskFull(int32_t volumeNumber, const std::u16string& volumeFileName,
                              bool& cancel) {
  TZipArchiver::DoDiskFull(volumeNumber, volumeFileName, cancel);
  if (cancel) {
    result_.Skipped.push_back(volumeFileName + u": the disk is full" +
                              (CurrentFolder.empty()
                                   ? std::u16string()
                                   : u" (every file of " + CurrentFolder + u" was left out)"));
  }
}

void TJobArchiver::DoPassword(const std::u16string& fileName, std::string& newPassword,
                              bool& skipFile) {
  TZipArchiver::DoPassword(fileName, newPassword, skipFile);
  if (skipFile) result_.Skipped.push_back(fileName + u": skipped, the password was not accepted");
}

std::u16string FromUtf8(const char* text) {
  return platform::Utf8ToUtf16(text ? text : "");
}

}  // namespace jobs
