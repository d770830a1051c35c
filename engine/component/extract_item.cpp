// Reading one item's data: local header, password check, decryption, inflate, and the size
// and CRC-32 or authentication-code checks. Memory per item is fixed (one input and one
// output buffer), whatever the item's size.
#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "engine/catalogue/dir_array.h"
#include "engine/component/base_archiver.h"
#include "engine/compress/crc32.h"
#include "engine/crypto/aes_transform.h"
#include "engine/crypto/traditional_cipher.h"
#include "engine/directory/dir_manager.h"
#include "engine/errors/za_exception.h"
#include "engine/paths/stored_names.h"
#include "engine/reader/inflate_stream.h"
#include "engine/records/byte_io.h"
#include "engine/records/zip_records.h"
#include "platform/streams.h"

namespace engine {

namespace {

constexpr int64_t kStoredPieceSize = 65535;  // a stored chunk is passed on in these pieces
constexpr uint16_t kAeVersion = 2;

}  // namespace

// What one ExpandItem call knows about its item while reading it.
struct TItemReading {
  TItemReading(platform::TStream& archive, platform::TStream& target, TDirItem& item)
      : Archive(archive), Target(target), Item(item) {}

  platform::TStream& Archive;
  platform::TStream& Target;
  TDirItem& Item;
  TLocalFileHeader Local;
  bool Encrypted = false;
  std::unique_ptr<TAESCryptoTransform> Aes;  // AES items only
  TZATraditionalKeys Keys;                   // classic cipher, as the header left them
  int64_t Compressed = 0;                    // bytes of data still to read
  int64_t Expected = 0;                      // recorded uncompressed size
  int64_t Written = 0;                       // bytes written to Target
  int64_t Produced = 0;                      // bytes the data yielded (may exceed Expected)
  uint32_t Crc = kCrc32Preset;
  std::unique_ptr<TInflateStream> Inflater;  // deflated items only
  uint8_t* Output = nullptr;                 // OutputSize bytes, deflated items only
  int64_t OutputSize = 0;
};

namespace {

// Restores a pointer member when the scope ends, also by an exception.
class TRestorePointer {
 public:
  TRestorePointer(platform::TStream*& slot, platform::TStream* value) : slot_(slot), saved_(slot) {
    slot_ = value;
  }
  ~TRestorePointer() { slot_ = saved_; }
  TRestorePointer(const TRestorePointer&) = delete;
  TRestorePointer& operator=(const TRestorePointer&) = delete;

