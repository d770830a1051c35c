// TZABaseArchiver: the archive engine's component. It creates a ZIP archive file, opens any
// existing one, adds files in update transactions that commit or roll back, and extracts
// items, reporting everything that needs a decision through events whose defaults ask the
// user through the platform's prompts.
//
// Ownership: the component owns its options, mask lists and, while an archive is open, the
// archive stream and the directory manager (which owns the catalogue and its snapshot).
// Streams handed in by callers are never freed by it.
// Threading: one thread at a time. An add's file search and a whole extraction pass hold the
// engine's process-wide lock (platform::EngineLock()).
//
// Member functions live in files named by concern: base_archiver.cpp (construction and
// properties), events.cpp (the Do... dispatch and its defaults), open_close.cpp,
// transactions.cpp, add.cpp, commit.cpp, write_entry.cpp, compress_item.cpp, write_retry.cpp,
// extract.cpp, extract_item.cpp.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/component/replaced_hold.h"
#include "engine/component/t_component.h"
#include "engine/component/za_events.h"
#include "engine/component/za_options.h"
#include "engine/component/za_search.h"
#include "engine/component/za_types.h"
#include "engine/reader/dest_guard.h"
#include "engine/reader/item_buffers.h"
#include "engine/component/unix_restore.h"

namespace platform {
class TStream;
class TReplacementFile;
class TFileStream;
}  // namespace platform

namespace engine {

class TZADirManager;
class TZADirArray;
class EZAException;
struct TDirItem;
class TZACryptoTransform;
namespace parallel {
class TEntryPacker;
struct TPackedEntry;
class TReadAhead;
}  // namespace parallel

// Where each item (by index) is extracted to, for workers that write the items themselves.
using TStagedDests = std::shared_ptr<const std::vector<std::u16string>>;

// File mode words of OpenStore.
constexpr uint16_t kModeCreate = 0xFFFF;   // create anew, replacing any file
constexpr uint16_t kModeReadWrite = 0x22;  // read and write, others denied write access
constexpr uint16_t kModeReadOnly = 0x40;   // read only, others allowed everything

class TZABaseArchiver : public TComponent {
 public:
  TZABaseArchiver();
  ~TZABaseArchiver() override;  // runs CloseStore, swallowing every error
  TZABaseArchiver(const TZABaseArchiver&) = delete;
  TZABaseArchiver& operator=(const TZABaseArchiver&) = delete;

  // ---- Published properties -------------------------------------------------------------
  bool ExtractCorruptedFiles = false;
  // Extraction over existing files flushes the replacements in batches: the files of a batch
  // are written, pushed to the device together, then moved over the old ones, and only then
  // is each item's end reported (events of a later item may come first). A crash at any
  // moment still leaves each file old or new. Off: one flush per replaced file.
  bool BatchReplacementFlushes = false;
  // Not null: extraction tells it about every name it moves something to (a replaced file or
  // link is set aside by it first; one it cannot set aside is not replaced and the item
  // fails). Not owned; it must outlive the extraction.
  TReplacedHold* ReplacedHold = nullptr;

  TZACompressionLevel CompressionLevel() const { return FCompressionLevel; }
  void SetCompressionLevel(TZACompressionLevel level);
  uint8_t CompressionMode() const { return FCompressionMode; }
  // Raises EZAException 5 for a value above 9; nothing changes then.
  void SetCompressionMode(uint8_t mode);

  // "4.03 ": the engine version, two decimals, then one space.
  std::u16string CurrentVersion() const;

  const std::string& Password() const { return FPassword; }
  void SetPassword(const std::string& value) { ApplyPassword(value); }

  std::u16string FileName;
  std::u16string BaseDir;
  std::u16string TempDir;  // empty: the system's temporary folder

  TZASpanningMode SpanningMode() const { return FSpanningMode; }
  // Raises platform::Exception "Cannot set spanning mode on open archive" while open.
  void SetSpanningMode(TZASpanningMode mode);
  TZASpanningOptions SpanningOptions;

