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
#include "engine/reader/item_failure.h"
#include "engine/reader/method_factory.h"
#include "engine/reader/stored_data_end.h"
#include "engine/records/byte_io.h"
#include "engine/records/zip_records.h"
#include "platform/exception.h"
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
  std::unique_ptr<TItemDecoder> Decoder;  // compressed items only
  uint8_t* Output = nullptr;              // OutputSize bytes, compressed items only
  int64_t OutputSize = 0;
  std::u16string Problem;                 // the first thing found wrong, for the message

  // Notes what failed (the first cause wins) and gives the failed result.
  bool Fail(std::u16string_view problem) {
    if (Problem.empty()) Problem = problem;
    return false;
  }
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

// Runs load, which reads an encryption header; one cut short fails the item by name.
template <typename Load>
void LoadEncryptionHeader(const TComponent* component, const TItemReading& r, Load&& load) {
  try {
    load();
  } catch (const platform::EReadError&) {
    throw ItemFailure(component, r.Item.StoredName, u"its encryption header is cut short");
  }
}

}  // namespace

void TZABaseArchiver::ExtractItemToStream(int32_t index, platform::TStream& target) {
  const bool ok = ExpandItemAt(index, target);
  if (!ok && !FCancelRequest && !ExtractCorruptedFiles && !FSkipFile) {
    throw ItemFailure(this, Entries().ItemRef(index).StoredName, FItemProblem);
  }
}

bool TZABaseArchiver::ExpandItemAt(int32_t index, platform::TStream& target) {
  const int32_t count = FDirManager ? Entries().CountItems() : 0;
  if (index < 0 || index >= count) throw EZAException(16, this);
  FItemProblem.clear();

  // A single-file archive is the one volume: nothing to open beyond the archive itself.
  platform::TStream* archive = FArchiveStream ? FArchiveStream.get() : FDirManager->FArcStream;
  TDirItem& item = Entries().ItemRef(index);
  try {
    archive->SetPosition(static_cast<int64_t>(item.LocalHeaderPos()));
    return ExpandItem(*archive, target, item);
  } catch (const platform::EReadError&) {
    // Whatever of this item cannot be read fails this item only, by name.
    throw ItemFailure(this, item.StoredName, u"its data cannot be read");
  }
}

bool TZABaseArchiver::ExpandItem(platform::TStream& archive, platform::TStream& target,
                                 TDirItem& item) {
  if (item.UsesStrongEncryption())
    throw EZAException(8, this,
                       u"it is encrypted with PKWARE strong encryption, which is not supported");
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

  // Only the flags, time and CRC-32 of the local header matter (classic password check),
  // but a header that is cut or is no local header at all means the item's data is not
  // where the directory says: nothing of it can be read.
  std::array<uint8_t, kLocalHeaderSize> raw{};
  const bool whole = archive.Read(raw.data(), static_cast<int64_t>(raw.size())) ==
                     static_cast<int64_t>(raw.size());
  ByteReader reader(raw);
  const auto local = whole ? TLocalFileHeader::DecodeFrom(reader) : std::nullopt;
  if (!local || local->Signature != kLocalHeaderSig) {
    throw ItemFailure(this, item.StoredName, u"its local header is cut short or missing");
  }
  r.Local = *local;
  archive.Seek(int64_t{r.Local.NameLength} + r.Local.ExtraLength, platform::TSeekOrigin::Current);
  const int64_t dataStart = archive.Position();
  const int64_t targetStart = target.Position();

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
    case kMethodDeflate64:
      throw EZAException(55, nullptr, {}, u"\"" + item.StoredName + u"\"");
    default:
      // Nothing of it can be read: a failure also when damaged items are to be kept.
      if (!IsDecodable(item.DataMethod)) {
        throw ItemFailure(this, item.StoredName,
                          u"compression method " + MethodName(item.DataMethod) + u" is not supported");
      }
      result = RunDataLoop(r);
      break;
  }

  if (FSkipFile || FCancelRequest) return false;
  if (cut) result = r.Fail(u"its data is cut short by the central directory");
  if (r.Produced != r.Written) result = r.Fail(u"its data is longer than recorded");
  if (r.Written != r.Expected) result = r.Fail(u"its size differs from the recorded one");
  if (result && checked) {
    if (r.Aes) {
      r.Aes->LoadAuthCode(archive, 0);
      result = !r.Aes->AuthCodeFails(~r.Crc) || r.Fail(u"its authentication code does not match");
    } else {
      result = ~r.Crc == item.Header.Crc32 || r.Fail(u"its CRC-32 does not match");
    }
  }
  if (!result && RereadFromDescriptor(r, dataStart, targetStart)) {
    result = true;
    r.Problem.clear();
  }
  FItemProblem = r.Problem;
  return result;
}

