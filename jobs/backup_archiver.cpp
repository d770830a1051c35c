#include "jobs/backup_archiver.h"

#include "engine/catalogue/dir_item.h"
#include "platform/file_facts.h"
#include "platform/file_system.h"
#include "platform/host_paths.h"

namespace jobs {

void TBackupArchiver::DoConfirmProcessFile(const std::u16string& fileName,
                                           engine::TZAProcessOperation operation, bool& confirm) {
  TJobArchiver::DoConfirmProcessFile(fileName, operation, confirm);
  if (operation != engine::TZAProcessOperation::poAdd || !confirm) return;
  const bool folder = !fileName.empty() && fileName.back() == u'\\';
  const TLeaveOut::TDecision decision = rules_.Decide(fileName, folder);
  if (decision.LeftOut) {
    confirm = false;
    // A file reached through two chosen folders counts once, as it is stored once.
    if (!folder && seen_.insert(fileName).second) {
      ++result_.LeftOutFiles;
      result_.LeftOutBytes += decision.Size;
      if (dry_run_) result_.WouldLeaveOut.push_back(fileName);
    }
    return;
  }
  if (!dry_run_) return;
  // A dry run takes nothing into the archive, so nothing is written; it notes instead.
  confirm = false;
  if (folder || !seen_.insert(fileName).second || !WouldStore(fileName)) return;
  const std::u16string why = platform::ReadFailure(fileName);
  if (!why.empty()) {
    result_.Skipped.push_back(u"Cannot open file \"" + platform::ShownPath(fileName) + u"\": " +
                              why + u".");
    return;
  }
  result_.WouldBackUp.push_back(fileName);
  ++result_.FilesDone;
  if (const auto facts = platform::FileFactsOf(fileName)) result_.BytesDone += facts->Size;
}

void TBackupArchiver::DoDataDigest(const engine::TDirItem& item,
                                   const engine::TSha256Digest& digest) {
  TJobArchiver::DoDataDigest(item, digest);
  digests_[item.StoredName] = digest;
}

void TBackupArchiver::DoSearchSkip(const std::u16string& path, const std::u16string& reason) {
  // Inside a folder the rules left out nothing is missing.
  if (rules_.BelowLeftOut(path)) return;
  TJobArchiver::DoSearchSkip(path, reason);
}

}  // namespace jobs