  std::u16string SFXStub;  // file copied to the front of every newly created archive
  TZAOptions Options;
  // What extraction gives back of entries' Unix metadata, and what it could not.
  TUnixRestoreOptions UnixRestore;
  const TUnixRestoreReport& UnixReport() const { return FUnixReport; }
  std::vector<std::u16string> FileMasks;
  std::vector<std::u16string> ExclusionMasks;
  std::vector<std::u16string> NoCompressionMasks;

  bool InMemory() const { return FInMemory; }
  // Switches between a file and a memory archive (EZAException 29 without a FileName).
  void SetInMemory(bool value);

  // Published by TZipArchiver; the fields belong here.
  TZip64Mode Zip64Mode = TZip64Mode::zmAuto;
  bool UnicodeFilenames = true;
  TZACryptoAlgorithm EncryptionMethod = TZACryptoAlgorithm::caPkzipClassic;

  // ---- Events ---------------------------------------------------------------------------
  TZAOverallProgressEvent OnOverallProgress;
  TZAFileProgressEvent OnFileProgress;
  TZACopyTempFileProgressEvent OnCopyTempFileProgress;
  TZAConfirmOverwriteEvent OnConfirmOverwrite;
  TZAConfirmProcessFileEvent OnConfirmProcessFile;
  TZANotifyEvent AfterOpen;
  TZAPasswordEvent OnPassword;
  TZAProcessFileFailureEvent OnProcessFileFailure;
  TZARequestVolumeNumberEvent OnRequestBlankVolume;
  TZARequestVolumeEvent OnRequestFirstVolume;
  TZARequestVolumeEvent OnRequestLastVolume;
  TZARequestVolumeNumberEvent OnRequestMiddleVolume;
  TZADiskFullEvent OnDiskFull;
  TZAStoreFileEvent OnStoreFile;
  TZASearchSkipEvent OnSearchSkip;
  TZAExtractFileEvent OnExtractFile;
  // A source file that grew or shrank while its entry was written: the entry holds exactly
  // the bytes read (the file's first bytes up to the size it had when writing began). Raised
  // once the entry is complete; FileName is the source path.
  TZASourceChangedEvent OnSourceChanged;
  // An entry written without part of its Unix metadata (extended attributes too large for the
  // header, or unreadable); raised once the entry is complete. FileName is the source path.
  TZAMetadataLeftOutEvent OnMetadataLeftOut;
  // With Options.DigestData: the SHA-256 of an entry's data, raised once the entry is written
  // whole from its source (not for entries copied from an archive or folders).
  TZADataDigestEvent OnDataDigest;

  // ---- Operations -----------------------------------------------------------------------
  // Chooses the mode from the file (create, 0x22, or 0x40) and opens. Raises EZAException 9,
  // and whatever OpenStore(mode) raises.
  void OpenStore();
  // Raises EZAException 10, 12, 28, 35, 40, 44, 48, 57 and the platform's file-stream errors.
  void OpenStore(uint16_t mode);
  // Commits an open transaction and releases the archive; never raises.
  void CloseStore() noexcept;
  // What closing writes (a pending commit, the end record of an archive that received
  // nothing), raising its errors; the archive stays open. For a caller that must know the
  // archive is whole before it relies on it.
  void FinishStore();

  // Raises EZAException 32 (read-only archive), 62, and whatever opening raises.
  void BeginUpdate();
  // The outermost call commits; raises whatever the commit raises after its rollback.
  void EndUpdate();
  void AbandonUpdate();

  // Adds item index of source (another open archive) as it is stored there: its bytes are
  // copied, not recompressed, when the update commits. REQUIRES: an update is open and source
  // stays open until it commits. Raises EZAException 22 when no update is open, 16 for a bad
  // index.
  void AddStoredEntry(TZABaseArchiver& source, int32_t index);
  // Adds an entry storedName ("/" separators) holding bytes, packed and, with encrypt and a
  // password set, encrypted as the archive's files are; an item of that name is replaced.
  // REQUIRES: an update is open. Raises EZAException 22 when none is.
  void AddBytesItem(const std::u16string& storedName, std::vector<uint8_t> bytes, bool encrypt);
  // Adds the files below BaseDir that match; one complete update transaction.
  // Raises EZAException 13, 52, 32, 62 and what the commit raises.
  void AddMatching(const std::u16string& fileMask, int32_t searchAttr,
                   const std::u16string& skipMask);
  // Extracts the matching items. Raises EZAException 13, 26; per-item errors go to
  // OnProcessFileFailure.
  void ExtractMatching(const std::u16string& fileMask, int32_t searchAttr,
                       const std::u16string& skipMask);