bool TZABaseArchiver::RereadFromDescriptor(TItemReading& r, int64_t dataStart,
                                           int64_t targetStart) {
  // Only a plain stored entry with a descriptor can have its data's end found from the data.
  const TDirItem& item = r.Item;
  if (item.DataMethod != kMethodStored || r.Encrypted || r.Aes ||
      (item.Header.Flags & kFlagDataDescriptor) == 0 || FSpanningMode != TZASpanningMode::smNone ||
      !FDirManager || FSkipFile || FCancelRequest) {
    return false;
  }
  const auto end =
      FindStoredDataEnd(r.Archive, dataStart, static_cast<int64_t>(FDirManager->FDirStart));
  if (!end ||
      (static_cast<int64_t>(end->Length) == r.Expected && end->Crc32 == item.Header.Crc32)) {
    return false;  // nothing else to go by: the data is what the directory says it is
  }
  r.Target.SetSize(targetStart);
  r.Target.SetPosition(targetStart);
  r.Archive.SetPosition(dataStart);
  r.Compressed = r.Expected = static_cast<int64_t>(end->Length);
  r.Written = r.Produced = 0;
  r.Crc = kCrc32Preset;
  FItemSize = r.Expected == 0 ? 2 : r.Expected;
  return RunDataLoop(r) && r.Written == r.Expected && ~r.Crc == end->Crc32;
}

bool TZABaseArchiver::RunDataLoop(TItemReading& r) {
  FSkipFile = false;
  if (r.Encrypted) {
    r.Compressed -= r.Aes ? r.Aes->HeaderLength() + r.Aes->AuthCodeLength()
                          : static_cast<int64_t>(kTraditionalHeaderSize);
    // Data too short to hold its encryption header would have the header read from
    // whatever follows it.
    if (r.Compressed < 0) {
      throw ItemFailure(this, r.Item.StoredName, u"its encryption header is cut short");
    }
    if (!RunPasswordStep(r)) return false;
  }

  uint8_t* input = FItemBuffers.Input(r.Compressed);
  if (r.Item.DataMethod != kMethodStored) {
    r.Decoder = MakeDecoder(r.Item.DataMethod, static_cast<uint64_t>(r.Expected));
    if (!r.Decoder || !r.Decoder->Started()) return r.Fail(u"the decoder could not be started");
    r.Output = FItemBuffers.Output(r.Expected);
    r.OutputSize = FItemBuffers.OutputSize();
  }

  int64_t consumed = 0;
  while (consumed < r.Compressed) {
    const int64_t count = std::min(r.Compressed - consumed, FItemBuffers.InputSize());
    if (!ReadSpan(input, count)) return r.Fail(u"its data is cut short");
    if (!ProcessChunk(r, input, count)) return r.Fail(u"its compressed data is damaged");
    if (FCancelRequest) return false;
    consumed += count;
  }
  return !r.Decoder || r.Decoder->Complete();
}

bool TZABaseArchiver::RunPasswordStep(TItemReading& r) {
  const int64_t headerStart = r.Archive.Position();
  for (;;) {
    r.Archive.SetPosition(headerStart);
    bool passed = false;
    if (r.Aes) {
      LoadEncryptionHeader(this, r, [&] { r.Aes->LoadHeader(r.Archive, 0); });
      // No password is not a password: the short checks would let an empty one through by
      // chance (one classic header in 256) and the item would come out as garbage.
      passed = !FPassword.empty() && r.Aes->VerifyPassword(FPassword);
    } else if (!FPassword.empty()) {
      LoadEncryptionHeader(this, r, [&] {
        passed = CheckTraditionalHeader(r.Archive, FPassword, r.Keys, r.Local.Crc32, r.Local.Time,
                                        r.Local.Flags);
      });
    } else {
      // Without a password there is nothing to check, but a header that is not there still
      // fails the item rather than asking for a password it could never take.
      LoadEncryptionHeader(this, r, [&] {
        std::array<uint8_t, kTraditionalHeaderSize> header{};
        r.Archive.ReadBuffer(header.data(), static_cast<int64_t>(header.size()));
      });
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
          return r.Fail(u"its data is longer than recorded");
      }
      done += piece;
    }
    return true;
  }

  r.Decoder->SetInput(buffer, static_cast<size_t>(count));
  for (;;) {
    FItemDone = r.Produced;
    RaiseDataProgress(r.Item);
    if (FCancelRequest) return true;
    const int64_t produced = r.Decoder->Decode(r.Output, static_cast<size_t>(r.OutputSize));
    if (produced < 0) return r.Fail(u"its compressed data is damaged");
    switch (EmitOutput(r, r.Output, produced, write)) {
      case TEmit::Written:
        break;
      case TEmit::Stopped:
        return true;
      case TEmit::TooLong:
        return r.Fail(u"its data is longer than recorded");
    }
    // A full output buffer may leave inflated bytes behind even when the input is used up.
    const bool outputFull = produced == r.OutputSize;
    if (!r.Decoder->InputLeft() && !outputFull) return true;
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
