// Extraction: selecting items by mask and attributes, and one extraction pass that writes
// the marked items to disk with their folders, times and attributes, settling clashes with
// existing files and reporting progress and failures through the component's events.
#include <memory>
#include <mutex>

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
#include "platform/file_system.h"
#include "platform/process_lock.h"
#include "platform/streams.h"
#include "platform/text.h"

namespace engine {

namespace {

// The text as the 8-bit (ANSI) code page renders it: characters it lacks become its default.
std::u16string ThroughAnsi(const std::u16string& text) {
  return HeaderBytesToName(NameToHeaderBytes(text, false), false);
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

  DoOverallProgress(0.0, operation, TZAProgressPhase::ppStart, FCancelRequest);
  if (FCancelRequest) return;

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
        DoProcessFileFailure(name, operation, e.NativeError, e.ErrorCode, e.Message(), action);
      }
    } while (action == TZAAction::fxaRetry);
    if (passEnds || action == TZAAction::fxaAbort || FCancelRequest) break;
  }

  const bool cancelled = FCancelRequest;
  DoOverallProgress(100.0, operation, TZAProgressPhase::ppEnd, FCancelRequest);
  FCancelRequest = FCancelRequest || cancelled;
}

void TZABaseArchiver::ExtractOneFile(int32_t index, const std::u16string& name,
                                     const std::u16string& destBase) {
  const TDirItem& item = Entries().ItemRef(index);
  uint32_t attr = item.Header.ExternalAttr;
  std::u16string fileName = name;
  DoExtractFile(fileName, attr, item.EntryComment);

  // A colon or a doubled backslash makes the name absolute (DiskNameOf's rule).
  std::u16string base = destBase;
  const bool absolute =
      fileName.find(u':') != std::u16string::npos || fileName.find(u"\\\\") != std::u16string::npos;
  if (absolute) base.clear();
  if (!Options.CreateDirs) fileName = FileNamePart(fileName);
  // An untrusted relative name must not reach outside the destination folder.
  if (!absolute && NameLeavesBase(fileName)) throw EZAException(19, this, {base + fileName});

  if (Options.CreateDirs) {
    bool made = false;
    try {
      made = ForceDirs(base + DirPart(fileName));
    } catch (...) {
      made = false;
    }
    if (!made) throw EZAException(20, this, {base + ThroughAnsi(DirPart(fileName))});
  }
  if (item.IsDirectory()) return;

  std::u16string dest = base + fileName;
  if (platform::FileExists(dest)) {
    const int32_t existing = platform::GetFileAttr(dest);
    if (!Options.ReplaceReadOnly && existing >= 0 && (existing & platform::kAttrReadOnly) != 0) {
      return;
    }
    const int32_t itemTime =
        static_cast<int32_t>((uint32_t{item.Header.Date} << 16) | item.Header.Time);
    switch (Options.OverwriteMode) {
      case TZAOverwriteMode::omPrompt: {
        bool confirm = false;
        DoConfirmOverwrite(fileName, dest, confirm);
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
  }

  std::unique_ptr<platform::TFileStream> file;
  try {
    if (platform::FileExists(dest)) {
      platform::SetFileAttr(dest, 0);
      platform::DeleteFileAt(dest);
    }
    file = std::make_unique<platform::TFileStream>(dest, platform::fmCreate);
  } catch (...) {
    file.reset();
  }
  if (!file) throw EZAException(19, this, {dest});

  const int32_t itemTime =
      static_cast<int32_t>((uint32_t{item.Header.Date} << 16) | item.Header.Time);
  bool failed = false;
  auto finish = [&] {
    SetFileDosTime(*file, itemTime);
    if (Options.FlushBuffers && IsRemovablePath(dest)) file->Flush();
    file.reset();
    if (FSkipFile || FCancelRequest || failed) {
      platform::DeleteFileAt(dest);
    } else if (Options.SetAttributes) {
      platform::SetFileAttr(dest, attr);
    }
  };
  try {
    ExtractItemToStream(index, *file);
  } catch (...) {
    failed = true;
    finish();
    throw;
  }
  finish();
}

}  // namespace engine