  bool FindFirstItem(const std::u16string& fileMask, TZAArchiveItem& item, int32_t searchAttr,
                     const std::u16string& skipMask);
  bool FindNextItem(TZAArchiveItem& item);
  void MarkMatchingItems(const std::u16string& fileMask, int32_t searchAttr,
                         const std::u16string& skipMask);
  void ProcessMarkedItems(TZAProcessOperation operation);

  // Where extraction would write each item now, by catalogue index: a file's full path, a
  // folder's ending in '\', empty for a name extraction refuses. Follows BaseDir and Options
  // as ExtractMatching does (and sets FWorkDir as it would); writes nothing. Empty while
  // closed.
  std::vector<std::u16string> ExtractDestinations();

  // Expands item index into target (EZAException 16 for a bad index, 8 for a failed item).
  void ExtractItemToStream(int32_t index, platform::TStream& target);
  // Reads and checks the items of indices (ascending) in that order, each as
  // ExtractItemToStream into a target that keeps nothing, reading ahead on Options.Threads
  // workers. done(index, error) follows each item on this thread, error empty when it passed;
  // false from done ends the run. Raises what done raises.
  void TestItems(const std::vector<int32_t>& indices,
                 const std::function<bool(int32_t index, std::exception_ptr error)>& done);

  // ---- State, read-only -----------------------------------------------------------------
  bool IsOpen() const { return FIsOpen; }
  uint16_t FileMode() const { return FFileMode; }
  int32_t UpdateDepth() const { return FUpdateDepth; }
  // The open archive's directory manager (catalogue, end records); nullptr while closed.
  TZADirManager* DirManager() const { return FDirManager.get(); }
  // The open archive stream; nullptr while closed.
  platform::TStream* ArchiveStream() const { return FArchiveStream.get(); }
  uint16_t CompressionMethod() const { return FCompressionMethod; }
  // The open archive had no usable central directory: its items were rebuilt from local
  // headers. False while closed.
  bool DirectoryRebuilt() const;
  // Stored names of the open archive's entries whose data is cut short; empty while closed.
  std::vector<std::u16string> CutEntries() const;

 protected:
  // ---- Virtual operations, in slot order ------------------------------------------------
  virtual void ApplyPassword(const std::string& value);
  virtual void UpdateCompressionMethod();
  virtual void DoOverallProgress(double progress, TZAProcessOperation operation,
                                 TZAProgressPhase phase, bool& cancel);
  virtual void DoFileProgress(const std::u16string& fileName, double progress,
                              TZAProcessOperation operation, TZAProgressPhase phase, bool& cancel);
  virtual void DoCopyTempFileProgress(double progress, TZAProgressPhase phase, bool& cancel);
  virtual void DoConfirmOverwrite(const std::u16string& sourceFileName,
                                  std::u16string& destFileName, bool& confirm);
  virtual void DoConfirmProcessFile(const std::u16string& fileName, TZAProcessOperation operation,
                                    bool& confirm);
  virtual void DoPassword(const std::u16string& fileName, std::string& newPassword, bool& skipFile);
  virtual void DoProcessFileFailure(const std::u16string& fileName, TZAProcessOperation operation,
                                    int32_t nativeError, int32_t errorCode,
                                    const std::u16string& errorMessage, TZAAction& action);
  // DoProcessFileFailure for e, with its cause in FFailureCause and FFailureError meanwhile.
  void ReportItemFailure(const std::u16string& fileName, TZAProcessOperation operation,
                         const EZAException& e, TZAAction& action);
  virtual void DoRequestBlankVolume(int32_t volumeNumber, std::u16string& volumeFileName,
                                    bool& cancel);
  virtual void DoRequestFirstVolume(std::u16string& volumeFileName, bool& cancel);
  virtual void DoRequestLastVolume(std::u16string& volumeFileName, bool& cancel);
  virtual void DoRequestMiddleVolume(int32_t volumeNumber, std::u16string& volumeFileName,
                                     bool& cancel);
  virtual void DoDiskFull(int32_t volumeNumber, const std::u16string& volumeFileName, bool& cancel);
  virtual void DoStoreFile(std::u16string& fileName, uint32_t& fileAttr, std::string& comment,
                           const std::u16string& originalFileName);
  virtual void DoExtractFile(std::u16string& fileName, uint32_t& fileAttr,
                             const std::string& comment);
  // Raises OnSearchSkip; nothing happens without a handler.
  virtual void DoSearchSkip(const std::u16string& path, const std::u16string& reason);

