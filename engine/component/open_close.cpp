// Opening, creating and closing the archive.
#include <cerrno>

#include "engine/catalogue/dir_array.h"
#include "engine/component/base_archiver.h"
#include "engine/directory/dir_manager.h"
#include "engine/errors/za_exception.h"
#include "engine/paths/drives.h"
#include "engine/paths/path_primitives.h"
#include "platform/file_system.h"
#include "platform/streams.h"

namespace engine {

void TZABaseArchiver::OpenStore() {
  FTransactionDone = false;
  if (!FInMemory && FileNamePart(FileName).empty()) throw EZAException(9, this);
  uint16_t mode = kModeCreate;
  if (!FInMemory && platform::FileExists(FileName)) {
    try {
      // A trial open tells whether we may write while keeping other writers out.
      platform::TFileStream trial(FileName, platform::fmOpenReadWrite | platform::fmShareDenyWrite);
      mode = kModeReadWrite;
    } catch (const platform::EStreamError&) {
      mode = kModeReadOnly;
    }
  }
  OpenStore(mode);
}

void TZABaseArchiver::OpenStore(uint16_t mode) {
  FTransactionDone = false;
  if (!FInMemory && FileNamePart(FileName).empty()) throw EZAException(10, this);
  if (mode != kModeCreate && FSpanningMode != TZASpanningMode::smSpanning &&
      !IsRemovablePath(FileName)) {
    // Missing is one thing; a look-up the disk refused is another, said as such.
    bool folder = false;
    const int error = platform::PathStatus(FileName, &folder);
    if (error != 0 && error != ENOENT) throw EZAException(33, this, {FileName}).CausedBy(error);
    if (error != 0 || folder) throw EZAException(12, this, {FileName});
  }
  if (mode != kModeCreate && FInMemory) throw EZAException(28, this);

  CloseStore();
  FFileMode = mode;
  try {
    if (mode == kModeCreate || FInMemory) {
      if (FInMemory)
        FArchiveStream = std::make_unique<platform::TMemoryStream>();
      else
        FArchiveStream = OpenArchiveFile(FileName, platform::fmCreate);
      FVolumeFileName = FileName;
      FDirManager = std::make_unique<TZADirManager>(FArchiveStream.get(), *this, true);
    } else {
      // Multi-volume archives are not supported: an archive is always its one file, and
      // the directory reader refuses end records that name other volumes.
      FSpanningMode = TZASpanningMode::smNone;
      FVolumeNumber = 0;
      FArchiveStream = OpenArchiveFile(FileName, mode);
      FVolumeFileName = FileName;
      FDirManager = std::make_unique<TZADirManager>(FArchiveStream.get(), *this, false);
      LoadDirectory();
    }
  } catch (...) {
    ReleaseArchive();
    throw;
  }
  FIsOpen = true;
  if (AfterOpen) AfterOpen(*this);
}

void TZABaseArchiver::CloseStore() noexcept {
  if (FIsOpen) {
    try {
      FinishStore();
    } catch (...) {
      // Closing never reports: problems of the final commit are lost by design. Whoever
      // must know calls FinishStore first.
    }
  }
  ReleaseArchive();
}

void TZABaseArchiver::FinishStore() {
  if (!FIsOpen) return;
  CommitChanges();
  // A new archive that received nothing still needs its end record, also when an SFX stub
  // was placed in front (the stream then holds the stub alone).
  if (FArchiveStream && FDirManager) {
    const int64_t size = FArchiveStream->Size();
    if (size == 0 ||
        (FFileMode == kModeCreate && size == static_cast<int64_t>(FDirManager->FPrefixSize) &&
         FDirManager->FEntries.CountItems() == 0 && !FTransactionDone))
      FDirManager->WriteDirectory();
  }
}

bool TZABaseArchiver::DirectoryRebuilt() const {
  return FDirManager && FDirManager->FRebuilt;
}

std::vector<std::u16string> TZABaseArchiver::CutEntries() const {
  return FDirManager ? FDirManager->FCutEntries : std::vector<std::u16string>{};
}

void TZABaseArchiver::ReleaseArchive() noexcept {
  FIsOpen = false;
  FUpdateDepth = 0;
  FDirManager.reset();  // borrows the stream, so it goes first
  FItemBuffers.Release();
  FArchiveStream.reset();
}

void TZABaseArchiver::LoadDirectory() {
  // The end-record probe never rebuilds: whether a missing record may be rebuilt is decided
  // here, after it.
  const bool saved = FRebuildDamaged;
  FRebuildDamaged = false;
  bool found = false;
  try {
    found = FDirManager->ProbeEndRecord();
  } catch (...) {
    FRebuildDamaged = saved;
    throw;
  }
  FRebuildDamaged = saved;
  if (!found && !FRebuildDamaged) throw EZAException(48, this);
  if (FFileMode == kModeReadOnly) FDirManager->FOnlyNames = OpenOnlyNames;
  FDirManager->ReadDirectory();
}

}  // namespace engine
