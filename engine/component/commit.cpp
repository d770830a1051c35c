// The commit of an update transaction: keep the entries before the first change, save the
// rest to a temporary file, write the changed entries, copy the saved ones back and write a
// new central directory; roll back to the snapshot on abort, cancel or error.
#include <algorithm>
#include <memory>
#include <vector>

#include "engine/catalogue/dir_array.h"
#include "engine/component/base_archiver.h"
#include "engine/compress/compression_modes.h"
#include "engine/directory/dir_manager.h"
#include "engine/errors/za_exception.h"
#include "engine/parallel/entry_packer.h"
#include "engine/paths/drives.h"
#include "engine/paths/path_primitives.h"
#include "engine/records/zip_records.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/batched_stream.h"
#include "platform/host_paths.h"
#include "platform/streams.h"
#include "platform/temp_files.h"
#include "platform/write_back.h"

namespace engine {

namespace {

constexpr uint32_t kDirectoryAttr = 0x10;

bool IsWrittenOp(TZAProcessOperation op) {
  return op == TZAProcessOperation::poAdd || op == TZAProcessOperation::poUpdate ||
         op == TZAProcessOperation::poMove;
}

// Bytes of an entry as it lies in the file, read from its own local header: the local name
// and extra field may differ from the central ones, and a data descriptor follows the data
// when flag bit 3 is set. start is the local header's position in stream.
int64_t EntrySpan(platform::TStream& stream, int64_t start, const TDirItem& old) {
  const int64_t size = stream.Size();
  if (start < 0 || start >= size) return 0;
  std::vector<uint8_t> fixed(kLocalHeaderSize);
  stream.SetPosition(start);
  const int64_t got = stream.Read(fixed.data(), static_cast<int64_t>(fixed.size()));
  int64_t span = 0;
  if (got == static_cast<int64_t>(kLocalHeaderSize)) {
    ByteReader r(fixed);
    const auto local = TLocalFileHeader::DecodeFrom(r);
    span = static_cast<int64_t>(kLocalHeaderSize) + local->NameLength + local->ExtraLength;
  } else {
    int64_t extra = 0;
    for (const TExtraBlock& b : old.ExtraBlocks) extra += 4 + b.BlockLength;
    span = static_cast<int64_t>(kLocalHeaderSize) + old.Header.NameLength + extra;
  }
  span += static_cast<int64_t>(std::min<uint64_t>(old.PackedSize(), static_cast<uint64_t>(size)));
  if ((old.Header.Flags & kFlagDataDescriptor) != 0 && start + span + 4 <= size) {
    uint8_t sig[4] = {};
    stream.SetPosition(start + span);
    stream.Read(sig, 4);
    const bool hasSig = sig[0] == 0x50 && sig[1] == 0x4B && sig[2] == 0x07 && sig[3] == 0x08;
    span += (hasSig ? 4 : 0) + (old.HasZip64 ? 20 : 12);
  }
  return std::min(span, size - start);
}

// Starts the device writes of the entries written so far in steps of a few MiB, so the
// commit's closing flush finds little left and the disk works while the CPU packs. Entries
// already written are not touched again by the commit.
class TWriteBack {
 public:
  explicit TWriteBack(int64_t start) : from_(start) {}
  // end: how far the file holds what was written.
  void Written(platform::TStream& file, int64_t end) {
    constexpr int64_t kStep = 8 << 20;
    if (end - from_ < kStep) return;
    platform::StartWriteBack(file, from_, end);
    from_ = end;
  }