  // Raises OnSourceChanged; nothing happens without a handler.
  virtual void DoSourceChanged(const std::u16string& fileName);
  // Raises OnMetadataLeftOut; nothing happens without a handler.
  virtual void DoMetadataLeftOut(const std::u16string& fileName, const std::u16string& why);
  // Raises OnDataDigest; nothing happens without a handler.
  virtual void DoDataDigest(const TDirItem& item, const TSha256Digest& digest);
  // Extraction: the disk-form name item index is placed as (its own, unless a subclass
  // writes it elsewhere: a file renamed since its data was stored), for the pass and its
  // previews alike.
  virtual std::u16string PlacedName(int32_t index, const std::u16string& diskName) const {
    (void)index;
    return diskName;
  }
  // Extraction: the Unix metadata item index gets, from its headers unless a subclass knows
  // later values (a mode changed since its data was stored).
  virtual void AdjustUnixMetadata(int32_t index, platform::TUnixMetadata& meta) const {
    (void)index;
    (void)meta;
  }

  // The file layer under the archive: opens the archive file and a commit's temporary file
  // (platform::TFileStream modes). Raises the platform's file-stream errors. Tests override
  // it to inject faults.
  virtual std::unique_ptr<platform::TStream> OpenArchiveFile(const std::u16string& path,
                                                             uint16_t mode);

  // ---- Opening (open_close.cpp) ---------------------------------------------------------
  // Releases stream and manager without committing.
  void ReleaseArchive() noexcept;
  // Finds the end records of the open archive stream and reads its directory, rebuilding it
  // from local headers only when RebuildDamaged allows. Raises EZAException 48 otherwise.
  void LoadDirectory();
  // Opens a memory archive holding bytes (a new one when empty). Raises what reading the
  // directory raises; the archive is closed then.
  void OpenMemoryCopy(std::vector<uint8_t> bytes);
  // Writes the memory archive to FileName through a temporary file beside it: a failed write
  // leaves the file as it was. Raises the platform's file-stream errors.
  void SaveMemoryArchive();

  // ---- Commit (commit.cpp, write_entry.cpp) --------------------------------------------
  void CommitChanges();
  bool WriteEntry(int32_t index, TZAAction& action);
  // How an entry's source file is opened: read access, Options.ShareMode granted to others.
  uint16_t OpenModeForSources() const;
  void CopyEntry(int32_t index, platform::TStream& temp, int64_t writePosition);
  // Writes pending item index, added by AddStoredEntry, at the archive's position.
  void CopyStoredEntry(int32_t index);
  // What a commit cuts off the archive, kept until the commit ends so that a rollback puts
  // back the exact old bytes.
  struct TCommitTail {
    int64_t WritePosition = 0;                // where the archive is cut and writing starts
    int64_t OldSize = 0;                      // the archive's size before the commit
    std::unique_ptr<platform::TStream> Temp;  // the entries from the first change on
    std::u16string TempPath;
    std::vector<uint8_t> Bytes;  // or, when only appending, the old directory and end records
    TCommitTail();
    ~TCommitTail();
    TCommitTail(const TCommitTail&) = delete;
    TCommitTail& operator=(const TCommitTail&) = delete;
  };
  // Puts the snapshot back into the catalogue and the saved bytes back into the archive.
  // Raises the stream's errors when the archive cannot be restored.
  void RollbackChanges(TCommitTail& tail);
  // Fills tail before the commit touches the archive: the entries from position first on
  // to a temporary file, or the old directory and end records to memory. Raises the stream
  // and file errors; then nothing has changed.
  void SaveCommitTail(int32_t first, TCommitTail& tail);
  int32_t FirstChangedIndex() const;
  // Workers that pack the sources of the entries from first on while the commit writes, when
  // Options.Threads allows more than one thread and there are several; nullptr otherwise.
  std::unique_ptr<parallel::TEntryPacker> StartPacking(int32_t first) const;
  std::u16string MakeTempFileName() const;
  // After a commit: deletes the sources of moved files and folders (failures go to
  // OnProcessFileFailure with codes 27 and 60).
  void RemoveMovedSources();

