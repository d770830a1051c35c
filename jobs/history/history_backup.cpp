#include "jobs/history/history_backup.h"

#include <chrono>
#include <optional>
#include <unordered_map>
#include <utility>

#include "engine/catalogue/dir_array.h"
#include "engine/catalogue/dir_item.h"
#include "engine/crypto/sha256.h"
#include "engine/directory/dir_manager.h"
#include "engine/paths/path_primitives.h"
#include "jobs/backup_archiver.h"
#include "jobs/backup_steps.h"
#include "jobs/history/backup_set.h"
#include "jobs/history/run_plan.h"
#include "jobs/history/set_reader.h"
#include "jobs/history/set_lock.h"
#include "jobs/partial_archive.h"
#include "jobs/password_check.h"
#include "jobs/work_scan.h"
#include "platform/exception.h"
#include "platform/file_facts.h"
#include "platform/file_system.h"
#include "platform/host_paths.h"
#include "platform/streams.h"
#include "platform/text.h"

namespace jobs::history {

namespace {

TDiskFacts DiskFactsOf(const platform::TFileFacts& facts) {
  TDiskFacts disk;
  disk.Size = facts.DataSize;
  disk.Mode = facts.Mode;
  disk.Uid = facts.Uid;
  disk.Gid = facts.Gid;
  disk.MtimeNs = facts.MtimeNs;
  disk.CtimeNs = facts.CtimeNs;
  disk.Inode = facts.Inode;
  return disk;
}

// The SHA-256 of a regular file's bytes as they are now; nullopt when it cannot be read whole.
std::optional<TSha256> HashOf(const std::u16string& path, uint64_t size) {
  try {
    platform::TFileStream file(path, platform::fmOpenRead | platform::fmShareDenyNone |
                                         platform::fmBackupSource);
    engine::TSha256 hasher;
    std::vector<uint8_t> buffer(1 << 20);
    uint64_t done = 0;
    for (;;) {
      const int64_t got = file.Read(buffer.data(), static_cast<int64_t>(buffer.size()));
      if (got <= 0) break;
      hasher.Update(buffer.data(), static_cast<size_t>(got));
      done += static_cast<uint64_t>(got);
    }
    if (done != size) return std::nullopt;
    return hasher.Final();
  } catch (...) {
    return std::nullopt;
  }
}

// The backup archiver of one run: the user's rules first, then what the last run knows. An
// entry not to be read again is declined and entered in the plan; one to be stored is noted
// with what the disk said of it, and entered once its data (and digest) is written.
class THistoryArchiver : public TBackupArchiver {
 public:
  THistoryArchiver(const TJobObserver& observer, TJobResult& result, TLeaveOut& rules,
                   TRunPlan& plan, const std::u16string& dest, bool rehash, bool dryRun)
      : TBackupArchiver(observer, result, rules, dryRun),
        plan_(plan),
        set_folder_(engine::DirPart(dest)),
        dest_name_(engine::FileNamePart(dest)),
        rehash_(rehash) {}

  // Enters every entry that was to be stored: with its digest when its data was written,
  // a folder when it is in the archive; one that failed keeps the last run's version.
  void EnterStored() {
    const engine::TZADirArray& entries = DirManager()->FEntries;
    std::unordered_map<std::u16string, bool> written;  // source path -> in the archive
    for (int32_t i = 0; i < entries.CountItems(); ++i) {
      const engine::TDirItem& item = entries.ItemRef(i);
      if (!item.SourcePath.empty()) written[item.SourcePath] = true;
    }
    for (const auto& [source, facts] : pending_) {
      const std::optional<std::string> path = HostPathOf(source);
      if (!path) continue;
      const bool folder = source.back() == u'\\';
      const auto digest = digests_.find(source);
      if (folder && written.contains(source)) {
        plan_.Stored(*path, facts, std::nullopt);
      } else if (!folder && digest != digests_.end()) {
        plan_.Stored(*path, facts, digest->second);
      } else {
        plan_.KeepUnchanged(*path);  // not read now: the last run's copy stays, if any
      }
    }
  }

 protected:
  void DoConfirmProcessFile(const std::u16string& fileName, engine::TZAProcessOperation operation,
                            bool& confirm) override {
    TBackupArchiver::DoConfirmProcessFile(fileName, operation, confirm);
    if (!confirm || operation != engine::TZAProcessOperation::poAdd) return;
    confirm = Decide(fileName);
  }

  // A dry run asks the same question for each file, and nothing is entered anywhere after.
  bool WouldStore(const std::u16string& fileName) override { return Decide(fileName); }

  void DoDataDigest(const engine::TDirItem& item, const engine::TSha256Digest& digest) override {
    TBackupArchiver::DoDataDigest(item, digest);
    digests_[item.SourcePath] = digest;
  }

