// TJobArchiver: the archive component as the jobs use it. It behaves exactly like
// TZipArchiver (every default, including the engine's own prompts, still applies); it only
// forwards progress to the front end's observer and notes every item that ends up skipped
// or failed, so the front end can name them. Used on the job's thread only.
#pragma once

#include <string>

#include "engine/component/base_archiver.h"
#include "jobs/job_types.h"

namespace jobs {

class TJobArchiver : public engine::TZipArchiver {
 public:
  TJobArchiver(const TJobObserver& observer, TJobResult& result)
      : observer_(observer), result_(result) {}

  // What the current AddMatching call is working on, for the notes.
  std::u16string CurrentFolder;

 protected:
  void DoOverallProgress(double progress, engine::TZAProcessOperation operation,
                         engine::TZAProgressPhase phase, bool& cancel) override;
  void DoFileProgress(const std::u16string& fileName, double progress,
                      engine::TZAProcessOperation operation, engine::TZAProgressPhase phase,
                      bool& cancel) override;
  void DoProcessFileFailure(const std::u16string& fileName, engine::TZAProcessOperation operation,
                            int32_t nativeError, int32_t errorCode,
                            const std::u16string& errorMessage, engine::TZAAction& action) override;
  void DoDiskFull(int32_t volumeNumber, const std::u16string& volumeFileName,
                  bool& cancel) override;
  void DoPassword(const std::u16string& fileName, std::string& newPassword,
                  bool& skipFile) override;

 private:
  void Report();

  const TJobObserver& observer_;
  TJobResult& result_;
  TJobProgress progress_;
  int64_t finishedBytes_ = 0;  // source bytes of the items finished so far
};

// The message of the exception being handled, for the user: an engine or platform error's own
// text, or a library exception's, with quoted paths in host form. Call only inside a catch.
std::u16string HandledErrorMessage();

}  // namespace jobs