  // ---- Compression (compress_item.cpp, write_retry.cpp) --------------------------------
  // Writes the item's whole data at target's position; false when cancelled. Raises
  // EZAException 34, 41 and ECompressionError.
  bool CompressItem(platform::TStream& source, platform::TStream& target, TDirItem& item);
  // The same for data a worker packed ahead (no encryption): the same events, bytes and item
  // fields as CompressItem reading the file itself.
  bool WritePackedItem(parallel::TPackedEntry& packed, platform::TStream& target, TDirItem& item);
  bool ReportItemProgress(const TDirItem& item, int64_t done);
  // Writes all of count bytes or, after OnDiskFull declined, sets FCancelRequest and
  // returns false.
  bool WriteWithRetry(platform::TStream& stream, const void* buffer, int64_t count);
  // A write found the disk full: the disk-full event decides. True to try again; false (and
  // a cancel asked for) to give up.
  bool AskForRoom();
  // Writes all of count bytes or raises EZAException 46 ("Write to stream error").
  void CheckedWrite(platform::TStream& stream, const void* buffer, int64_t count);

  // ---- Adding (add.cpp) ------------------------------------------------------------------
  // Enters the disk file or folder path into the catalogue as a pending item, stored name
  // formed against baseDir (OnStoreFile, then the overwrite rules). The item, or nullptr when
  // an existing item is kept. Raises what the event handlers raise.
  TDirItem* EnterIntoCatalogue(const std::u16string& path, const std::u16string& baseDir);
  // Resets item to a new pending entry of the archive's method, password and name kind.
  void StartItem(TDirItem& item, TZAProcessOperation op, bool isFolder, int32_t fileTime);
  // The Unix fields of an item entered from disk: host and mode, a link's target as its data,
  // a sparse file deflated in stored mode, the metadata kept for the writer.
  void EnterUnixMetadata(TDirItem& item, platform::TEntryMetadata& meta);

  // ---- Reading items (extract_item.cpp) ------------------------------------------------
  // Expands item index into target; true when it passed its checks, else FItemProblem says
  // what was wrong. Raises EZAException 16 (bad index), 55, and 8 naming the item when
  // nothing of it can be read (a local or encryption header cut short or missing). Items
  // read ahead on workers are replayed here: events, prompts and writes stay on this thread.
  bool ExpandItemAt(int32_t index, platform::TStream& target);
  bool ExpandItem(platform::TStream& archive, platform::TStream& target, TDirItem& item);
  // Replays item index as a worker read it; nothing when it must be read here instead.
  // staged: target is the file the worker wrote the item into (TakeStagedFile).
  std::optional<bool> ReplayItem(int32_t index, platform::TStream& target, bool staged);
  // The temporary file a worker already wrote item index into, when it was to go to dest;
  // ExpandItemAt then replays the item's events into it. Nothing: write the item as usual.
  std::shared_ptr<platform::TReplacementFile> TakeStagedFile(int32_t index,
                                                             const std::u16string& dest);
  // OnFileProgress and, unless that cancelled, OnOverallProgress for the current item.
  void RaiseDataProgress(const TDirItem& item);
  // Starts reading the items of keys (ascending) ahead on workers when Options.Threads and
  // the archive allow it; discardData: the items are only checked (a test). Otherwise each
  // worker writes its item into a temporary file where the item would be extracted to.
  void StartReadAhead(std::vector<int32_t> keys, bool discardData);
  // Workers read with the password the read-ahead began with: after a request changed it,
  // the items from index on are read ahead again with the new one (encrypted items only).
  void RenewReadAheadFor(int32_t index);
  void StopReadAhead() noexcept;
  class TEventSink;                          // the sink that raises events and writes
  class TReadAheadScope {                    // StartReadAhead .. StopReadAhead
   public:
    TReadAheadScope(TZABaseArchiver& owner, std::vector<int32_t> keys, bool discardData)
        : owner_(owner) {
      owner_.StartReadAhead(std::move(keys), discardData);
    }
    ~TReadAheadScope() { owner_.StopReadAhead(); }
    TReadAheadScope(const TReadAheadScope&) = delete;
    TReadAheadScope& operator=(const TReadAheadScope&) = delete;