 private:
  platform::TStream*& slot_;
  platform::TStream* saved_;
};

enum class TEmit { Written, Stopped, TooLong };

}  // namespace

void TZABaseArchiver::ExtractItemToStream(int32_t index, platform::TStream& target) {
  const int32_t count = FDirManager ? Entries().CountItems() : 0;
  if (index < 0 || index >= count) throw EZAException(16, this);

  // A single-file archive is the one volume: nothing to open beyond the archive itself.
  platform::TStream* archive = FArchiveStream ? FArchiveStream.get() : FDirManager->FArcStream;
  TDirItem& item = Entries().ItemRef(index);
  archive->SetPosition(static_cast<int64_t>(item.LocalHeaderPos()));

  const bool ok = ExpandItem(*archive, target, item);
  if (!ok && !FCancelRequest && !ExtractCorruptedFiles && !FSkipFile) {
    throw EZAException(8, this);
  }
}

bool TZABaseArchiver::ExpandItem(platform::TStream& archive, platform::TStream& target,
                                 TDirItem& item) {
  TItemReading r(archive, target, item);
  r.Encrypted = (item.Header.Flags & kFlagEncrypted) != 0;
  const bool checked = item.Header.VersionNeeded < kVersionNoCipher;
  if (checked && item.CipherKind >= 1 && item.CipherKind <= 3) {
    r.Aes = std::make_unique<TAESCryptoTransform>(64 + 64 * item.CipherKind, kAeVersion,
                                                  FCompressionMethod);
    r.Aes->SelectDirection(kDirectionDecrypt);
    r.Aes->AssignPassword(FPassword);
  }
  TRestorePointer span(FSpanStream, &archive);

  // Only the flags, time and CRC-32 of the local header matter (classic password check).
  std::array<uint8_t, kLocalHeaderSize> raw{};
  archive.ReadBuffer(raw.data(), static_cast<int64_t>(raw.size()));
  ByteReader reader(raw);
  r.Local = *TLocalFileHeader::DecodeFrom(reader);
  archive.Seek(int64_t{r.Local.NameLength} + r.Local.ExtraLength, platform::TSeekOrigin::Current);

  const bool zip64Sizes = item.Header.CompressedSize == kMarker32;
  r.Compressed =
      static_cast<int64_t>(zip64Sizes ? item.Zip64PackedSize : item.Header.CompressedSize);
  const int64_t progressSize =
      static_cast<int64_t>(zip64Sizes ? item.Zip64Size : item.Header.UncompressedSize);
  r.Expected = static_cast<int64_t>(item.UnpackedSize());

  // The data of an item never runs into the central directory. Data cut short there is
  // missing data: the item fails even when what is left happens to pass the size and CRC
  // checks (an empty stored item whose recorded data lies past the end, say), or it would
  // read back or not depending on what an update later writes behind it.
  bool cut = false;
  if (FSpanningMode == TZASpanningMode::smNone && FDirManager) {
    const int64_t dirStart = static_cast<int64_t>(FDirManager->FDirStart);
    const int64_t position = archive.Position();
    if (position + r.Compressed > dirStart) {
      r.Compressed = dirStart - position;
      cut = true;
    }
  }

  FItemSize = progressSize == 0 ? 2 : progressSize;
  FSkipFile = false;

  bool result = false;
  switch (item.DataMethod) {
    case kMethodStored:
    case kMethodDeflated:
      result = RunDataLoop(r);
      break;
    case kMethodDeflate64:
      throw EZAException(55, nullptr);
    default:
      result = false;
      break;
  }

  if (cut || r.Written != r.Expected || r.Produced != r.Written) result = false;
  if (result && checked) {
    if (r.Aes) {
      r.Aes->LoadAuthCode(archive, 0);
      result = !r.Aes->AuthCodeFails(~r.Crc);
    } else {
      result = ~r.Crc == item.Header.Crc32;
    }
  }
  return result;
}

bool TZABaseArchiver::RunDataLoop(TItemReading& r) {
  FSkipFile = false;
  if (r.Encrypted) {
    r.Compressed -= r.Aes ? r.Aes->HeaderLength() + r.Aes->AuthCodeLength()
                          : static_cast<int64_t>(kTraditionalHeaderSize);
    if (!RunPasswordStep(r)) return false;
  }

  uint8_t* input = FItemBuffers.Input(r.Compressed);
  if (r.Item.DataMethod == kMethodDeflated) {
    r.Inflater = std::make_unique<TInflateStream>();
    if (!r.Inflater->Started()) return false;
    r.Output = FItemBuffers.Output(r.Expected);
    r.OutputSize = FItemBuffers.OutputSize();
  }

  int64_t consumed = 0;
  while (consumed < r.Compressed) {
    const int64_t count = std::min(r.Compressed - consumed, FItemBuffers.InputSize());
    if (!ReadSpan(input, count)) return false;
    if (!ProcessChunk(r, input, count)) return false;
    if (FCancelRequest) return false;
    consumed += count;
  }
  return true;
}

bool TZABaseArchiver::RunPasswordStep(TItemReading& r) {
  const int64_t headerStart = r.Archive.Position();
  for (;;) {
    r.Archive.SetPosition(headerStart);
    bool passed = false;
    if (r.Aes) {
      r.Aes->LoadHeader(r.Archive, 0);
      // No password is not a password: the short checks would let an empty one through by
      // chance (one classic header in 256) and the item would come out as garbage.
      passed = !FPassword.empty() && r.Aes->VerifyPassword(FPassword);
    } else if (!FPassword.empty()) {
      passed = CheckTraditionalHeader(r.Archive, FPassword, r.Keys, r.Local.Crc32, r.Local.Time,
                                      r.Local.Flags);
    }
    if (passed) return true;

    // The answer goes straight into the password field: it is the first one tried for every
    // later item too.
    DoPassword(r.Item.StoredName, FPassword, FSkipFile);
    if (FSkipFile) return false;
    if (r.Aes && r.Aes->CurrentPassword() != FPassword) r.Aes->AssignPassword(FPassword);
  }
}

void TZABaseArchiver::RaiseDataProgress(const TDirItem& item) {
  const double itemShare = static_cast<double>(FItemDone) / static_cast<double>(FItemSize);
  // Progress shows the name with backslashes.
  DoFileProgress(DiskNameOf(item.StoredName), itemShare * 100.0, item.PendingOp,
                 TZAProgressPhase::ppProcess, FCancelRequest);
  if (FCancelRequest) return;
  const double marked = FMarkedCount > 0 ? FMarkedCount : 1;
  DoOverallProgress((itemShare + FProcessedCount) / marked * 100.0, item.PendingOp,
                    TZAProgressPhase::ppProcess, FCancelRequest);
}

namespace {

// Passes produced bytes on to the target, never beyond the recorded size: data that yields
// more than it claims (an inflate bomb) stops there and the item fails.
template <typename Writer>
TEmit EmitOutput(TItemReading& r, const uint8_t* data, int64_t count, Writer&& write) {
  r.Produced += count;
  const int64_t room = std::max<int64_t>(r.Expected - r.Written, 0);
  const int64_t n = std::min(count, room);
  if (n > 0) {
    // An AES item is checked by its authentication code alone.
    if (!r.Aes) r.Crc = CalcCrc32(r.Crc, data, static_cast<int32_t>(n));
    if (!write(data, n)) return TEmit::Stopped;
    r.Written += n;
  }
  return n < count ? TEmit::TooLong : TEmit::Written;
}

}  // namespace

bool TZABaseArchiver::ProcessChunk(TItemReading& r, uint8_t* buffer, int64_t count) {
  if (count <= 0) return false;
  if (r.Encrypted) {
    if (r.Aes) {
      std::span<uint8_t> bytes(buffer, static_cast<size_t>(count));
      r.Aes->DecryptBlock(bytes, 0, bytes, 0, static_cast<int32_t>(count));
    } else {
      TraditionalDecrypt(r.Keys, buffer, static_cast<size_t>(count));
    }
  }
  auto write = [&](const uint8_t* data, int64_t n) { return WriteWithRetry(r.Target, data, n); };

  if (r.Item.DataMethod == kMethodStored) {
    for (int64_t done = 0; done < count;) {
      const int64_t piece = std::min(count - done, kStoredPieceSize);
      FItemDone = r.Produced + piece;
      RaiseDataProgress(r.Item);
      if (FCancelRequest) return true;
      switch (EmitOutput(r, buffer + done, piece, write)) {
        case TEmit::Written:
          break;
        case TEmit::Stopped:
          return true;  // FCancelRequest is set: the data loop abandons the item
        case TEmit::TooLong:
          return false;
      }
      done += piece;
    }
    return true;
  }

  r.Inflater->SetInput(buffer, static_cast<size_t>(count));
  for (;;) {
    FItemDone = r.Produced;
    RaiseDataProgress(r.Item);
    if (FCancelRequest) return true;
    const int64_t produced = r.Inflater->Inflate(r.Output, static_cast<size_t>(r.OutputSize));
    if (produced < 0) return false;
    switch (EmitOutput(r, r.Output, produced, write)) {
      case TEmit::Written:
        break;
      case TEmit::Stopped:
        return true;
      case TEmit::TooLong:
        return false;
    }
    // A full output buffer may leave inflated bytes behind even when the input is used up.
    const bool outputFull = produced == r.OutputSize;
    if (!r.Inflater->InputLeft() && !outputFull) return true;
  }
}

bool TZABaseArchiver::ReadSpan(void* buffer, int64_t count) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  int64_t got = 0;
  while (got < count) {
    const int64_t n = FSpanStream->Read(bytes + got, count - got);
    if (n <= 0) break;
    got += n;
  }
  // Continuing on the next volume of a split archive needs the component's volume opening,
  // which single-file archives never use; a short read fails the item.
  return got == count;
}

}  // namespace engine
