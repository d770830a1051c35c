// TJobArchiver: the archive component as the jobs use it. It behaves like TZipArchiver (every
// default still applies) with what a job adds: progress goes to the front end's observer, the
// front end's cancel flag is answered at every progress event, every item that ends up
// skipped, failed or left out by the file search is noted by name, a per-file failure is asked
// once with "Ignore All" for the rest of the job and in words that fit its cause, and a full
// disk is noted for the job to fail on. Used on the job's thread only.
#pragma once

#include <string>

#include "engine/component/base_archiver.h"
#include "jobs/job_types.h"
#include "jobs/work_scan.h"

namespace jobs {

class TJobArchiver : public engine::TZipArchiver {
 public:
  TJobArchiver(const TJobObserver& observer, TJobResult& result)
      : observer_(observer), result_(result) {}

  // What the current AddMatching call is working on, for the notes.
  std::u16string CurrentFolder;
  // A file the search must not take (the archive being replaced), and the beginning of the
  // names it must not take either (partial archives of runs to it); engine form.
  std::u16string LeaveOut;
  std::u16string LeaveOutPrefix;

  // True once the front end asked the job to stop.
  bool CancelRequested() const;
  // True once a write hit a full disk.
  bool DiskFull() const { return disk_full_; }
  // Items the last extraction or commit pass finished.
  int32_t ProcessedCount() const { return FProcessedCount; }
  // The whole run's work, for progress; without it the engine's own percent is shown. Of the
  // files, replacing will replace a file on disk.
  void SetWork(int32_t files, int64_t bytes, int32_t replacing = 0);
  // The file just finished replaced one on disk (called before its end is reported).
  void NoteReplaced() { ++replaced_done_; }
  // What follows (a backup's own notes) is not part of the user's work: the progress stays.
  void StopCounting() { counting_ = false; }
  // What a backup could not read: files (engine form) and folders it could not list (ending
  // in '\'), each with the place of its line in the result's Skipped list.
  struct TUnread {
    std::u16string Path;
    size_t Note = 0;
  };
  const std::vector<TUnread>& Unread() const { return unread_; }
  // Files and their source bytes finished so far in the whole run.
  int32_t FilesDone() const { return files_done_; }
  int64_t BytesDone() const { return finishedBytes_; }

 protected:
  void DoOverallProgress(double progress, engine::TZAProcessOperation operation,
                         engine::TZAProgressPhase phase, bool& cancel) override;
  void DoFileProgress(const std::u16string& fileName, double progress,
                      engine::TZAProcessOperation operation, engine::TZAProgressPhase phase,
                      bool& cancel) override;
  void DoConfirmProcessFile(const std::u16string& fileName, engine::TZAProcessOperation operation,
                            bool& confirm) override;
  void DoProcessFileFailure(const std::u16string& fileName, engine::TZAProcessOperation operation,
                            int32_t nativeError, int32_t errorCode,
                            const std::u16string& errorMessage, engine::TZAAction& action) override;
  void DoDiskFull(int32_t volumeNumber, const std::u16string& volumeFileName,
                  bool& cancel) override;
  void DoPassword(const std::u16string& fileName, std::string& newPassword,
                  bool& skipFile) override;
  void DoSearchSkip(const std::u16string& path, const std::u16string& reason) override;
  void DoSourceChanged(const std::u16string& fileName) override;
  void DoMetadataLeftOut(const std::u16string& fileName, const std::u16string& why) override;

  // The question shown for a failed item: the engine's message made specific to the cause.
  std::u16string FailureText(const std::u16string& fileName, engine::TZAProcessOperation operation,
                             int32_t nativeError, const std::u16string& errorMessage) const;

 private:
  void Report();

  const TJobObserver& observer_;
  TJobResult& result_;
  TJobProgress progress_;
  int64_t finishedBytes_ = 0;  // source bytes of the items finished so far
  int32_t files_done_ = 0;     // files (not folders) finished so far
  int32_t replacing_ = 0;      // files of the run that replace one on disk
  int32_t replaced_done_ = 0;  // of them, finished so far
  bool counting_ = true;
  bool current_is_folder_ = false;
  double engine_percent_ = 0;  // of the current pass, used when the work is not known
  bool ignore_all_ = false;    // the user answered "Ignore All": skip further failures silently
  bool disk_full_ = false;
  std::vector<TUnread> unread_;
};

// The files an open archive holds (folders left out) and their uncompressed bytes.
TWorkCount FilesInArchive(TJobArchiver& archiver);

// The message of the exception being handled, for the user: an engine or platform error's own
// text, or a library exception's, with quoted paths in host form. Call only inside a catch.
std::u16string HandledErrorMessage();
// The errno behind the exception being handled; 0 when it has none. Call only inside a catch.
int HandledSystemError();

}  // namespace jobs