   private:
    TZABaseArchiver& owner_;
  };
  std::u16string FItemProblem;               // why the last item read failed its checks
  TItemBuffers FItemBuffers;                 // kept from item to item; released on close
  std::shared_ptr<parallel::TReadAhead> FReadAhead;  // while a pass reads ahead
  std::vector<int32_t> FReadAheadKeys;       // the items it was started for
  std::string FReadAheadPassword;            // the password its workers try
  bool FReadAheadDiscards = false;           // its workers pass no data on
  TStagedDests FReadAheadStaged;             // where its workers write the items, if they do
  int32_t FStagedClaim = -1;                 // claimed by TakeStagedFile, not yet replayed

  // ---- Extraction (extract.cpp) --------------------------------------------------------
  bool ContinueSearch(TZAArchiveItem& item);
  bool ItemMatchesSearch(int32_t index, const TZAArchiveItem& item);
  static bool AttributesMatch(uint32_t itemAttributes, uint32_t filter);
  void ExtractOneFile(int32_t index, const std::u16string& name, const std::u16string& destBase);
  // Writes item index to dest through a replacement file; dest changes only when the item
  // passed its checks. Raises EZAException 19, and 8 for a failed item.
  void WriteItemFile(int32_t index, const std::u16string& dest, uint32_t attr);
  // ---- Batched replacements (replace_batch.cpp) ------------------------------------------
  // A replacement that passed its checks and waits, still open, to be moved over dest.
  struct TPendingReplacement {
    std::shared_ptr<platform::TReplacementFile> File;
    std::u16string Dest;
    std::u16string Name;  // the item's name for its events
    int32_t Index = -1;
  };
  // True when the batch is big enough to be flushed now.
  bool ReplacementBatchFull() const;
  // Flushes the waiting replacements together, moves each into place and raises its end (or
  // its failure, with the cause); an Abort answered to a failure comes back in action.
  void FlushReplacements(TZAProcessOperation operation, TZAAction& action);
  std::vector<TPendingReplacement> FPendingReplacements;
  // ReplacedHold's calls, doing nothing without one (0: go on).
  int HoldBeforePlacing(const std::u16string& dest);
  int HoldAfterPlacing(const std::u16string& dest, bool placed);
  // ---- Unix metadata of extracted items (extract_unix.cpp) --------------------------------
  // What the entry says of its Unix metadata (nothing for today's DOS-only entries).
  platform::TUnixMetadata UnixMetadataOf(int32_t index) const;
  // Reads the targets of the archive's symbolic links before the pass starts.
  void StartUnixPass();
  // The final pass: the links, then every folder's metadata, deepest first.
  void FinishLinks(TZAProcessOperation operation, TZAAction& action);
  void FinishFolders() noexcept;
  // Raises EZAException 19 when a folder of path below root is a link the restore must not
  // write through: any link when !inPlace, else one the backup does not hold there. True
  // when no folder of path is a link on disk. known: the folders of path were just found
  // free of links; only the archive's own links are checked.
  bool CheckNoLinkBelow(const std::u16string& root, const std::u16string& path, bool inPlace,
                        const std::u16string& dest, bool known = false);
  // Creates folder and the missing folders above it, each 0700 until the pass ends.
  bool MakeFolders(const std::u16string& folder);
  platform::TFsAbilities AbilitiesFor(const std::u16string& folder);
  platform::TApplyRules RulesFor(const platform::TFsAbilities& can) const;
  void NoteApplied(const platform::TApplyOutcome& outcome, const platform::TUnixMetadata& meta,
                   const std::u16string& dest);
  // Gives the finished temporary file of item index its owner, mode, attributes and times.
  void GiveFileFacts(int32_t index, platform::TReplacementFile& file, const std::u16string& dest,
                     uint32_t attr, bool replacing);
  // Makes dest another name of the file its link group's first name became; false when it
  // is to be written as a copy.
  bool LinkToFirst(int32_t index, const std::u16string& dest);
  void NoteLinkGroup(int32_t index, const std::u16string& dest);
  // Handles a symbolic link, folder or special entry; true when nothing more is to be done.
  // fileName (below base) under a name the host can hold, each change noted in the report.
  std::u16string HoldableDestination(const std::u16string& name, const std::u16string& base,
                                     const std::u16string& fileName, bool folder);
  bool PlaceUnixEntry(int32_t index, const std::u16string& name, const std::u16string& root,
                      const std::u16string& dest, bool inPlace);
  std::unique_ptr<TUnixPass> FUnixPass;  // while an extraction pass runs
  TUnixRestoreReport FUnixReport;
  int64_t FPendingBytes = 0;
  bool FDeferredEnd = false;   // the item just written waits in FPendingReplacements
  bool FDeferring = false;     // ProcessMarkedItems runs with BatchReplacementFlushes
  // How this archive's full paths are placed, from Options and every stored name.
  TFullPathRoot FullPathRoot() const;

