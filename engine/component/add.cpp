// AddMatching: one update transaction that searches the disk below BaseDir and enters every
// file and folder taken into the catalogue as a pending item; its EndUpdate commits them.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/catalogue/dir_array.h"
#include "engine/catalogue/dir_item.h"
#include "engine/component/add_search.h"
#include "engine/component/base_archiver.h"
#include "engine/directory/dir_manager.h"
#include "engine/errors/za_exception.h"
#include "engine/paths/dos_time.h"
#include "engine/paths/resolve.h"
#include "engine/paths/stored_names.h"
#include "engine/paths/wildcard.h"
#include "engine/records/unix_fields.h"
#include "platform/entry_metadata.h"
#include "platform/error_text.h"
#include "platform/file_system.h"
#include "platform/file_times.h"
#include "platform/process_lock.h"
#include "platform/streams.h"

namespace engine {

namespace {

constexpr uint64_t kNeedsZip64 = 0xFFFFFFFF;
constexpr uint32_t kArchiveAttr = 0x20;  // a plain file
// A link is a file to every reader, never a folder.
constexpr uint32_t kLinkAttr = kArchiveAttr;

std::u16string Replaced(std::u16string s, char16_t from, char16_t to) {
  for (auto& c : s)
    if (c == from) c = to;
  return s;
}

// Restores the saved working folder however the search ends.
class TWorkDirGuard {
 public:
  explicit TWorkDirGuard(std::u16string& workDir) : work_dir_(workDir), saved_(workDir) {}
  ~TWorkDirGuard() { work_dir_ = saved_; }
  TWorkDirGuard(const TWorkDirGuard&) = delete;
  TWorkDirGuard& operator=(const TWorkDirGuard&) = delete;

