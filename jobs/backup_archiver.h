// TBackupArchiver: the job archiver as a backup uses it, with the user's leave-out rules
// applied to every entry the file search meets. What the rules leave out is counted in the
// result, never reported as a problem; a folder left out takes everything below it along,
// problems there included. A dry run decides every entry as the real run would and takes
// none: it lists each file it would back up or leave out, and names each it could not read.
// Used on the job's thread only.
#pragma once

#include <map>
#include <string>
#include <unordered_set>

#include "jobs/backup_rules.h"
#include "jobs/job_archiver.h"

namespace jobs {

class TBackupArchiver : public TJobArchiver {
 public:
  TBackupArchiver(const TJobObserver& observer, TJobResult& result, TLeaveOut& rules, bool dryRun)
      : TJobArchiver(observer, result), result_(result), rules_(rules), dry_run_(dryRun) {}

  // The SHA-256 of every entry written from its source so far, by stored name (with
  // Options.DigestData).
  const std::map<std::u16string, engine::TSha256Digest>& Digests() const { return digests_; }
  // Digests of entries not written from a source (kept from the previous backup).
  std::map<std::u16string, engine::TSha256Digest>& MoreDigests() { return digests_; }

 protected:
  void DoConfirmProcessFile(const std::u16string& fileName, engine::TZAProcessOperation operation,
                            bool& confirm) override;
  void DoSearchSkip(const std::u16string& path, const std::u16string& reason) override;
  void DoDataDigest(const engine::TDirItem& item, const engine::TSha256Digest& digest) override;
  // A dry run's question for a file the rules keep: would the run store it? A run that
  // stores only what changed answers no for the rest.
  virtual bool WouldStore(const std::u16string& /*fileName*/) { return true; }
  bool DryRun() const { return dry_run_; }

 private:
  TJobResult& result_;
  TLeaveOut& rules_;
  const bool dry_run_;
  std::unordered_set<std::u16string> seen_;  // files counted (left out, or planned when dry)
  std::map<std::u16string, engine::TSha256Digest> digests_;
};

}  // namespace jobs