  // The live catalogue of the open archive (REQUIRES: open).
  TZADirArray& Entries() const;

  friend class TZADirManager;

  // ---- Internal state --------------------------------------------------------------------
  TZACompressionLevel FCompressionLevel = TZACompressionLevel::clFastest;
  uint8_t FCompressionMode = 1;
  std::string FPassword;
  TZASpanningMode FSpanningMode = TZASpanningMode::smNone;
  bool FInMemory = false;

  std::u16string FWorkDir;
  TFullPathRoot FFullPathRoot;  // for the current extraction pass
  int32_t FUpdateDepth = 0;
  bool FIsOpen = false;
  std::u16string FVolumeFileName;
  uint16_t FFileMode = 0;
  bool FCancelRequest = false;
  bool FSkipFile = false;
  bool FTransactionDone = false;
  bool FRebuildDamaged = true;
  uint16_t FCompressionMethod = 0xFFFF;
  std::unique_ptr<platform::TStream> FArchiveStream;
  std::unique_ptr<TZADirManager> FDirManager;
  int32_t FProcessedCount = 0;
  int32_t FMarkedCount = 0;
  int64_t FTotalBytes = 0;
  int64_t FBytesDone = 0;
  int64_t FItemSize = 0;
  int64_t FItemDone = 0;
  bool FItemChanged = false;  // CompressItem: the source grew or shrank while it was read
  // While OnProcessFileFailure is raised: what failed and why, in words, when a system call
  // failed (EZAException::Cause), and its errno; empty and 0 otherwise.
  std::u16string FFailureCause;
  int32_t FFailureError = 0;
  // While OnProcessFileFailure is raised for an item whose data failed its checks and was
  // kept (ExtractCorruptedFiles): the name it was kept under; empty otherwise.
  std::u16string FKeptDamaged;
  // Packs the next entries' sources on workers while a commit runs with more than one thread
  // (the commit owns it); nullptr otherwise.
  parallel::TEntryPacker* FPacker = nullptr;
  // While a commit writes its entries: starts the device writes of what the archive holds so
  // far, called after each chunk of a large entry's data so the disk works on it meanwhile.
  std::function<void()> FWriteBack;
  platform::TOwnerNames FOwnerNames;  // names of the owners met while adding
  int32_t FVolumeNumber = -1;  // single-file archives: 0 once created or opened
};

// The standard ZIP archiver: method 8 for modes 1-9 and 0 for mode 0; Zip64Mode zmDisabled
// by default; setting a password while none was set resets EncryptionMethod to
// caPkzipClassic.
class TZipArchiver : public TZABaseArchiver {
 public:
  TZipArchiver();
  // Closes the archive itself so that a transaction committed on release uses this class's
  // method choice (a base destructor no longer reaches the overrides).
  ~TZipArchiver() override;

 protected:
  void ApplyPassword(const std::string& value) override;
  void UpdateCompressionMethod() override;
};

}  // namespace engine
