// What a restore or an extraction writes and what became of each file: the items a request
// selects (engine masks against stored names, chosen names and folders), their destinations,
// newer files kept, and the dry run that decides every item as the run would without
// writing. Shared by the restore job and the command line's extract. Used on the job's
// thread only.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "jobs/job_archiver.h"
#include "jobs/job_types.h"

namespace jobs {

// REQUIRES: archiver open. Marks the items patterns or items select, every item when both
// are empty: a pattern is an engine mask matched against the stored name with its drive
// (C:/home/ann/Documents/*) or against the file name (*.txt); an item is an exact stored
// name, and a folder's name (with or without its trailing '/') selects everything below it.
// Sets Options.StorePath to spFullPathWithDrive, the mode in which a mask keeps its drive.
void MarkSelected(engine::TZABaseArchiver& archiver, const std::vector<std::u16string>& patterns,
                  const std::vector<std::u16string>& items,
                  bool itemsAlone = false);

// TJobArchiver that notes each file's outcome in the result and, with keepNewer, leaves a
// file that is newer on disk than the item (asked through the engine's overwrite question,
// so the check and the write cannot race each other).
class TRestoreArchiver : public TJobArchiver {
 public:
  TRestoreArchiver(const TJobObserver& observer, TJobResult& result, bool keepNewer);

  // REQUIRES: open. Marks what request selects (Patterns, Items; everything when both are
  // empty) and, unless DryRun, extracts it below BaseDir as the options say; dry, fills the
  // outcomes and names every item that would fail, writing nothing. Fills the result's counts.
  void RestoreSelected(const TRestoreRequest& request);
  // A restore of a backup: the notes the backup carries (its checksum list, guide and
  // catalogue) are never written as files, whatever selects them.
  void LeaveOutBackupNotes() { leave_out_notes_ = true; }
  // Adds the note that the marked files need more room than the drive has, when sparse files
  // among them would expand there (a drive without holes).
  void WarnOfSparseExpansion(int64_t needed);

 protected:
  void DoFileProgress(const std::u16string& fileName, double progress,
                      engine::TZAProcessOperation operation, engine::TZAProgressPhase phase,
                      bool& cancel) override;
  void DoConfirmOverwrite(const std::u16string& sourceFileName, std::u16string& destFileName,
                          bool& confirm) override;
  std::u16string PlacedName(int32_t index, const std::u16string& diskName) const override;
  void AdjustUnixMetadata(int32_t index, platform::TUnixMetadata& meta) const override;
  void DoPassword(const std::u16string& fileName, std::string& newPassword,
                  bool& skipFile) override;
  // A name refused for leading out of the destination is named and passed over: no answer
  // to a prompt could change it. An item whose data fails its checks is skipped, or read
  // once more with its damaged data kept beside its file, as asked (or as KeepDamaged says).
  void DoProcessFileFailure(const std::u16string& fileName, engine::TZAProcessOperation operation,
                            int32_t nativeError, int32_t errorCode,
                            const std::u16string& errorMessage, engine::TZAAction& action) override;

 private:
  void PlanMarked();
  void NoteNotRestored();
  void DecideMarked();
  // Replaced, or KeptNewer when keepNewer and the file at dest is newer than item index.
  TItemOutcome::TAction ExistingFileAction(int32_t index, const std::u16string& dest) const;
  // The file at dest is newer than item index.
  bool NewerOnDisk(int32_t index, const std::u16string& dest) const;

  // Answers the failure of an item whose data failed its checks; false for any other failure.
  bool DamagedItem(const std::u16string& fileName, int32_t nativeError,
                   const std::u16string& errorMessage, engine::TZAAction& action);
  void StopKeepingDamaged();

  TJobResult& result_;
  const bool keep_newer_;
  bool keep_damaged_ = false;  // the request's KeepDamaged
  bool keeping_ = false;       // the current item is read again to keep its damaged data
  bool leave_out_notes_ = false;
  const TRestoreRequest* request_ = nullptr;  // during RestoreSelected
  std::vector<std::u16string> destinations_;                    // by catalogue index
  std::unordered_map<std::u16string, int32_t> by_name_;         // marked files, disk-form name
  std::unordered_map<std::u16string, int32_t> by_dest_;         // marked files, destination
  std::unordered_map<int32_t, TItemOutcome::TAction> decided_;  // overwrite answers
  std::unordered_set<std::u16string> password_skipped_;         // disk-form names
  std::unordered_set<int32_t> newer_;  // replaced while newer on disk, end not yet reported
  std::unordered_set<std::u16string> refused_;  // marked items placed nowhere, disk-form names
};

}  // namespace jobs