 private:
  int64_t from_;
};

// Records pos as where item's local header now lies: in its Zip64 block when the position
// needs one or the entry had its offset there (wasZip64) before.
void PlaceLocalHeader(TDirItem& item, uint64_t pos, bool wasZip64) {
  if (pos >= kMarker32 || wasZip64) {
    if (pos >= kMarker32) item.HasZip64 = true;
    item.Header.LocalHeaderOffset = kMarker32;
    item.Zip64HeaderPos = pos;
  } else {
    item.Header.LocalHeaderOffset = static_cast<uint32_t>(pos);
  }
}

// Cuts off whatever an attempt at an entry wrote past at.
void DiscardFrom(platform::TStream& archive, int64_t at) {
  if (archive.Position() != at) {
    archive.SetSize(at);
    archive.SetPosition(at);
  }
}

// While a commit writes its entries, the archive stream is a write-combining view of the
// file: small entries, their headers rewritten in memory, reach the file in large writes.
// Put back (dropping what the view still holds) before a rollback or once the view drained.
class TBatchedArchive {
 public:
  explicit TBatchedArchive(std::unique_ptr<platform::TStream>& slot)
      : slot_(slot), file_(std::move(slot)) {
    auto view = std::make_unique<platform::TBatchedStream>(*file_);
    view_ = view.get();
    slot_ = std::move(view);
  }
  TBatchedArchive(const TBatchedArchive&) = delete;
  TBatchedArchive& operator=(const TBatchedArchive&) = delete;
  ~TBatchedArchive() { Restore(); }

  platform::TBatchedStream& View() { return *view_; }
  platform::TStream& File() { return *file_; }
  void Restore() noexcept {
    if (!file_) return;
    slot_ = std::move(file_);
    view_ = nullptr;
  }

