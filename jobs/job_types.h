// Requests and results of the backup and restore runs, shared by the command line and the
// desktop program. Plain data.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "jobs/backup_rules.h"
#include "platform/unix_metadata_apply.h"

namespace jobs {

// Engine-form paths throughout (C:\home\ann\...); front ends convert host paths.
struct TBackupRequest {
  bool SmallMode = false;               // deflate (clFastest) instead of store (clNone)
  std::vector<std::u16string> Folders;  // each ending in '\', in list order, duplicates kept
  std::u16string ArchivePath;
  int32_t Threads = 0;  // threads the engine may use: 0 every core, 1 the job's thread only
  // Not empty: every file is encrypted with it (WinZip AES-256). Held in memory only; a
  // saved job never keeps it.
  std::string Password;
  TLeaveOutRules LeaveOut;  // what the user's rules leave out
  bool DryRun = false;      // decide every file as the run would, write nothing
  // Adds a run to the backup set whose first archive is ArchivePath instead of replacing
  // it: the new archive beside it holds only what is new or changed.
  bool History = false;
  bool Rehash = false;  // History: read and hash every file, whatever its times say
};

// What a chosen state of a backup set says of an entry where its headers may say otherwise
// (its mode or owner changed since the run that stored its data).
struct TStateMetadata {
  uint32_t Mode = 0;  // st_mode
  uint32_t Uid = 0;
  uint32_t Gid = 0;
  int64_t MtimeNs = 0;
};

// With only ArchivePath set this is the whole restore: every item to the path its stored name
// gives, replacing what is there.
struct TRestoreRequest {
  std::u16string ArchivePath;
  // Empty: the original locations. Otherwise the folder (engine form, ending in '\') below
  // which every item is written; nothing lands outside it. A backup's items, all on drive C:,
  // lose the drive (C:\home\ann\a.txt -> DIR\home\ann\a.txt); an archive with several
  // drives keeps each as a folder level (DIR\C\..., DIR\D\...), as the engine's
  // FullPathsBelowBase option says.
  std::u16string DestinationRoot;
  // Masks matched against the stored path; an item is restored when any matches. Empty with
  // Items empty: everything.
  std::vector<std::u16string> Patterns;
  // Stored names chosen one by one (a contents browser); a folder's name chooses everything
  // below it. Restored besides whatever Patterns match.
  std::vector<std::u16string> Items;
  // Items name those entries alone, not what lies below a folder: a backup set's state names
  // every path it holds, and an older folder entry must not bring back what was deleted below it.
  bool ItemsAlone = false;
  bool KeepNewer = false;  // leave a file that is newer on disk than in the backup
  bool DryRun = false;     // decide every item as the run would, write nothing
  // An item whose data fails its checks: true keeps what could be read beside its file as
  // "<name>.corrupted" without asking; false asks (Skip, the default, or Keep damaged copy),
  // and a question nobody answers skips it.
  bool KeepDamaged = false;
  int32_t Threads = 0;     // threads the engine may use: 0 every core, 1 the job's thread only
  // The archive's password, asked once by the front end; empty: the settings' one. An item
  // it does not open is skipped and named.
  std::string Password;
  // Owners (a restore as root gives them back, an extraction only with SameOwner): by
  // number even where the name exists here.
  bool NumericOwner = false;
  // Extraction: give files their stored owners (root only) and security.* and trusted.*
  // attributes.
  bool SameOwner = false;
  // Extraction: keep set-id bits and file capabilities even without the owner.
  bool KeepSetId = false;
  // What the target file system can hold, when known beforehand (tests); else probed.
  std::optional<platform::TFsAbilities> AssumeAbilities;
  // Backup sets, by stored name: a chosen item written under another stored name (a file
  // renamed since the run that stored its data), and the metadata the state gives it.
  std::unordered_map<std::u16string, std::u16string> WriteAs;
  std::unordered_map<std::u16string, TStateMetadata> StateMetadata;
  // Where the files this restore replaces are moved (engine form): a holding folder an
  // earlier pass of the same restore made (TJobResult::HoldingFolder). Empty: one is made on
  // the first file replaced, at the top of the restored tree.
  std::u16string HoldingFolder;
};

// What the run did (or, dry, would do) with one item, for result pages and --dry-run lists.
struct TItemOutcome {
  enum class TAction { Created, Replaced, KeptNewer };
  TAction Action = TAction::Created;
  std::u16string Path;  // destination, engine form
  bool NewerOnDisk = false;  // Replaced: the file on disk was newer than the backup's
};

// A snapshot of a running job, for progress displays. Every figure covers the whole run, not
// one folder: a backup counts its work first with a quick scan of the folders (Counting is
// true meanwhile), a restore takes it from the archive's directory. A total that proves too
// small (files added during the run) grows to what was done.
struct TJobProgress {
  bool Counting = false;       // the work is still being counted; the totals are not known
  double Percent = 0;          // of the whole run: by bytes, by files when there are no bytes
  int32_t FilesDone = 0;       // files finished (folders are not counted)
  int32_t FilesTotal = 0;      // files the run will process; 0 when unknown
  int64_t BytesDone = 0;       // source bytes done
  int64_t BytesTotal = 0;      // source bytes the run will process; 0 when unknown
  std::u16string CurrentFile;  // as the user knows it: host form for absolute paths
  // The work as time goes, for the time left: bytes plus a cost per file, more for a file
  // that replaces one on disk (its old copy has to make way safely). 0 when unknown.
  double WorkDone = 0;
  double WorkTotal = 0;
};

// The seconds the rest of the run should take at the pace of the work done in elapsed
// seconds; negative while too little is known (counting, under a second, nothing done).
double SecondsLeft(const TJobProgress& progress, double elapsed);

// What the front end learns while a job runs, and how it stops one. The callback runs on
// the job's thread; Cancel may be set from any thread (a UI handler, a signal handler) and
// the job stops at the engine's next progress event.
struct TJobObserver {
  std::function<void(const TJobProgress&)> Progress;
  const std::atomic<bool>* Cancel = nullptr;
};

struct TJobResult {
  bool Completed = false;               // the run reached its end and its work is in place
  bool Cancelled = false;               // it stopped because Cancel was set
  std::u16string FatalMessage;          // why it did not complete
  std::vector<std::u16string> Skipped;  // every item not handled, named, with the reason
  int32_t ItemsDone = 0;                // items written to the archive or restored
  bool DirectoryRebuilt = false;        // the archive's items were rebuilt from local headers
  int32_t FilesDone = 0;                // of them, files (not folders)
  int64_t BytesDone = 0;                // source bytes of those files
  int64_t ArchiveSize = 0;              // size of the archive written or read; 0 when unknown
  std::vector<TItemOutcome> Outcomes;   // restores: each file created, replaced or kept
  int32_t FilesSelected = 0;            // restores: the files chosen for the run
  // Restores: what the target could not keep (permissions, owners, hard links, extended
  // attributes), one line each, shown after the summary whatever else is hidden.
  std::vector<std::u16string> Notes;
  // A restore that stopped early (a full disk): every chosen file it did not restore, by
  // destination (engine form), each left as it was.
  std::vector<std::u16string> NotRestored;
  // Restores: the folder the replaced files were moved to (engine form, ending in '\'),
  // where an undo finds them; empty when nothing was replaced. HeldFiles: how many.
  std::u16string HoldingFolder;
  int32_t HeldFiles = 0;
  int32_t LeftOutFiles = 0;             // backups: files the user's rules left out
  int64_t LeftOutBytes = 0;             // and their bytes
  // A backup's dry run: the files it would back up and leave out, in the order met.
  std::vector<std::u16string> WouldBackUp;
  std::vector<std::u16string> WouldLeaveOut;
};

}  // namespace jobs
