#include "jobs/restore_plan.h"

#include <algorithm>

#include "engine/catalogue/dir_array.h"
#include "engine/directory/dir_manager.h"
#include "engine/paths/dos_time.h"
#include "engine/paths/path_primitives.h"
#include "engine/paths/stored_names.h"
#include "engine/records/unix_fields.h"
#include "jobs/backup_notes.h"
#include "jobs/restore_notes.h"
#include "platform/file_system.h"
#include "platform/host_paths.h"
#include "platform/prompts.h"
#include "platform/unix_metadata_apply.h"

namespace jobs {

using engine::TZAProgressPhase;
using TAction = TItemOutcome::TAction;

namespace {

constexpr int32_t kItemCheckFailed = 8;  // an item's data failed its size or CRC check

std::u16string WithoutTrailingSlash(std::u16string name) {
  for (char16_t& c : name) {
    if (c == u'\\') c = u'/';
  }
  if (!name.empty() && name.back() == u'/') name.pop_back();
  return name;
}

// True when name or one of the folders above it was chosen.
bool ChosenOrBelowChosen(const std::u16string& name,
                         const std::unordered_set<std::u16string>& chosen) {
  if (chosen.contains(name)) return true;
  for (size_t slash = name.find(u'/'); slash != std::u16string::npos;
       slash = name.find(u'/', slash + 1)) {
    if (chosen.contains(name.substr(0, slash))) return true;
  }
  return false;
}

std::u16string RefusedText(const std::u16string& diskName) {
  return u"Cannot restore \"" + platform::ShownPath(diskName) +
         u"\": its name leads out of the destination folder.";
}

}  // namespace

TRestoreArchiver::TRestoreArchiver(const TJobObserver& observer, TJobResult& result, bool keepNewer)
    : TJobArchiver(observer, result), result_(result), keep_newer_(keepNewer) {}

void TRestoreArchiver::WarnOfSparseExpansion(int64_t needed) {
  // Only a drive that cannot keep holes gives a sparse file its whole size.
  const engine::TZADirArray& entries = DirManager()->FEntries;
  for (int32_t i = 0; i < entries.CountItems(); ++i) {
    const engine::TDirItem& item = entries.ItemRef(i);
    if (!item.Marked || item.IsDirectory()) continue;
    const platform::TUnixMetadata meta = engine::ReadUnixMetadata(
        item.ExtraBlocks, item.Header.VersionMadeBy, item.Header.ExternalAttr);
    if (!meta.AllocatedBytes) continue;
    // The nearest folder of its destination that exists already.
    std::u16string folder = destinations_[static_cast<size_t>(i)];
    for (;;) {
      while (!folder.empty() && folder.back() == u'\\') folder.pop_back();
      const std::u16string parent = engine::DirPart(folder);
      if (parent.empty() || parent == folder) return;
      folder = parent;
      if (platform::DirectoryExists(folder)) break;
    }
    const platform::TFsAbilities can =
        UnixRestore.Probe ? UnixRestore.Probe(folder) : platform::ProbeFileSystem(folder);
    if (can.Holes) return;
    if (auto note = SparseSpaceNote(needed, platform::FreeSpace(folder)))
      result_.Notes.push_back(std::move(*note));
    return;
  }
}

void TRestoreArchiver::RestoreSelected(const TRestoreRequest& request) {
  // A kept file is decided by the overwrite question, answered below without a prompt.
  Options.OverwriteMode = engine::TZAOverwriteMode::omPrompt;
  keep_damaged_ = request.KeepDamaged;
  request_ = &request;
  MarkSelected(*this, request.Patterns, request.Items, request.ItemsAlone);
  if (leave_out_notes_) {
    engine::TZADirArray& marked = DirManager()->FEntries;
    for (int32_t i = 0; i < marked.CountItems(); ++i) {
      engine::TDirItem& item = marked.ItemRef(i);
      if (IsBackupNote(item.StoredName)) item.Marked = false;
    }
  }
  PlanMarked();
  if (request.DryRun) {
    DecideMarked();
    return;
  }
  const engine::TZADirArray& entries = DirManager()->FEntries;
  TWorkCount work;
  int32_t replacing = 0;
  for (int32_t i = 0; i < entries.CountItems(); ++i) {
    const engine::TDirItem& item = entries.ItemRef(i);
    if (!item.Marked || item.IsDirectory()) continue;
    ++work.Files;
    work.Bytes += static_cast<int64_t>(item.UnpackedSize());
    if (platform::FileExists(destinations_[static_cast<size_t>(i)])) ++replacing;
  }
  SetWork(work.Files, work.Bytes, replacing);
  WarnOfSparseExpansion(work.Bytes);
  ProcessMarkedItems(engine::TZAProcessOperation::poExtract);
  // A replaced file's end comes with its batch: the outcomes go back to the archive's order.
  std::stable_sort(result_.Outcomes.begin(), result_.Outcomes.end(),
                   [this](const TItemOutcome& a, const TItemOutcome& b) {
                     const auto ia = by_dest_.find(a.Path), ib = by_dest_.find(b.Path);
                     const int32_t x = ia == by_dest_.end() ? -1 : ia->second;
                     const int32_t y = ib == by_dest_.end() ? -1 : ib->second;
                     return x < y;
                   });
  // A kept file is done but not restored: the counts are of files written.
  int32_t kept = 0;
  int64_t keptBytes = 0;
  for (const TItemOutcome& o : result_.Outcomes) {
    if (o.Action != TAction::KeptNewer) continue;
    ++kept;
    keptBytes += static_cast<int64_t>(entries.ItemRef(by_dest_.at(o.Path)).UnpackedSize());
  }
  result_.ItemsDone = ProcessedCount() - kept;
  result_.FilesDone = FilesDone() - kept;
  // Every file done: the directory's sizes are exact where the running count is not.
  const bool all = FilesDone() == work.Files && result_.Skipped.empty();
  result_.BytesDone = std::max<int64_t>((all ? work.Bytes : BytesDone()) - keptBytes, 0);
  result_.FilesSelected = work.Files;
  if (DiskFull()) NoteNotRestored();
}

std::u16string TRestoreArchiver::PlacedName(int32_t index, const std::u16string& diskName) const {
  if (!request_ || request_->WriteAs.empty()) return diskName;
  const auto it = request_->WriteAs.find(DirManager()->FEntries.ItemRef(index).StoredName);
  return it == request_->WriteAs.end() ? diskName : engine::DiskNameOf(it->second);
}

void TRestoreArchiver::AdjustUnixMetadata(int32_t index, platform::TUnixMetadata& meta) const {
  if (!request_ || request_->StateMetadata.empty()) return;
  const auto it = request_->StateMetadata.find(DirManager()->FEntries.ItemRef(index).StoredName);
  if (it == request_->StateMetadata.end()) return;
  const TStateMetadata& state = it->second;
  meta.Mode = state.Mode;
  // The names are those of the run that stored the data: kept only for the same owner.
  if (meta.Uid != state.Uid) meta.UserName.clear();
  if (meta.Gid != state.Gid) meta.GroupName.clear();
  meta.Uid = state.Uid;
  meta.Gid = state.Gid;
  meta.Modified = platform::TTimeSpec{state.MtimeNs / 1000000000,
                                      static_cast<uint32_t>(state.MtimeNs % 1000000000)};
}

void TRestoreArchiver::NoteNotRestored() {
  // A pass stopped early: every chosen file it did not finish (restored or kept) is named.
  std::unordered_set<std::u16string> finished;
  for (const TItemOutcome& o : result_.Outcomes) finished.insert(o.Path);
  const engine::TZADirArray& entries = DirManager()->FEntries;
  for (int32_t i = 0; i < entries.CountItems(); ++i) {
    const engine::TDirItem& item = entries.ItemRef(i);
    const std::u16string& dest = destinations_[static_cast<size_t>(i)];
    if (item.Marked && !item.IsDirectory() && !dest.empty() && !finished.contains(dest))
      result_.NotRestored.push_back(dest);
  }
}

void MarkSelected(engine::TZABaseArchiver& archiver, const std::vector<std::u16string>& patterns,
                  const std::vector<std::u16string>& items, bool itemsAlone) {
  // A mask keeps its drive only in this mode.
  archiver.Options.StorePath = engine::TZAStorePathMode::spFullPathWithDrive;
  if (patterns.empty() && items.empty()) {
    archiver.MarkMatchingItems(u"*.*", 63, u"");
    return;
  }
  engine::TZADirArray& entries = archiver.DirManager()->FEntries;
  std::vector<bool> chosen(static_cast<size_t>(entries.CountItems()), false);
  for (const std::u16string& pattern : patterns) {
    archiver.MarkMatchingItems(pattern, 63, u"");
    for (int32_t i = 0; i < entries.CountItems(); ++i) {
      if (entries.ItemRef(i).Marked) chosen[static_cast<size_t>(i)] = true;
    }
  }
  std::unordered_set<std::u16string> names;
  for (const std::u16string& name : items) names.insert(WithoutTrailingSlash(name));
  entries.ClearMarks();
  for (int32_t i = 0; i < entries.CountItems(); ++i) {
    engine::TDirItem& item = entries.ItemRef(i);
    const std::u16string name = WithoutTrailingSlash(item.StoredName);
    item.Marked = chosen[static_cast<size_t>(i)] ||
                  (!names.empty() &&
                   (itemsAlone ? names.contains(name) : ChosenOrBelowChosen(name, names)));
  }
}

void TRestoreArchiver::PlanMarked() {
  destinations_ = ExtractDestinations();
  // A dry run decides every item from its destination alone; the lookups by name and by
  // destination serve the engine's questions during a real run.
  if (request_ && request_->DryRun) return;
  const engine::TZADirArray& entries = DirManager()->FEntries;
  for (int32_t i = 0; i < entries.CountItems(); ++i) {
    const engine::TDirItem& item = entries.ItemRef(i);
    if (!item.Marked) continue;
    const std::u16string& dest = destinations_[static_cast<size_t>(i)];
    if (dest.empty()) refused_.insert(engine::DiskNameOf(item.StoredName));
    if (item.IsDirectory()) continue;
    by_name_[engine::DiskNameOf(item.StoredName)] = i;
    if (!dest.empty()) by_dest_[dest] = i;
  }
}

void TRestoreArchiver::DecideMarked() {
  const engine::TZADirArray& entries = DirManager()->FEntries;
  for (int32_t i = 0; i < entries.CountItems(); ++i) {
    const engine::TDirItem& item = entries.ItemRef(i);
    if (!item.Marked) continue;
    const std::u16string& dest = destinations_[static_cast<size_t>(i)];
    const std::u16string name = engine::DiskNameOf(item.StoredName);
    if (dest.empty()) {
      result_.Skipped.push_back(RefusedText(name));
      continue;
    }
    if (item.IsDirectory()) continue;
    const std::u16string shown = u"\"" + platform::ShownPath(name) + u"\"";
    if (platform::DirectoryExists(dest)) {
      result_.Skipped.push_back(u"Cannot restore " + shown +
                                u": a folder of that name is in the way.");
    } else if (platform::FileExists(dest)) {
      const TAction action = ExistingFileAction(i, dest);
      result_.Outcomes.push_back(
          {action, dest, action == TAction::Replaced && NewerOnDisk(i, dest)});
    } else {
      result_.Outcomes.push_back({TAction::Created, dest});
    }
  }
}

TAction TRestoreArchiver::ExistingFileAction(int32_t index, const std::u16string& dest) const {
  if (!keep_newer_) return TAction::Replaced;
  return NewerOnDisk(index, dest) ? TAction::KeptNewer : TAction::Replaced;
}

bool TRestoreArchiver::NewerOnDisk(int32_t index, const std::u16string& dest) const {
  const engine::TDirItem& item = DirManager()->FEntries.ItemRef(index);
  const uint32_t itemTime = (uint32_t{item.Header.Date} << 16) | item.Header.Time;
  const int32_t diskTime = engine::GetFileDosTime(dest);
  // Packed DOS date-times order as unsigned numbers; -1 means no file there.
  return diskTime != -1 && static_cast<uint32_t>(diskTime) > itemTime;
}

void TRestoreArchiver::DoFileProgress(const std::u16string& fileName, double progress,
                                      engine::TZAProcessOperation operation, TZAProgressPhase phase,
                                      bool& cancel) {
  // At the end of an item a cancel already set means its file was abandoned; a failed item
  // never gets here.
  if (phase == TZAProgressPhase::ppEnd) StopKeepingDamaged();
  if (phase == TZAProgressPhase::ppEnd && !cancel) {
    const auto it = by_name_.find(fileName);
    if (it != by_name_.end() && password_skipped_.erase(fileName) == 0) {
      const auto answer = decided_.find(it->second);
      const TAction action = answer == decided_.end() ? TAction::Created : answer->second;
      result_.Outcomes.push_back({action, destinations_[static_cast<size_t>(it->second)],
                                  action == TAction::Replaced && newer_.erase(it->second) > 0});
      if (action == TAction::Replaced) NoteReplaced();
      if (answer != decided_.end()) decided_.erase(answer);
      // A kept file was never read: its bytes count as done for the progress all the same.
      if (action == TAction::KeptNewer) {
        FItemSize = static_cast<int64_t>(DirManager()->FEntries.ItemRef(it->second).UnpackedSize());
      }
    }
  }
  TJobArchiver::DoFileProgress(fileName, progress, operation, phase, cancel);
}

void TRestoreArchiver::DoConfirmOverwrite(const std::u16string&, std::u16string& destFileName,
                                          bool& confirm) {
  const auto it = by_dest_.find(destFileName);
  if (it == by_dest_.end()) {
    confirm = true;  // every destination was planned; replace as a restore always has
    return;
  }
  const TAction action = ExistingFileAction(it->second, destFileName);
  decided_[it->second] = action;
  if (action == TAction::Replaced && NewerOnDisk(it->second, destFileName))
    newer_.insert(it->second);
  confirm = action != TAction::KeptNewer;
}

void TRestoreArchiver::DoPassword(const std::u16string& fileName, std::string& newPassword,
                                  bool& skipFile) {
  TJobArchiver::DoPassword(fileName, newPassword, skipFile);
  if (skipFile) password_skipped_.insert(engine::DiskNameOf(fileName));
}

void TRestoreArchiver::DoProcessFileFailure(const std::u16string& fileName,
                                            engine::TZAProcessOperation operation,
                                            int32_t nativeError, int32_t errorCode,
                                            const std::u16string& errorMessage,
                                            engine::TZAAction& action) {
  if (operation == engine::TZAProcessOperation::poExtract && refused_.contains(fileName)) {
    result_.Skipped.push_back(RefusedText(fileName));
    action = engine::TZAAction::fxaIgnore;
    return;
  }
  if (operation == engine::TZAProcessOperation::poExtract &&
      DamagedItem(fileName, nativeError, errorMessage, action))
    return;
  StopKeepingDamaged();
  TJobArchiver::DoProcessFileFailure(fileName, operation, nativeError, errorCode, errorMessage,
                                     action);
}

void TRestoreArchiver::StopKeepingDamaged() {
  if (!keeping_) return;
  keeping_ = false;
  ExtractCorruptedFiles = false;
}

bool TRestoreArchiver::DamagedItem(const std::u16string& fileName, int32_t nativeError,
                                   const std::u16string& errorMessage, engine::TZAAction& action) {
  // Only data that failed its size or checksum check; a failing disk or a refused
  // permission is no damage of the backup, and a retry may help there.
  if (nativeError != kItemCheckFailed || !FFailureCause.empty()) return false;
  const std::u16string text =
      FailureText(fileName, engine::TZAProcessOperation::poExtract, nativeError, errorMessage);
  if (keeping_) {
    // The second reading, with its damaged data kept: the item is still not restored.
    StopKeepingDamaged();
    result_.Skipped.push_back(FKeptDamaged.empty()
                                  ? text + u" Nothing of it could be read to keep."
                                  : text + u" Kept the damaged data as \"" +
                                        platform::ShownPath(FKeptDamaged) + u"\".");
    action = engine::TZAAction::fxaIgnore;
    return true;
  }
  bool keep = keep_damaged_;
  if (!keep) {
    const auto it = by_name_.find(fileName);
    const std::u16string dest = platform::ShownPath(
        it != by_name_.end() ? destinations_[static_cast<size_t>(it->second)] : fileName);
    const std::u16string question =
        u"The copy of \"" + platform::ShownPath(fileName) +
        u"\" in the backup is damaged (its size or checksum does not match); it cannot be "
        u"restored. Keep what could be read as a damaged copy beside \"" +
        dest + u"\", under a name ending in \".corrupted\"? The file itself stays as it is.";
    keep = platform::Prompts()->MessageBox(question, platform::TMsgButtons::SkipKeepDamaged) ==
           platform::TMsgResult::KeepDamaged;
  }
  if (keep) {
    // Read once more, keeping what fails the check under a name of its own, never over
    // the file itself.
    keeping_ = true;
    ExtractCorruptedFiles = true;
    action = engine::TZAAction::fxaRetry;
  } else {
    result_.Skipped.push_back(text);
    action = engine::TZAAction::fxaIgnore;
  }
  return true;
}

}  // namespace jobs