 private:
  std::unique_ptr<platform::TStream>& slot_;
  std::unique_ptr<platform::TStream> file_;
  platform::TBatchedStream* view_ = nullptr;
};

}  // namespace

std::unique_ptr<parallel::TEntryPacker> TZABaseArchiver::StartPacking(int32_t first) const {
  if (Options.Threads == 1) return nullptr;
  const TZADirArray& live = Entries();
  std::vector<parallel::TPackRequest> requests;
  for (int32_t i = first; i < live.CountItems(); ++i) {
    const TDirItem& item = live.ItemRef(i);
    // Encrypted entries keep to the writer's thread: their headers come from the cipher.
    if (!item.Pending || !IsWrittenOp(item.PendingOp) || item.SourceStream ||
        (item.Header.ExternalAttr & kDirectoryAttr) != 0 || !item.EntryPassword.empty() ||
        platform::HostPathTooLong(item.SourcePath))
      continue;
    parallel::TPackRequest request;
    request.Path = item.SourcePath;
    request.OpenMode = OpenModeForSources();
    request.Level = item.PackMode;
    request.Deflate = item.DataMethod == kMethodDeflated;
    request.ChunkSize = ChunkSizeForMode(item.PackMode);
    request.Digest = Options.DigestData;
    request.Size = static_cast<int64_t>(item.HasZip64 ? item.Zip64Size : item.Header.UncompressedSize);
    requests.push_back(std::move(request));
  }
  if (requests.size() < 2) return nullptr;
  const int32_t threads =
      Options.Threads > 0 ? Options.Threads : parallel::DefaultThreadCount();
  parallel::TPackLimits limits;
  limits.SpillDir = TempDir;
  return std::make_unique<parallel::TEntryPacker>(threads, std::move(requests), limits);
}

std::u16string TZABaseArchiver::MakeTempFileName() const {
  return platform::MakeTempFileName(TempDir, u"FC");
}

int32_t TZABaseArchiver::FirstChangedIndex() const {
  const TZADirArray& live = Entries();
  const TZADirArray& saved = FDirManager->FSavedEntries;
  const int32_t n = std::min(saved.CountItems(), live.CountItems());
  for (int32_t i = 0; i < n; ++i) {
    const TDirItem& item = live.Item(i);
    if (item.Pending || item.StoredName != saved.Item(i).StoredName) return i;
  }
  return n;
}

void TZABaseArchiver::CopyEntry(int32_t index, platform::TStream& temp, int64_t writePosition) {
  TZADirArray& live = Entries();
  TZADirArray& saved = FDirManager->FSavedEntries;
  const TDirItem& item = live.Item(index);

  // The snapshot item this one stands for. A transaction only appends items and replaces them
  // in place, so it is the one at the same place when that has exactly this name: names can
  // repeat (archives of other tools, rebuilt ones) and a lookup by name finds only the last of
  // them, whose bytes would then stand in for every other. Otherwise the snapshot item of
  // exactly this name (the index compares ignoring case).
  int32_t from = -1;
  if (index < saved.CountItems() && saved.Item(index).StoredName == item.StoredName) {
    from = index;
  } else if (const auto hit = saved.FindName(item.StoredName);
             hit && saved.Item(*hit).StoredName == item.StoredName) {
    from = *hit;
  } else {
    for (int32_t i = saved.CountItems() - 1; i >= 0 && from < 0; --i)
      if (saved.Item(i).StoredName == item.StoredName) from = i;
  }
  if (from < 0) throw EZAException(7, this);
  const TDirItem& old = saved.Item(from);
  if (item.PendingOp == TZAProcessOperation::poUpdate) live.StoreItem(index, saved.GetItem(from));
  TDirItem& target = live.ItemRef(index);

  const int64_t start = static_cast<int64_t>(old.LocalHeaderPos()) - writePosition;
  const int64_t span = EntrySpan(temp, start, old);

  platform::TStream& archive = *FArchiveStream;
  PlaceLocalHeader(target, static_cast<uint64_t>(archive.Position()),
                   old.Header.LocalHeaderOffset == kMarker32);
  if (span > 0) {
    temp.SetPosition(start);
    archive.CopyFrom(temp, span);
  }
}

void TZABaseArchiver::CopyStoredEntry(int32_t index) {
  TDirItem& item = Entries().ItemRef(index);
  platform::TStream& source = *item.SourceStream;
  const int64_t span = EntrySpan(source, item.StoredEntryPos, item);
  if (span <= 0) throw EZAException(7, this);
  platform::TStream& archive = *FArchiveStream;
  PlaceLocalHeader(item, static_cast<uint64_t>(archive.Position()),
                   item.Header.LocalHeaderOffset == kMarker32);
  source.SetPosition(item.StoredEntryPos);
  archive.CopyFrom(source, span);
  // Written: from here on an ordinary entry of this archive.
  item.StoredEntryPos = -1;
  item.SourceStream.reset();
}

TZABaseArchiver::TCommitTail::TCommitTail() = default;

TZABaseArchiver::TCommitTail::~TCommitTail() {
  Temp.reset();
  if (!TempPath.empty()) platform::DeleteFileAt(TempPath);
}

void TZABaseArchiver::RollbackChanges(TCommitTail& tail) {
  Entries().CopyFrom(FDirManager->FSavedEntries);
  if (!FArchiveStream) return;
  platform::TStream& archive = *FArchiveStream;
  const int64_t cut = std::min(tail.WritePosition, tail.OldSize);
  archive.SetSize(cut);
  archive.SetPosition(cut);
  if (tail.Temp) {
    const int64_t size = tail.Temp->Size();
    if (size > 0) {
      tail.Temp->SetPosition(0);
      archive.CopyFrom(*tail.Temp, size);
    }
  } else {
    archive.WriteBuffer(tail.Bytes.data(), static_cast<int64_t>(tail.Bytes.size()));
  }
  // Whatever the commit wrote beyond the old end goes as well.
  archive.SetSize(tail.OldSize);
}

namespace {

// A stream error of a commit, raised again with the archive it concerns named.
[[noreturn]] void RaiseNamed(const std::u16string& archive) {
  const std::u16string where = u" (archive \"" + archive + u"\")";
  try {
    throw;
  } catch (const platform::EReadError& e) {
    throw platform::EReadError(e.Message() + where);
  } catch (const platform::EWriteError& e) {
    throw platform::EWriteError(e.Message() + where);
  } catch (const platform::EFCreateError& e) {
    throw platform::EFCreateError(e.Message() + where);
  } catch (const EZAException& e) {
    // A failed write of the directory says nothing of the file it went to.
    if (e.NativeError == 46) throw e.Concerning(u"archive \"" + archive + u"\"");
    throw;
  }
}

}  // namespace

void TZABaseArchiver::SaveCommitTail(int32_t first, TCommitTail& tail) {
  platform::TStream& archive = *FArchiveStream;
  const TZADirArray& saved = FDirManager->FSavedEntries;
  tail.OldSize = archive.Size();
  if (first < saved.CountItems()) {
    tail.WritePosition = static_cast<int64_t>(saved.ItemRef(first).LocalHeaderPos());
    tail.TempPath = MakeTempFileName();
    if (tail.TempPath.empty())
      throw platform::EFCreateError(u"Cannot create a temporary file in \"" +
                                    (TempDir.empty() ? std::u16string(u"the temporary folder")
                                                     : TempDir) +
                                    u"\"");
    tail.Temp = OpenArchiveFile(tail.TempPath, platform::fmCreate);
    const int64_t size = tail.OldSize - tail.WritePosition;
    if (size > 0) {
      archive.SetPosition(tail.WritePosition);
      tail.Temp->CopyFrom(archive, size);
    }
    return;
  }
  tail.WritePosition = saved.CountItems() == 0
                           ? static_cast<int64_t>(FDirManager->FPrefixSize)
                           : static_cast<int64_t>(FDirManager->RecordedDirOffset());
  // Appending cuts off only the old directory and end records: keep their exact bytes.
  const int64_t size = tail.OldSize - tail.WritePosition;
  if (size > 0) {
    tail.Bytes.resize(static_cast<size_t>(size));
    archive.SetPosition(tail.WritePosition);
    archive.ReadBuffer(tail.Bytes.data(), size);
  }
}

void TZABaseArchiver::CommitChanges() {
  if (FUpdateDepth <= 0) return;
  FUpdateDepth = 0;
  FProcessedCount = 0;
  FMarkedCount = 0;
  FTotalBytes = 0;
  FBytesDone = 0;
  FCancelRequest = false;

  TZADirArray& live = Entries();
  TZADirArray& saved = FDirManager->FSavedEntries;
  int32_t firstPending = -1;
  for (int32_t i = 0; i < live.CountItems(); ++i) {
    const TDirItem& item = live.Item(i);
    if (!item.Pending) continue;
    FTotalBytes +=
        static_cast<int64_t>(item.HasZip64 ? item.Zip64Size : item.Header.UncompressedSize);
    ++FMarkedCount;
    if (firstPending < 0) firstPending = i;
  }
  const int32_t first = FirstChangedIndex();
  const TZAProcessOperation operation =
      firstPending >= 0 ? live.Item(firstPending).PendingOp : TZAProcessOperation::poDelete;

  DoOverallProgress(0, operation, TZAProgressPhase::ppStart, FCancelRequest);
  if (FCancelRequest) {
    live.CopyFrom(saved);
    return;
  }

  platform::TStream& archive = *FArchiveStream;
  const TZADirManager::TEndState endState = FDirManager->SaveEndState();
  TCommitTail tail;

  // Save what the commit cuts off; nothing in the archive has changed yet.
  try {
    SaveCommitTail(first, tail);
  } catch (...) {
    live.CopyFrom(saved);
    RaiseNamed(FileName);
  }

  // Puts the old bytes back. When even that fails, the saved entries stay in the temporary
  // file and the error names it, so nothing is lost silently.
  auto rollback = [&] {
    try {
      RollbackChanges(tail);
    } catch (const platform::Exception& e) {
      FDirManager->RestoreEndState(endState);
      std::u16string kept;
      if (tail.Temp) {
        tail.Temp.reset();
        kept = u"; its saved entries are kept in \"" + tail.TempPath + u"\"";
        tail.TempPath.clear();
      }
      const std::u16string text = u"Cannot restore the archive \"" + FileName +
                                  u"\" after a failed update: " + e.Message() + kept;
      // Nothing more may be written to it, not even the end record closing would add.
      ReleaseArchive();
      throw platform::EWriteError(text);
    }
    FDirManager->RestoreEndState(endState);
  };

  bool aborted = false;
  std::unique_ptr<parallel::TEntryPacker> packer;
  // Workers stop before the directory is written or anything is rolled back.
  auto stopPacking = [&] {
    FPacker = nullptr;
    FWriteBack = nullptr;
    packer.reset();
  };
  TWriteBack writeBack(tail.WritePosition);
  std::unique_ptr<TBatchedArchive> batched;
  platform::TStream* view = nullptr;
  // The directory manager keeps the stream it wrote to: the file's, never the view's.
  const auto forgetView = [&] {
    if (view != nullptr && FDirManager && FDirManager->FArcStream == view)
      FDirManager->FArcStream = &archive;
  };
  try {
    packer = StartPacking(first);
    FPacker = packer.get();
    archive.SetPosition(tail.WritePosition);
    archive.SetSize(tail.WritePosition);
    batched = std::make_unique<TBatchedArchive>(FArchiveStream);
    platform::TBatchedStream& out = batched->View();
    view = &out;
    FWriteBack = [&] { writeBack.Written(batched->File(), out.DrainedEnd()); };
    // Passes what the view holds on to the file, asking as for any write when the disk is
    // full; false once that was cancelled.
    const auto drain = [&] {
      for (;;) {
        if (out.Drain()) return true;
        if (!AskForRoom()) return false;
      }
    };
    int32_t q = first;
    while (q < live.CountItems() && !FCancelRequest) {
      TZAAction action = TZAAction::fxaIgnore;
      bool ok = false;
      const int64_t entryStart = out.Position();
      do {
        action = TZAAction::fxaIgnore;
        DiscardFrom(out, entryStart);
        if (live.ItemRef(q).Pending && live.ItemRef(q).StoredEntryPos >= 0) {
          CopyStoredEntry(q);
          ok = true;
        } else if (live.ItemRef(q).Pending && IsWrittenOp(live.ItemRef(q).PendingOp)) {
          ok = WriteEntry(q, action);
        } else {
          if (!tail.Temp) throw EZAException(7, this);
          CopyEntry(q, *tail.Temp, tail.WritePosition);
          ok = true;
        }
      } while (action == TZAAction::fxaRetry);
      // A failed entry leaves no bytes behind: the next one starts where it started.
      if (!ok) DiscardFrom(out, entryStart);
      if (action == TZAAction::fxaAbort) {
        aborted = true;
        break;
      }
      if (FCancelRequest) break;
      if (ok) {
        ++FProcessedCount;
        ++q;
        writeBack.Written(batched->File(), out.DrainedEnd());
      } else if (live.ItemRef(q).PendingOp == TZAProcessOperation::poAdd) {
        live.RemoveItem(q);
      } else {
        if (!tail.Temp) throw EZAException(7, this);
        CopyEntry(q, *tail.Temp, tail.WritePosition);
        ++q;
      }
    }
    stopPacking();
    if (!aborted && !FCancelRequest && drain()) {
      FDirManager->WriteDirectory(&out);
      // A directory that does not reach the file fails as one written there directly.
      forgetView();
      if (!out.Drain()) throw EZAException(46, this).CausedBy(out.LastError());
    }
    batched->Restore();
  } catch (...) {
    stopPacking();
    forgetView();
    if (batched) batched->Restore();
    rollback();
    RaiseNamed(FileName);
  }

  if (aborted || FCancelRequest) {
    rollback();
    return;
  }
  RemoveMovedSources();
  bool ignoredCancel = false;
  DoOverallProgress(100, operation, TZAProgressPhase::ppEnd, ignoredCancel);
  if (Options.FlushBuffers && !FInMemory) archive.Flush();
}

void TZABaseArchiver::RemoveMovedSources() {
  TZADirArray& live = Entries();
  for (int32_t i = 0; i < live.CountItems(); ++i) {
    const TDirItem& item = live.Item(i);
    if (!item.Pending || item.PendingOp != TZAProcessOperation::poMove) continue;
    TZAAction action = TZAAction::fxaIgnore;
    if (item.IsDirectory()) {
      if (!RemoveEmptyDirTree(AddPathSeparator(item.SourcePath))) {
        EZAException e(60, this, {item.SourcePath});
        DoProcessFileFailure(item.SourcePath, item.PendingOp, e.NativeError, e.ErrorCode,
                             e.Message(), action);
      }
      continue;
    }
    if (platform::DeleteFileAt(item.SourcePath)) continue;
    platform::SetFileAttr(item.SourcePath, 0);
    if (platform::DeleteFileAt(item.SourcePath)) continue;
    EZAException e(27, this, {item.SourcePath});
    DoProcessFileFailure(item.SourcePath, item.PendingOp, e.NativeError, e.ErrorCode, e.Message(),
                         action);
  }
}

}  // namespace engine
