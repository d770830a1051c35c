// Construction, destruction and the property setters of the archive component.
#include "engine/component/base_archiver.h"

#include <algorithm>
#include <vector>

#include "engine/catalogue/dir_array.h"
#include "engine/compress/compression_modes.h"
#include "engine/directory/dir_manager.h"
#include "engine/errors/za_exception.h"
#include "engine/paths/path_primitives.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/streams.h"
#include "platform/temp_files.h"

namespace engine {

TZABaseArchiver::TZABaseArchiver() {
  // The member initialisers give the rest of the defaults; the level goes through its setter
  // so that mode and method follow from it.
  SetCompressionLevel(TZACompressionLevel::clFastest);
  FIsOpen = false;
  EncryptionMethod = TZACryptoAlgorithm::caPkzipClassic;
  ExtractCorruptedFiles = false;
  FRebuildDamaged = true;
  FSpanningMode = TZASpanningMode::smNone;
  Zip64Mode = TZip64Mode::zmAuto;
  FVolumeNumber = -1;
  UnicodeFilenames = true;
}

TZABaseArchiver::~TZABaseArchiver() {
  CloseStore();
}

void TZABaseArchiver::SetCompressionLevel(TZACompressionLevel level) {
  FCompressionLevel = level;
  FCompressionMode = ModeFromLevel(level);
  UpdateCompressionMethod();
}

void TZABaseArchiver::SetCompressionMode(uint8_t mode) {
  if (mode > 9) throw EZAException(5, this);
  FCompressionMode = mode;
  FCompressionLevel = LevelFromMode(mode);
  UpdateCompressionMethod();
}

std::u16string TZABaseArchiver::CurrentVersion() const {
  return u"4.03 ";
}

void TZABaseArchiver::SetSpanningMode(TZASpanningMode mode) {
  if (FIsOpen) throw platform::Exception(u"Cannot set spanning mode on open archive");
  FSpanningMode = mode;
}

void TZABaseArchiver::SetInMemory(bool value) {
  if (value == FInMemory) return;
  if (!FIsOpen) {
    FInMemory = value;
    return;
  }
  if (FInMemory) {
    if (FileName.empty()) throw EZAException(29, this);
    // Finish the memory archive first so the file receives a complete archive, including
    // the changes of a transaction still open.
    CommitChanges();
    if (FArchiveStream->Size() == 0) FDirManager->WriteDirectory();
    SaveMemoryArchive();
    CloseStore();
    FInMemory = false;
    OpenStore();
    return;
  }
  // The memory archive starts as a copy of the file's archive, so that switching back
  // writes the same archive instead of an empty one over it.
  CloseStore();
  std::vector<uint8_t> bytes;
  {
    platform::TFileStream file(FileName, platform::fmOpenRead | platform::fmShareDenyNone);
    bytes.resize(static_cast<size_t>(std::max<int64_t>(0, file.Size())));
    file.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  }
  FInMemory = true;
  OpenMemoryCopy(std::move(bytes));
}

void TZABaseArchiver::SaveMemoryArchive() {
  const std::u16string target = ExpandPath(FileName);
  const std::u16string temp = platform::MakeTempFileName(DirPart(target), u"FC");
  if (temp.empty())
    throw platform::EFCreateError(u"Cannot create file \"" + target + u"\". " +
                                  platform::LastErrorText());
  try {
    std::unique_ptr<platform::TStream> file = OpenArchiveFile(temp, platform::fmCreate);
    FArchiveStream->SetPosition(0);
    file->CopyFrom(*FArchiveStream, FArchiveStream->Size());
    file->Flush();
  } catch (...) {
    platform::DeleteFileAt(temp);
    throw;
  }
  // The old file goes only once the new one is whole; should the move still fail, the
  // archive stays in the temporary file, which the error names.
  if (platform::FileExists(target) && !platform::DeleteFileAt(target)) {
    const std::u16string reason = platform::LastErrorText();
    platform::DeleteFileAt(temp);
    throw platform::EFCreateError(u"Cannot create file \"" + target + u"\". " + reason);
  }
  if (!platform::RenameFileAt(temp, target))
    throw platform::EFCreateError(u"Cannot create file \"" + target + u"\". " +
                                  platform::LastErrorText() + u" The archive is in \"" + temp +
                                  u"\".");
}

void TZABaseArchiver::OpenMemoryCopy(std::vector<uint8_t> bytes) {
  FTransactionDone = false;
  FFileMode = kModeCreate;
  const bool isNew = bytes.empty();
  auto memory = std::make_unique<platform::TMemoryStream>();
  memory->Bytes() = std::move(bytes);
  try {
    FArchiveStream = std::move(memory);
    FVolumeFileName = FileName;
    FDirManager = std::make_unique<TZADirManager>(FArchiveStream.get(), *this, isNew);
    if (!isNew) {
      LoadDirectory();
    }
  } catch (...) {
    ReleaseArchive();
    throw;
  }
  FIsOpen = true;
  if (AfterOpen) AfterOpen(*this);
}

std::unique_ptr<platform::TStream> TZABaseArchiver::OpenArchiveFile(const std::u16string& path,
                                                                    uint16_t mode) {
  return std::make_unique<platform::TFileStream>(path, mode);
}

void TZABaseArchiver::DoSourceChanged(const std::u16string& fileName) {
  if (OnSourceChanged) OnSourceChanged(*this, fileName);
}

void TZABaseArchiver::ApplyPassword(const std::string& value) {
  FPassword = value;
}

void TZABaseArchiver::UpdateCompressionMethod() {
  FCompressionMethod = 0xFFFF;
}

void TZABaseArchiver::CheckedWrite(platform::TStream& stream, const void* buffer, int64_t count) {
  if (count <= 0) return;
  if (stream.Write(buffer, count) != count) throw EZAException(46, this);
}

TZADirArray& TZABaseArchiver::Entries() const {
  // Native code 6: "Unexpected nil pointer" — a caller reached the catalogue while closed.
  if (!FDirManager) throw EZAException(6, this);
  return FDirManager->FEntries;
}

}  // namespace engine