 private:
  // Whether the run stores the entry; one it does not is entered in the plan as the last
  // run's (or the set's) copy.
  bool Decide(const std::u16string& fileName) {
    // The set's own archives are never part of it.
    if (engine::DirPart(fileName) == set_folder_ && RunOfName(dest_name_, engine::FileNamePart(fileName)))
      return false;
    // The search's own look at the entry serves, where it took one.
    const std::optional<platform::TFileFacts> facts =
        SearchFacts() ? std::optional(*SearchFacts()) : platform::FileFactsOf(fileName);
    const std::optional<std::string> path = HostPathOf(fileName);
    if (!facts || !path) return true;  // the engine names what it cannot read
    const TDiskFacts disk = DiskFactsOf(*facts);
    if (!rehash_ && plan_.Unchanged(*path, disk)) {
      plan_.KeepUnchanged(*path);
      return false;
    }
    const bool regular = (facts->Mode & 0170000) == 0100000;
    if (regular && (rehash_ || plan_.SizeKnown(disk.Size))) {
      if (const auto digest = HashOf(fileName, disk.Size)) {
        // The same content under this name first, then anywhere in the set (a move).
        std::optional<size_t> same = plan_.Previous(*path);
        if (!same || !plan_.SameData(*same, disk.Size, *digest))
          same = plan_.KnownData(disk.Size, *digest);
        if (same) {
          plan_.SameDataAs(*path, disk, *same);
          return false;
        }
      }
    }
    pending_[fileName] = disk;
    return true;
  }

  static std::optional<std::string> HostPathOf(const std::u16string& enginePath) {
    std::u16string path = enginePath;
    if (path.size() > 3 && path.back() == u'\\') path.pop_back();
    return platform::EngineToHostPath(path);
  }

