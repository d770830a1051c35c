#include "jobs/backup_steps.h"

#include <map>
#include <utility>
#include <vector>

#include "engine/catalogue/dir_array.h"
#include "engine/directory/dir_manager.h"
#include "jobs/backup_notes.h"
#include "jobs/history/catalogue.h"
#include "jobs/work_scan.h"
#include "platform/file_system.h"
#include "platform/host_paths.h"

namespace jobs {

// What a run that did not complete left at the destination, in words.
std::u16string Kept(const std::u16string& destination, bool existed) {
  const std::u16string shown = u"\"" + platform::ShownPath(destination) + u"\"";
  return existed ? u"The previous backup " + shown + u" was left as it was."
                 : u"No backup was written to " + shown + u".";
}

std::u16string Sentence(std::u16string text) {
  if (!text.empty() && text.back() != u'.') text += u'.';
  return text;
}

// The settings every backup run shares, real or dry: full paths with the drive, Zip64 values
// on every entry, the chosen size mode and, with a password, WinZip AES-256 (never the
// classic cipher, which is easily broken).
void Configure(TJobArchiver& archiver, const TBackupRequest& request) {
  archiver.SetCompressionLevel(engine::TZACompressionLevel::clFastest);
  archiver.Options.StorePath = engine::TZAStorePathMode::spFullPathWithDrive;
  archiver.SetPassword("");
  // The method follows the password: setting one while none is set resets the method.
  archiver.SetPassword(request.Password);
  if (!request.Password.empty()) archiver.EncryptionMethod = engine::TZACryptoAlgorithm::caAES_256;
  archiver.SetCompressionLevel(request.SmallMode ? engine::TZACompressionLevel::clFastest
                                                 : engine::TZACompressionLevel::clNone);
  archiver.Zip64Mode = engine::TZip64Mode::zmAlways;
  archiver.ExtractCorruptedFiles = true;
  archiver.Options.Threads = request.Threads;
  archiver.Options.DigestData = !request.DryRun;
  archiver.BaseDir.clear();
}

// The checksum list and the guide, added after every file; their own transaction.
void AddNotes(TBackupArchiver& archiver, const TBackupRequest& request,
              std::shared_ptr<platform::TStream> catalogue) {
  // The list's bytes alone are held through the commit, the backup's largest moment: the
  // checksums are taken (nothing reads them after their list is made), not copied, and go
  // with the text once the bytes are made.
  std::vector<uint8_t> sums;
  {
    std::map<std::u16string, engine::TSha256Digest> listed = std::move(archiver.MoreDigests());
    archiver.MoreDigests().clear();
    engine::TZADirArray& entries = archiver.DirManager()->FEntries;
    std::erase_if(listed, [&](const auto& digest) {
      const std::optional<int32_t> i = entries.FindExactName(digest.first);
      return i && LeftOutOfChecksumList(entries.Item(*i));
    });
    const std::string text = ChecksumList(listed);
    listed.clear();
    sums.assign(text.begin(), text.end());
  }
  const std::string guide = RestoreGuide(!request.Password.empty());
  archiver.StopCounting();
  archiver.BeginUpdate();
  try {
    // The list names the files, so it is as private as they are; the guide stays readable.
    archiver.AddBytesItem(kChecksumListName, std::move(sums), true);
    archiver.AddBytesItem(kRestoreGuideName, {guide.begin(), guide.end()}, false);
    if (catalogue) {
      const engine::TZACompressionLevel level = archiver.CompressionLevel();
      if (level == engine::TZACompressionLevel::clNone)
        archiver.SetCompressionLevel(engine::TZACompressionLevel::clFastest);
      archiver.AddStreamItem(history::kCatalogueEntryName, std::move(catalogue), true);
      archiver.SetCompressionLevel(level);
    }
  } catch (...) {
    archiver.AbandonUpdate();
    throw;
  }
  archiver.EndUpdate();
}

// Counts the work first, so progress covers the whole run rather than one folder at a time.
void CountFirst(TJobArchiver& archiver, const TBackupRequest& request,
                const TJobObserver& observer) {
  if (!observer.Progress) return;
  TJobProgress counting;
  counting.Counting = true;
  observer.Progress(counting);
  TLeaveOut rules(request.LeaveOut);
  const TWorkCount work = CountWork(request.Folders, observer.Cancel, &rules);
  archiver.SetWork(work.Files, work.Bytes);
}

// Runs the file search over every folder, until a cancel or a full disk stops it.
void AddFolders(TBackupArchiver& archiver, TLeaveOut& rules, const TBackupRequest& request,
                TJobResult& result) {
  for (const std::u16string& folder : request.Folders) {
    if (archiver.CancelRequested() || archiver.DiskFull()) break;
    if (!platform::DirectoryExists(folder)) {
      result.Skipped.push_back(platform::ShownPath(folder) +
                               (platform::FileExists(folder) ? u": left out, not a folder"
                                                             : u": the folder does not exist"));
      continue;
    }
    rules.BeginFolder(folder);
    archiver.BaseDir = folder;
    archiver.CurrentFolder = folder;
    archiver.AddMatching(u"*.*", 63, u"");
  }
  archiver.CurrentFolder.clear();
}

void BackUpFolders(TBackupArchiver& archiver, TLeaveOut& rules, const TPartialArchive& partial,
                   const std::u16string& destination, const TBackupRequest& request,
                   const TJobObserver& observer, TJobResult& result) {
  archiver.LeaveOut = destination;
  archiver.LeaveOutPrefix = partial.Prefix();
  Configure(archiver, request);
  archiver.FileName = partial.Path();
  archiver.OpenStore(engine::kModeCreate);
  CountFirst(archiver, request, observer);
  AddFolders(archiver, rules, request, result);
}

void EndRun(TJobArchiver& archiver, TPartialArchive& partial, const TWorkCount& files,
            const std::u16string& written, const std::u16string& kept, TJobResult& result) {
  if (archiver.CancelRequested()) {
    result.Cancelled = true;
    result.FatalMessage = u"The backup was cancelled." + kept;
  } else if (archiver.DiskFull()) {
    result.FatalMessage = u"The disk is full: the backup could not be written." + kept;
  } else {
    if (std::u16string unconfirmed = partial.Commit(); !unconfirmed.empty())
      result.Skipped.push_back(std::move(unconfirmed));
    result.ItemsDone = files.Files;
    result.FilesDone = files.Files;
    result.BytesDone = files.Bytes;
    result.ArchiveSize = FileSizeOf(written);
    result.Completed = true;
  }
}

void DryRunSearch(TBackupArchiver& archiver, TLeaveOut& rules, const TBackupRequest& request,
                  TJobResult& result) {
  archiver.LeaveOut = request.ArchivePath;
  Configure(archiver, request);
  archiver.FileName = request.ArchivePath;
  archiver.SetInMemory(true);
  archiver.OpenStore(engine::kModeCreate);
  AddFolders(archiver, rules, request, result);
  archiver.CloseStore();
  result.Cancelled = archiver.CancelRequested();
  if (result.Cancelled) {
    result.FatalMessage = u"The dry run was cancelled.";
  } else {
    result.Completed = true;
  }
}

}  // namespace jobs