 private:
  std::u16string& work_dir_;
  std::u16string saved_;
};

// Whether an existing item is replaced under the overwrite modes that need no question.
bool ReplaceByTime(TZAOverwriteMode mode, const TDirItem& item, int32_t fileTime) {
  const auto itemTime =
      static_cast<int32_t>((static_cast<uint32_t>(item.Header.Date) << 16) | item.Header.Time);
  if (mode == TZAOverwriteMode::omIfNewer) return itemTime < fileTime;
  if (mode == TZAOverwriteMode::omIfOlder) return itemTime > fileTime;
  return false;
}

}  // namespace

void TZABaseArchiver::AddStoredEntry(TZABaseArchiver& source, int32_t index) {
  if (FUpdateDepth <= 0) throw EZAException(22, this);
  if (!source.FDirManager || index < 0 || index >= source.Entries().CountItems())
    throw EZAException(16, this);
  platform::TStream* stream =
      source.FArchiveStream ? source.FArchiveStream.get() : source.FDirManager->FArcStream;
  TDirItem item = source.Entries().ItemRef(index);
  item.Pending = true;
  item.PendingOp = TZAProcessOperation::poAdd;
  item.StoredEntryPos = static_cast<int64_t>(item.LocalHeaderPos());
  // Borrowed: the caller keeps the source open until the commit.
  item.SourceStream = std::shared_ptr<platform::TStream>(stream, [](platform::TStream*) {});
  item.OwnsSource = false;
  item.SourcePath.clear();
  TZADirArray& entries = Entries();
  const int32_t at = entries.CountItems();
  entries.SetCount(at + 1);
  entries.StoreItem(at, std::move(item));
}

void TZABaseArchiver::AddMatching(const std::u16string& fileMask, int32_t searchAttr,
                                  const std::u16string& skipMask) {
  if (!FIsOpen) throw EZAException(13, this);
  if (FUpdateDepth == 0 && Entries().CountItems() > 0 && FSpanningMode != TZASpanningMode::smNone)
    throw EZAException(52, this);

  std::vector<std::u16string> exclusions;
  if (!skipMask.empty()) exclusions.push_back(skipMask);
  exclusions.push_back(ResolvePath(u"", FileName, FWorkDir));
  if (!FVolumeFileName.empty() && FVolumeFileName != FileName)
    exclusions.push_back(ResolvePath(u"", FVolumeFileName, FWorkDir));

  BeginUpdate();
  try {
    {
      std::lock_guard<std::recursive_mutex> lock(platform::EngineLock());
      TWorkDirGuard guard(FWorkDir);
      FWorkDir = ResolvePath(BaseDir, u"", FWorkDir);
      const std::u16string baseDir = FWorkDir;

      auto take = [&](const std::u16string& fullPath, const platform::TSearchRec& rec,
                      bool isFolder) {
        bool confirm = true;
        FSearchFacts = rec.Facts ? &*rec.Facts : nullptr;
        try {
          DoConfirmProcessFile(fullPath, TZAProcessOperation::poAdd, confirm);
        } catch (...) {
          FSearchFacts = nullptr;
          throw;
        }
        FSearchFacts = nullptr;
        if (!confirm) return;
        TDirItem* item = EnterIntoCatalogue(fullPath, baseDir);
        if (!item) return;
        for (const auto& mask : NoCompressionMasks) {
          if (MatchPathMask(fullPath, mask, isFolder, FWorkDir)) {
            item->PackMode = 0;
            item->Header.Method = 0;
            item->DataMethod = 0;
            break;
          }
        }
        // Folders hold no data, whatever size the host's search reports for them; a link's
        // data is the target read with its metadata.
        const uint64_t size = isFolder ? 0
                              : item->SourceStream
                                  ? static_cast<uint64_t>(item->SourceStream->Size())
                                  : rec.Size;
        if (size >= kNeedsZip64 || Zip64Mode == TZip64Mode::zmAlways) {
          item->HasZip64 = true;
          item->Header.UncompressedSize = kMarker32;
          item->Zip64Size = size;
        } else {
          item->Header.UncompressedSize = static_cast<uint32_t>(size);
        }
      };
      auto miss = [this](const std::u16string& path, const std::u16string& reason) {
        DoSearchSkip(path, reason);
      };
      TAddSearch search(FWorkDir, static_cast<uint32_t>(searchAttr), exclusions, take, miss);
      search.SetLinksAsEntries(Options.StoreUnixMetadata);
      search.SearchFolder(FWorkDir, fileMask, Options.Recurse);
    }
    EndUpdate();
  } catch (...) {
    AbandonUpdate();
    if (FDirManager) FDirManager->FEntries.CopyFrom(FDirManager->FSavedEntries);
    throw;
  }
}

TDirItem* TZABaseArchiver::EnterIntoCatalogue(const std::u16string& path,
                                              const std::u16string& baseDir) {
  // The entry itself, read once and never through a link: what it is, its times and the rest
  // of what the host keeps of it.
  // One gone since the search is entered as before: opening it fails the item, with its cause.
  std::optional<platform::TEntryMetadata> meta;
  if (Options.StoreUnixMetadata) meta = platform::ReadEntryMetadata(path, FOwnerNames);
  const bool isLink = meta && meta->IsLink();
  const bool isFolder = meta ? meta->IsFolder() : platform::DirectoryExists(path);
  std::u16string name = MakeStoredName(path, baseDir, Options.StorePath, FWorkDir);
  if (isFolder && (name.empty() || name.back() != u'/')) name += u'/';

  // A link's attributes would be its target's.
  const int32_t diskAttr = isLink  ? -1
                           : meta  ? static_cast<int32_t>(platform::AttributesOfEntry(*meta, path))
                                   : platform::GetFileAttr(path);
  uint32_t attr = diskAttr >= 0 ? static_cast<uint32_t>(diskAttr) : kLinkAttr;
  std::string comment;
  std::u16string shown = Replaced(name, u'/', u'\\');
  DoStoreFile(shown, attr, comment, path);
  name = Replaced(shown, u'\\', u'/');

  TZADirArray& entries = Entries();
  // A folder has a time of its own too, when it was read with its metadata.
  int32_t fileTime = meta ? DosTimeOfUtc(meta->Unix.Modified->Seconds) : GetFileDosTime(path);
  if (fileTime == -1) fileTime = DateTimeToDosTime(platform::NowLocal());

  int32_t index = 0;
  TZAProcessOperation op = TZAProcessOperation::poAdd;
  // Only an item of exactly this name is this file: names that differ in case are different
  // files on this host, and merging them would lose one.
  if (const std::optional<int32_t> found = entries.FindExactName(name)) {
    TDirItem& existing = entries.ItemRef(*found);
    bool replace = false;
    switch (Options.OverwriteMode) {
      case TZAOverwriteMode::omPrompt: {
        std::u16string dest = name;
        DoConfirmOverwrite(path, dest, replace);
        break;
      }
      case TZAOverwriteMode::omAlways:
        replace = true;
        break;
      case TZAOverwriteMode::omNever:
        break;
      case TZAOverwriteMode::omIfNewer:
      case TZAOverwriteMode::omIfOlder:
        replace = ReplaceByTime(Options.OverwriteMode, existing, fileTime);
        break;
    }
    if (!replace) return nullptr;
    index = *found;
    // An item this transaction added is still new: the archive holds no old entry for it.
    const bool addedNow = existing.Pending && existing.PendingOp == TZAProcessOperation::poAdd;
    op = addedNow ? TZAProcessOperation::poAdd : TZAProcessOperation::poUpdate;
  } else {
    index = entries.CountItems();
    entries.SetCount(index + 1);
  }

  TDirItem& item = entries.ItemRef(index);
  StartItem(item, op, isFolder, fileTime);
  item.SourcePath = path;
  item.Header.ExternalAttr = attr;
  item.EntryComment = comment;
  item.Header.CommentLength = static_cast<uint16_t>(comment.size());
  entries.RenameItem(index, name);
  item.Header.NameLength = static_cast<uint16_t>(name.size());
  if (meta) EnterUnixMetadata(item, *meta);
  return &item;
}

void TZABaseArchiver::StartItem(TDirItem& item, TZAProcessOperation op, bool isFolder,
                                int32_t fileTime) {
  item.Header = TCentralFileHeader{};
  item.Pending = true;
  item.PendingOp = op;
  item.SourcePath.clear();
  item.SourceStream.reset();
  item.OwnsSource = false;
  item.SourcePos = 0;
  item.EntryPassword = FPassword;
  item.CipherKind = 0;
  item.HasZip64 = false;
  item.Zip64Size = 0;
  item.Zip64PackedSize = 0;
  item.Zip64HeaderPos = 0;
  item.Zip64StartDisk = 0;
  item.PackMode = isFolder ? 0 : FCompressionMode;
  item.DataMethod = FCompressionMethod;
  item.Header.Method = isFolder ? 0 : FCompressionMethod;
  const uint16_t version = Options.OEMFileNames ? kVersionDefault : kVersionAnsiNames;
  item.Header.VersionMadeBy = version;
  item.Header.VersionNeeded = version;
  item.Header.Flags = isFolder ? kFlagDirectory : (FPassword.empty() ? 0 : kFlagEncrypted);
  item.Header.Time = static_cast<uint16_t>(static_cast<uint32_t>(fileTime) & 0xFFFF);
  item.Header.Date = static_cast<uint16_t>(static_cast<uint32_t>(fileTime) >> 16);
  item.Header.Crc32 = isFolder ? 0 : 0xFFFFFFFF;
  item.EntryComment.clear();
  item.ExtraBlocks.clear();
  item.UnixMeta.reset();
}

void TZABaseArchiver::AddBytesItem(const std::u16string& storedName, std::vector<uint8_t> bytes,
                                   bool encrypt) {
  auto data = std::make_shared<platform::TMemoryStream>();
  data->Bytes() = std::move(bytes);
  AddStreamItem(storedName, std::move(data), encrypt);
}

void TZABaseArchiver::AddStreamItem(const std::u16string& storedName,
                                    std::shared_ptr<platform::TStream> source, bool encrypt) {
  if (FUpdateDepth <= 0) throw EZAException(22, this);
  TZADirArray& entries = Entries();
  const std::optional<int32_t> found = entries.FindExactName(storedName);
  const int32_t index = found ? *found : entries.CountItems();
  if (!found) entries.SetCount(index + 1);
  TDirItem& item = entries.ItemRef(index);
  const bool addedNow = found && item.Pending && item.PendingOp == TZAProcessOperation::poAdd;
  StartItem(item, found && !addedNow ? TZAProcessOperation::poUpdate : TZAProcessOperation::poAdd,
            false, DateTimeToDosTime(platform::NowLocal()));
  if (!encrypt) {
    item.EntryPassword.clear();
    item.Header.Flags = 0;
  }
  const auto size = static_cast<uint64_t>(source->Size());
  item.SourceStream = std::move(source);
  item.OwnsSource = true;
  item.SourcePath = storedName;
  item.Header.ExternalAttr = kArchiveAttr;
  if (Options.StoreUnixMetadata) {
    // A plain file every reader may read, as a Unix peer would give it.
    auto meta = std::make_shared<platform::TUnixMetadata>();
    meta->Mode = platform::kModeRegular | 0644;
    item.Header.VersionMadeBy = UnixVersionMadeBy(item.Header.VersionMadeBy);
    item.Header.ExternalAttr = UnixExternalAttr(item.Header.ExternalAttr, meta->Mode);
    item.UnixMeta = std::move(meta);
  }
  entries.RenameItem(index, storedName);
  item.Header.NameLength = static_cast<uint16_t>(storedName.size());
  if (size >= kNeedsZip64 || Zip64Mode == TZip64Mode::zmAlways) {
    item.HasZip64 = true;
    item.Header.UncompressedSize = kMarker32;
    item.Zip64Size = size;
  } else {
    item.Header.UncompressedSize = static_cast<uint32_t>(size);
  }
}

void TZABaseArchiver::EnterUnixMetadata(TDirItem& item, platform::TEntryMetadata& meta) {
  item.Header.VersionMadeBy = UnixVersionMadeBy(item.Header.VersionMadeBy);
  item.Header.ExternalAttr = UnixExternalAttr(item.Header.ExternalAttr, meta.Unix.Mode);
  if (meta.IsLink()) {
    // The target's bytes are the data, always stored: peers make the link from them.
    auto target = std::make_shared<platform::TMemoryStream>();
    target->Bytes().assign(meta.LinkTarget.begin(), meta.LinkTarget.end());
    item.SourceStream = std::move(target);
    item.OwnsSource = true;
    item.PackMode = 0;
    item.DataMethod = kMethodStored;
    item.Header.Method = kMethodStored;
  } else if (meta.IsRegular() && meta.AllocatedBytes < meta.Size / 2) {
    // A restore can then tell how much a drive without holes needs.
    meta.Unix.AllocatedBytes = meta.AllocatedBytes;
    if (FCompressionMode == 0) {
      // Mostly holes: stored, their zeros would fill the archive; the fastest deflate keeps
      // them to a few bytes.
      item.PackMode = 1;
      item.DataMethod = kMethodDeflated;
      item.Header.Method = kMethodDeflated;
    }
  }
  if (meta.Unix.Xattrs.empty() && meta.XattrError != 0) {
    DoMetadataLeftOut(item.SourcePath, u"its extended attributes cannot be read: " +
                                           platform::CauseText(meta.XattrError));
  } else if (meta.XattrError != 0) {
    DoMetadataLeftOut(item.SourcePath, u"some of its extended attributes cannot be read: " +
                                           platform::CauseText(meta.XattrError));
  }
  item.UnixMeta = std::make_shared<const platform::TUnixMetadata>(std::move(meta.Unix));
}

}  // namespace engine