  TRunPlan& plan_;
  const std::u16string set_folder_;
  const std::u16string dest_name_;
  const bool rehash_;
  std::unordered_map<std::u16string, TDiskFacts> pending_;  // source path -> facts, to store
  std::unordered_map<std::u16string, TSha256> digests_;     // source path -> data written
};

// The plan of run over the last state the set knows, without what can no longer be restored
// (an entry whose data archive is gone is stored again by this run). The set's catalogues
// move into the plan, which looks the last state up where it lies.
TRunPlan PlanOver(TSetContents& set, uint32_t run) {
  const uint32_t latest = set.LatestReadable();
  return TRunPlan(run, std::exchange(set.Catalogues, {}), latest,
                  [&set](uint32_t r) { return set.RunArchive(r) != nullptr; });
}

// Every archive of a set has the one password, or none has: a run with another password,
// without the set's, or with one for a set that has none, would leave a set no single
// password restores. The first archive that disagrees, in words; nullopt when all agree.
// Asked before the set's catalogues are read, so a wrong password is never asked for again.
std::optional<std::u16string> PasswordMismatch(const std::vector<TSetRun>& runs,
                                               const std::string& password,
                                               std::vector<uint32_t>& unprotected) {
  for (const TSetRun& r : runs) {
    const std::u16string shown = u"The backup \"" + platform::ShownPath(r.Path) + u"\" of this set";
    std::u16string why;
    switch (CheckArchivePassword(r.Path, password, &why, kCatalogueEntryName)) {
      case TPasswordFit::Unreadable:
        return shown + u" cannot be read: " + why;
      case TPasswordFit::Wrong:
        return password.empty()
                   ? shown + u" is protected with a password; every run of the set needs it"
                   : shown + u" is protected with another password; every run of the set uses "
                             u"the same one";
      case TPasswordFit::NotNeeded:
        unprotected.push_back(r.Run);
        break;
      case TPasswordFit::Accepted:
        break;
    }
  }
  return std::nullopt;
}

// A password for a set without one. Only an archive whose catalogue was read is known to be
// without a password: one that cannot be opened at all is named as such by the run.
std::optional<std::u16string> PasswordForOpenSet(const TSetContents& set,
                                                 const std::vector<uint32_t>& unprotected,
                                                 const std::string& password) {
  if (password.empty()) return std::nullopt;
  for (const uint32_t run : unprotected) {
    if (!set.Catalogues.contains(run)) continue;
    return u"The backup \"" + platform::ShownPath(set.RunArchive(run)->Path) +
           u"\" of this set is not protected with a password, so no run of the set can be "
           u"(start a new set to protect it)";
  }
  return std::nullopt;
}

// A dry run of the set's next run: the same decisions over an archive held in memory that
// takes no entry; it lists only what the run would store.
TJobResult DryRunHistoryBackup(const TBackupRequest& request, const TJobObserver& observer,
                               TSetContents& set, uint32_t run) {
  TJobResult result;
  for (const std::u16string& problem : set.Problems) result.Skipped.push_back(problem);
  try {
    TRunPlan plan = PlanOver(set, run);
    TLeaveOut rules(request.LeaveOut);
    THistoryArchiver archiver(observer, result, rules, plan, request.ArchivePath, request.Rehash,
                              true);
    DryRunSearch(archiver, rules, request, result);
    if (result.Completed) {
      result.Notes.push_back(u"Run " + platform::Utf8ToUtf16(std::to_string(run)) +
                             u" of the set would store " +
                             platform::Utf8ToUtf16(std::to_string(result.FilesDone)) +
                             (result.FilesDone == 1 ? u" file; " : u" files; ") +
                             platform::Utf8ToUtf16(std::to_string(plan.UnchangedCount())) +
                             u" unchanged, " +
                             platform::Utf8ToUtf16(std::to_string(plan.ReusedCount())) +
                             u" found in the set already.");
    }
  } catch (...) {
    result.FatalMessage = HandledErrorMessage();
  }
  return result;
}

std::string NameUtf8(const std::u16string& path) { return platform::Utf16ToUtf8(engine::FileNamePart(path)); }

}  // namespace

TJobResult RunHistoryBackup(const TBackupRequest& request, const TJobObserver& observer) {
  TJobResult result;
  std::optional<TSetLock> lock;
  if (!request.DryRun) lock.emplace(request.ArchivePath);
  const auto started = std::chrono::system_clock::now();
  std::vector<uint32_t> unprotected;
  if (const auto mismatch =
          PasswordMismatch(FindSetRuns(request.ArchivePath), request.Password, unprotected)) {
    result.FatalMessage = Sentence(*mismatch) + u" " + Kept(request.ArchivePath, true);
    return result;
  }
  TSetContents set = ReadSet(request.ArchivePath, request.Password);
  const uint32_t run = set.Runs.empty() ? 1 : set.Runs.back().Run + 1;
  if (const auto mismatch = PasswordForOpenSet(set, unprotected, request.Password)) {
    result.FatalMessage = Sentence(*mismatch) + u" " + Kept(request.ArchivePath, true);
    return result;
  }
  if (request.DryRun) return DryRunHistoryBackup(request, observer, set, run);
  const std::u16string runPath =
      run == 1 ? request.ArchivePath
               : engine::DirPart(request.ArchivePath) + RunArchiveName(engine::FileNamePart(request.ArchivePath), run, started);
  for (const std::u16string& problem : set.Problems) result.Skipped.push_back(problem);
  bool began = false;
  try {
    if (run > 1 && platform::FileExists(runPath))
      throw platform::Exception(u"The backup \"" + platform::ShownPath(runPath) + u"\" exists already.");
    TPartialArchive partial(runPath);
    began = true;
    TRunPlan plan = PlanOver(set, run);
    TLeaveOut rules(request.LeaveOut);
    THistoryArchiver archiver(observer, result, rules, plan, request.ArchivePath, request.Rehash,
                              false);
    BackUpFolders(archiver, rules, partial, runPath, request, observer, result);
    const TWorkCount files = FilesInArchive(archiver);
    const bool stopped = archiver.CancelRequested() || archiver.DiskFull();
    if (!stopped) {
      archiver.EnterStored();
      std::map<uint32_t, std::string> names;
      for (const TSetRun& r : set.Runs) names[r.Run] = NameUtf8(r.Path);
      names[run] = NameUtf8(runPath);
      AddNotes(archiver, request, plan.CatalogueText(UtcStamp(started), std::move(names)));
    }
    try {
      archiver.FinishStore();
    } catch (...) {
      if (!stopped) throw;
    }
    archiver.CloseStore();
    EndRun(archiver, partial, files, runPath, u" " + Kept(request.ArchivePath, !set.Runs.empty()),
           result);
    if (result.Completed) {
      result.Notes.push_back(u"Run " + platform::Utf8ToUtf16(std::to_string(run)) + u" of the set: " +
                             platform::Utf8ToUtf16(std::to_string(plan.StoredCount())) +
                             u" stored, " + platform::Utf8ToUtf16(std::to_string(plan.UnchangedCount())) +
                             u" unchanged, " + platform::Utf8ToUtf16(std::to_string(plan.ReusedCount())) +
                             u" found in the set already, into \"" + platform::ShownPath(runPath) +
                             u"\".");
    }
  } catch (...) {
    result.FatalMessage = HandledErrorMessage();
    if (began)
      result.FatalMessage = Sentence(result.FatalMessage) + u" " + Kept(request.ArchivePath, !set.Runs.empty());
  }
  return result;
}

}  // namespace jobs::history
