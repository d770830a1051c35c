// Extraction: selecting items by mask and attributes, and one extraction pass that writes
// the marked items to disk with their folders, times and attributes, settling clashes with
// existing files and reporting progress and failures through the component's events.
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/catalogue/dir_array.h"
#include "engine/component/base_archiver.h"
#include "engine/directory/dir_manager.h"
#include "engine/errors/za_exception.h"
#include "engine/paths/dos_time.h"
#include "engine/paths/drives.h"
#include "engine/paths/path_primitives.h"
#include "engine/paths/stored_names.h"
#include "engine/paths/wildcard.h"
#include "engine/reader/dest_guard.h"
#include "engine/reader/item_failure.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/host_paths.h"
#include "platform/process_lock.h"
#include "platform/streams.h"
#include "platform/temp_files.h"
#include "platform/text.h"
#include "platform/unix_metadata_apply.h"

namespace engine {

namespace {

// The text as the 8-bit (ANSI) code page renders it: characters it lacks become its default.
std::u16string ThroughAnsi(const std::u16string& text) {
  return HeaderBytesToName(NameToHeaderBytes(text, false), false);
}

constexpr int kMaxCorruptedNames = 100;

// The name the salvaged data of a failed item is kept under: "<dest>.corrupted", then
// "<dest>.corrupted-2" and so on when that is taken.
std::u16string CorruptedName(const std::u16string& dest, int n) {
  std::u16string out = dest + u".corrupted";
  if (n > 1) {
    for (const char c : "-" + std::to_string(n)) out.push_back(static_cast<char16_t>(c));
  }
  return out;
}

// A stored name without one trailing separator.
std::u16string WithoutTrailingSlash(std::u16string name) {
  if (!name.empty() && (name.back() == u'/' || name.back() == u'\\')) name.pop_back();
  return name;
}

}  // namespace

void TZABaseArchiver::ExtractMatching(const std::u16string& fileMask, int32_t searchAttr,
                                      const std::u16string& skipMask) {
  if (!FIsOpen) throw EZAException(13, this);
  if (FUpdateDepth > 0) throw EZAException(26, this);
  MarkMatchingItems(fileMask, searchAttr, skipMask);
  ProcessMarkedItems(TZAProcessOperation::poExtract);
}

void TZABaseArchiver::MarkMatchingItems(const std::u16string& fileMask, int32_t searchAttr,
                                        const std::u16string& skipMask) {
  if (!FDirManager) return;
  Entries().ClearMarks();
  TZAArchiveItem item;
  for (bool found = FindFirstItem(fileMask, item, searchAttr, skipMask); found;
       found = FindNextItem(item)) {
    Entries().ItemRef(item.Search.SearchIndex).Marked = true;
  }
}

bool TZABaseArchiver::FindFirstItem(const std::u16string& fileMask, TZAArchiveItem& item,
                                    int32_t searchAttr, const std::u16string& skipMask) {
  std::u16string mask = fileMask;
  const std::u16string drive = DrivePart(ThroughAnsi(mask));
  if (!drive.empty() && Options.StorePath != TZAStorePathMode::spFullPathWithDrive) {
    mask.erase(0, std::min(drive.size(), mask.size()));
  }
  for (char16_t& c : mask) {
    if (c == u'\\') c = u'/';
  }
  item.Search.SearchMask = mask;
  item.Search.ExcludeMask = skipMask;
  item.Search.AttrFilter = static_cast<uint32_t>(searchAttr);
  item.Search.SearchIndex = 0;
  return ContinueSearch(item);
}

bool TZABaseArchiver::FindNextItem(TZAArchiveItem& item) {
  item.Search.SearchIndex += 1;
  return ContinueSearch(item);
}

bool TZABaseArchiver::ContinueSearch(TZAArchiveItem& item) {
  if (!FDirManager) return false;
  const TZADirArray& entries = Entries();
  const std::u16string maskDir =
      platform::LowerString(DirPart(DiskNameOf(ThroughAnsi(item.Search.SearchMask))));
  for (int32_t i = item.Search.SearchIndex; i < entries.CountItems(); ++i) {
    const TDirItem& entry = entries.ItemRef(i);
    if (!Options.Recurse) {
      const std::u16string itemDir =
          platform::LowerString(DirPart(DiskNameOf(WithoutTrailingSlash(entry.StoredName))));
      if (itemDir != maskDir) continue;
    }
    if (!ItemMatchesSearch(i, item) ||
        !AttributesMatch(entry.Header.ExternalAttr, item.Search.AttrFilter)) {
      continue;
    }
    item.Search.SearchIndex = i;
    const std::u16string diskName = DiskNameOf(WithoutTrailingSlash(entry.StoredName));
    item.ItemName = FileNamePart(diskName);
    item.ItemDir = DirPart(diskName);
    item.CompressedSize = entry.PackedSize();
    item.UncompressedSize = entry.UnpackedSize();
    item.CompressionRate = item.UncompressedSize == 0
                               ? 0.0
                               : 100.0 - static_cast<double>(item.CompressedSize) * 100.0 /
                                             static_cast<double>(item.UncompressedSize);
    item.Encrypted = (entry.Header.Flags & kFlagEncrypted) != 0;
    item.DosTime = entry.Header.Time;
    item.DosDate = entry.Header.Date;
    item.ExternalAttr = entry.Header.ExternalAttr;
    item.Crc32 = entry.Header.Crc32;
    item.Comment = entry.EntryComment;
    return true;
  }
  return false;
}

bool TZABaseArchiver::ItemMatchesSearch(int32_t index, const TZAArchiveItem& item) {
  const std::u16string name = WithoutTrailingSlash(Entries().ItemRef(index).StoredName);
  const bool included = MatchNameMask(name, item.Search.SearchMask) ||
                        MatchNameMask(FileNamePart(DiskNameOf(name)), item.Search.SearchMask);
  return included && !MatchNameMask(name, item.Search.ExcludeMask);
}

bool TZABaseArchiver::AttributesMatch(uint32_t itemAttributes, uint32_t filter) {
  // Hidden, system, volume label and directory items need their bit in the filter.
  return (itemAttributes & 0x1E & ~filter) == 0;
}

void TZABaseArchiver::ProcessMarkedItems(TZAProcessOperation operation) {
  std::lock_guard<std::recursive_mutex> lock(platform::EngineLock());
  if (!FDirManager) return;
  TZADirArray& entries = Entries();
  FProcessedCount = 0;
  FCancelRequest = false;
  FMarkedCount = 0;
  for (int32_t i = 0; i < entries.CountItems(); ++i) {
    if (entries.ItemRef(i).Marked) ++FMarkedCount;
  }
  FFullPathRoot = FullPathRoot();

  DoOverallProgress(0.0, operation, TZAProgressPhase::ppStart, FCancelRequest);
  if (FCancelRequest) return;

  // Links' targets are read first; every folder gets its metadata last, whatever ends the
  // pass (a folder made private stays so only until then).
  StartUnixPass();
  struct TFinishUnix {
    TZABaseArchiver& owner;
    ~TFinishUnix() {
      owner.FinishFolders();
      owner.FUnixPass.reset();
    }
  } finishUnix{*this};
  // The marked files are read ahead on workers, each written into a temporary file where
  // it would go; the pass below still takes every item in order on this thread, with its
  // events, prompts and overwrite rules, and moves the file into place (or reads the item
  // itself when it goes elsewhere).
  std::vector<int32_t> files;
  for (int32_t i = 0; i < entries.CountItems(); ++i) {
    if (FUnixPass->LinkTargets.contains(i) || FUnixPass->LinkProblems.contains(i))
      continue;  // a link: made at the end, from its target read above
    if (entries.ItemRef(i).Marked && !entries.ItemRef(i).IsDirectory()) files.push_back(i);
  }
  TReadAheadScope readAhead(*this, std::move(files), false);

  // Replacements still waiting when the pass ends by an exception are dropped: their files
  // stay as they were, and their end was never reported.
  FPendingReplacements.clear();
  FPendingBytes = 0;
  FDeferredEnd = false;
  FDeferring = BatchReplacementFlushes && operation == TZAProcessOperation::poExtract;
  struct TDropPending {
    TZABaseArchiver& owner;
    ~TDropPending() {
      owner.FPendingReplacements.clear();
      owner.FPendingBytes = 0;
      owner.FDeferring = false;
    }
  } dropPending{*this};

  for (int32_t i = 0; i < entries.CountItems(); ++i) {
    if (!entries.ItemRef(i).Marked) continue;
    entries.ItemRef(i).PendingOp = operation;
    TZAAction action = TZAAction::fxaIgnore;
    bool passEnds = false;
    do {
      action = TZAAction::fxaIgnore;
      const std::u16string name = DiskNameOf(entries.ItemRef(i).StoredName);
      try {
        bool confirm = true;
        DoConfirmProcessFile(name, operation, confirm);
        if (!confirm) break;  // skipped, not counted
        if (FWorkDir.empty()) FWorkDir = CurrentDir();
        const std::u16string destBase = DirOrFallback(BaseDir, FWorkDir);
        DoFileProgress(name, 0.0, operation, TZAProgressPhase::ppStart, FCancelRequest);
        if (FCancelRequest) {
          passEnds = true;
          break;
        }
        ExtractOneFile(i, name, destBase);
        // A link: its end is raised once the final pass made it.
        if (std::exchange(FUnixPass->Deferred, false)) break;
        if (std::exchange(FDeferredEnd, false)) {
          // Its end is raised once its batch is in place.
          FPendingReplacements.back().Name = name;
          if (ReplacementBatchFull()) FlushReplacements(operation, action);
          if (FCancelRequest || action == TZAAction::fxaAbort) passEnds = true;
          break;
        }
        // An unassigned progress event answers Cancel False: keep a cancel already made.
        const bool cancelled = FCancelRequest;
        DoFileProgress(name, 100.0, operation, TZAProgressPhase::ppEnd, FCancelRequest);
        FCancelRequest = FCancelRequest || cancelled;
        if (FCancelRequest) {
          passEnds = true;
          break;
        }
        ++FProcessedCount;
      } catch (const EZAException& e) {
        ReportItemFailure(name, operation, e, action);
      } catch (const platform::Exception& e) {
        // A system call that failed for this item alone (a look-up, a size) fails the item,
        // with its cause, and the pass goes on.
        if (e.SystemError() == 0) throw;
        ReportItemFailure(name, operation, EZAException(19, this, {name}).CausedBy(e.SystemError()),
                          action);
      }
    } while (action == TZAAction::fxaRetry);
    if (passEnds || action == TZAAction::fxaAbort || FCancelRequest) break;
  }
  // What waits passed its checks: it goes into place, whatever ended the pass.
  TZAAction flushed = TZAAction::fxaIgnore;
  FlushReplacements(operation, flushed);
  // Links last, after every file and folder: no file of this archive goes through one.
  FinishLinks(operation, flushed);

  const bool cancelled = FCancelRequest;
  DoOverallProgress(100.0, operation, TZAProgressPhase::ppEnd, FCancelRequest);
  FCancelRequest = FCancelRequest || cancelled;
}

void TZABaseArchiver::ExtractOneFile(int32_t index, const std::u16string& name,
                                     const std::u16string& destBase) {
  const TDirItem& item = Entries().ItemRef(index);
  uint32_t attr = item.Header.ExternalAttr;
  std::u16string fileName = PlacedName(index, name);
  DoExtractFile(fileName, attr, item.EntryComment.str());

  // Archives are untrusted: a name is refused when it would land outside the destination;
  // only a full drive path (what a backup stores) or a network path ignores it.
  const std::optional<TItemPlacement> placed = PlaceItemName(fileName, FFullPathRoot);
  if (!placed) throw EZAException(19, this, {destBase + fileName});
  // Without folders every item lands directly in the destination, a full path's too (never
  // in whatever the process's current folder happens to be).
  const std::u16string base = placed->Absolute && Options.CreateDirs ? std::u16string() : destBase;
  fileName = Options.CreateDirs ? placed->Name : FileNamePart(placed->Name);

  const bool folder = item.IsDirectory();
  // A folder entry without its trailing slash names the folder itself.
  if (folder && !fileName.empty() && fileName.back() != u'\\') fileName.push_back(u'\\');
  fileName = HoldableDestination(name, base, fileName, folder);
  if (platform::HostPathTooLong(base + fileName)) throw EZAException(61, this, {base + fileName});

  // Nothing is written through a link the restore did not make: below a destination folder
  // no link is followed; in place only one the backup holds there too.
  const bool inPlace = base.empty();
  const std::u16string root = inPlace ? DrivePart(fileName) + u"\\" : destBase;
  // The previous file's folder was checked for links and made: a file of the same folder (an
  // archive keeps them together) needs neither again while its path still leads to that very
  // folder (one look instead of one per folder on the way).
  const std::u16string into = base + DirPart(fileName);
  const bool known = !folder && !into.empty() && FUnixPass->CheckedFolder == into &&
                     FUnixPass->CheckedRoot == root &&
                     platform::FolderIdentity(into) == FUnixPass->CheckedIdentity;
  const bool noLinks = CheckNoLinkBelow(root, base + fileName, inPlace, base + fileName, known);
  const bool link = !folder && PlaceUnixEntry(index, name, root, base + fileName, inPlace);

  if (Options.CreateDirs && !known) {
    bool made = false;
    errno = 0;
    try {
      made = MakeFolders(base + DirPart(fileName));
    } catch (...) {
      made = false;
    }
    if (!made) {
      const int error = errno;
      const std::u16string folder = base + ThroughAnsi(DirPart(fileName));
      const EZAException failure(20, this, {folder});
      if (error == 0) throw failure;
      throw failure.CausedBy(error, u"the folder \"" + folder + u"\" cannot be created");
    }
  }
  if (!folder && !known) {
    FUnixPass->CheckedIdentity = noLinks ? platform::FolderIdentity(into) : std::nullopt;
    FUnixPass->CheckedFolder = FUnixPass->CheckedIdentity ? into : std::u16string();
    FUnixPass->CheckedRoot = root;
  }
  if (link) return;  // made in the final pass
  if (folder) {
    std::u16string made = base + fileName;
    while (made.size() > 3 && made.back() == u'\\') made.pop_back();
    FUnixPass->FolderEntries[made] = index;
    return;
  }

  const std::u16string dest = base + fileName;
  if (platform::FileExists(dest)) {
    const int32_t existing = platform::GetFileAttr(dest);
    if (!Options.ReplaceReadOnly && existing >= 0 && (existing & platform::kAttrReadOnly) != 0) {
      return;
    }
    const int32_t itemTime =
        static_cast<int32_t>((uint32_t{item.Header.Date} << 16) | item.Header.Time);
    std::u16string confirmed = dest;
    switch (Options.OverwriteMode) {
      case TZAOverwriteMode::omPrompt: {
        bool confirm = false;
        DoConfirmOverwrite(fileName, confirmed, confirm);
        if (!confirm) return;
        break;
      }
      case TZAOverwriteMode::omAlways:
        break;
      case TZAOverwriteMode::omNever:
        return;
      case TZAOverwriteMode::omIfNewer:
        if (GetFileDosTime(dest) >= itemTime) return;
        break;
      case TZAOverwriteMode::omIfOlder:
        if (GetFileDosTime(dest) <= itemTime) return;
        break;
    }
    WriteItemFile(index, confirmed, attr);
    return;
  }
  WriteItemFile(index, dest, attr);
}

void TZABaseArchiver::WriteItemFile(int32_t index, const std::u16string& dest, uint32_t attr) {
  // The item goes to a temporary file beside dest; dest itself changes only once the item
  // passed its checks, so a failure, a skip, a cancel or a crash leaves an existing file
  // exactly as it was.
  // Every step that fails fails this item, with the cause, and the temporary file goes.
  const auto failed = [&](int systemError, std::u16string_view what) {
    const EZAException failure(19, this, {dest});
    return systemError != 0 ? failure.CausedBy(systemError, what) : failure;
  };
  // A second name of a file already restored becomes a link to it.
  if (LinkToFirst(index, dest)) return;
  std::shared_ptr<platform::TReplacementFile> file = TakeStagedFile(index, dest);
  try {
    if (!file) file = std::make_shared<platform::TReplacementFile>(dest);
  } catch (const platform::Exception& e) {
    throw failed(e.SystemError(), u"the file cannot be created");
  }

  const TDirItem& item = Entries().ItemRef(index);
  bool passed = false;
  // Runs of zeros become holes, as cp --sparse=auto makes them; the end is settled before
  // the times are set.
  file->Stream().SetSparse(true);
  try {
    passed = ExpandItemAt(index, file->Stream());
    file->Stream().EndSparse();
  } catch (const platform::EWriteError& e) {
    throw failed(e.SystemError(), u"the file cannot be written");
  }
  if (FSkipFile || FCancelRequest) return;  // the temporary file goes with `file`
  if (!passed && !ExtractCorruptedFiles) {
    throw ItemFailure(this, item.StoredName, FItemProblem);
  }
  const bool salvaged = file->Stream().Size() > 0;

  // What takes the place of an existing file reaches the device before the move, so that
  // not even a power cut can leave less than one whole version; a new file needs no flush
  // (one per file would make restoring many small files many times slower).
  const bool replacing = platform::FileExists(dest);
  // Owner, mode, attributes and times go on the open file (a damaged copy kept aside gets
  // what the file would have: the metadata is not what failed).
  GiveFileFacts(index, *file, dest, attr, replacing);
  // The attributes the host keeps apart from the mode (hidden, system, archive and read-only
  // on Windows) last: nothing after them changes them.
  if (Options.SetAttributes && !platform::SetHostAttributes(file->Stream(), attr))
    throw failed(errno, u"its attributes cannot be set");
  // Batched, the file stays open to be flushed with the others of its batch before the move;
  // never a name others of its link group are to be linked to.
  const bool deferred =
      passed && replacing && FDeferring && !UnixMetadataOf(index).LinkGroup.has_value();
  try {
    if (!deferred) file->Close(replacing || (Options.FlushBuffers && IsRemovablePath(dest)));
  } catch (const platform::EWriteError& e) {
    throw failed(e.SystemError(), u"the file cannot be written");
  }

  if (deferred) {
    FPendingBytes += file->Stream().Size();
    FPendingReplacements.push_back({file, dest, {}, index});
    FDeferredEnd = true;
    return;
  }

  if (passed) {
    // What is at dest is set aside first, when the caller keeps replaced files.
    if (const int held = HoldBeforePlacing(dest); held != 0)
      throw failed(held, u"the file in its place could not be set aside");
    const bool moved = file->Commit(dest, true);
    const int error = errno;
    if (const int back = HoldAfterPlacing(dest, moved); back != 0)
      throw failed(back, u"the file in its place was set aside and could not be put back");
    if (!moved) throw failed(error, u"the file could not be moved into place");
    NoteLinkGroup(index, dest);
    return;
  }
  // Data that failed its checks never takes the item's own name: what could be read is kept
  // beside it, under a name that says so, and the item is still reported as failed.
  std::u16string kept;
  for (int n = 1; salvaged && kept.empty() && n <= kMaxCorruptedNames; ++n) {
    const std::u16string candidate = CorruptedName(dest, n);
    if (file->Commit(candidate, false)) {
      kept = candidate;
      HoldAfterPlacing(kept, true);  // a name the restore made
    }
  }
  std::u16string problem = FItemProblem;
  if (!kept.empty()) problem += u"; what could be read was kept as \"" + kept + u"\"";
  FKeptDamaged = kept;
  throw ItemFailure(this, item.StoredName, problem);
}

}  // namespace engine
