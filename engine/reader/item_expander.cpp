#include "engine/reader/item_expander.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "engine/catalogue/dir_item.h"
#include "engine/compress/crc32.h"
#include "engine/crypto/aes_transform.h"
#include "engine/crypto/traditional_cipher.h"
#include "engine/errors/za_exception.h"
#include "engine/reader/item_failure.h"
#include "engine/reader/method_factory.h"
#include "engine/reader/stored_data_end.h"
#include "engine/records/byte_io.h"
#include "engine/records/zip_records.h"
#include "platform/exception.h"
#include "platform/read_full.h"
#include "platform/streams.h"

namespace engine {

namespace {

constexpr int64_t kStoredPieceSize = 65535;  // a stored chunk is passed on in these pieces
constexpr uint16_t kAeVersion = 2;

}  // namespace

// What one Expand call knows about its item while reading it.
struct TItemReading {
  TItemReading(platform::TStream& archive, const TDirItem& item) : Archive(archive), Item(item) {}

  platform::TStream& Archive;
  const TDirItem& Item;
  TLocalFileHeader Local;
  bool Encrypted = false;
  std::unique_ptr<TAESCryptoTransform> Aes;  // AES items only
  TZATraditionalKeys Keys;                   // classic cipher, as the header left them
  int64_t Compressed = 0;                    // bytes of data still to read
  int64_t Expected = 0;                      // recorded uncompressed size
  int64_t ProgressSize = 2;                  // what progress is counted against
  int64_t Written = 0;                       // bytes passed to the sink
  int64_t Produced = 0;                      // bytes the data yielded (may exceed Expected)
  uint32_t Crc = kCrc32Preset;
  std::unique_ptr<TItemDecoder> Decoder;  // compressed items only
  uint8_t* Output = nullptr;              // OutputSize bytes, compressed items only
  int64_t OutputSize = 0;
  bool Stopped = false;   // the sink stopped the item
  bool Skipped = false;   // the password request said skip
  bool Deferred = false;  // the password request could not be asked
  std::u16string Problem;  // the first thing found wrong, for the message

  // Notes what failed (the first cause wins) and gives the failed result.
  bool Fail(std::u16string_view problem) {
    if (Problem.empty()) Problem = problem;
    return false;
  }
};

namespace {

// Runs load, which reads an encryption header; one cut short fails the item by name.
template <typename Load>
void LoadEncryptionHeader(const TComponent* component, const TItemReading& r, Load&& load) {
  try {
    load();
  } catch (const platform::EReadError&) {
    throw ItemFailure(component, r.Item.StoredName, u"its encryption header is cut short");
  }
}

// Reads count bytes of item data; false when the archive ends first.
bool ReadSpan(platform::TStream& archive, uint8_t* bytes, int64_t count) {
  const int64_t got = platform::ReadFull(archive, bytes, count);
  // Continuing on the next volume of a split archive needs the component's volume opening,
  // which single-file archives never use; a short read fails the item.
  return got == count;
}

}  // namespace

TExpandResult TItemExpander::Expand(platform::TStream& archive, const TDirItem& item) {
  problem_.clear();
  const TComponent* owner = settings_.Owner;
  if (item.UsesStrongEncryption())
    throw EZAException(8, owner,
                       u"it is encrypted with PKWARE strong encryption, which is not supported");
  TItemReading r(archive, item);
  r.Encrypted = (item.Header.Flags & kFlagEncrypted) != 0;
  const bool checked = item.Header.VersionNeeded < kVersionNoCipher;
  if (checked && item.CipherKind >= 1 && item.CipherKind <= 3) {
    r.Aes = std::make_unique<TAESCryptoTransform>(64 + 64 * item.CipherKind, kAeVersion,
                                                  settings_.CompressionMethod);
    r.Aes->SelectDirection(kDirectionDecrypt);
    r.Aes->AssignPassword(password_);
  }

  // Only the flags, time and CRC-32 of the local header matter (classic password check),
  // but a header that is cut or is no local header at all means the item's data is not
  // where the directory says: nothing of it can be read.
  std::array<uint8_t, kLocalHeaderSize> raw{};
  const bool whole = archive.Read(raw.data(), static_cast<int64_t>(raw.size())) ==
                     static_cast<int64_t>(raw.size());
  ByteReader reader(raw);
  const auto local = whole ? TLocalFileHeader::DecodeFrom(reader) : std::nullopt;
  if (!local || local->Signature != kLocalHeaderSig) {
    throw ItemFailure(owner, item.StoredName, u"its local header is cut short or missing");
  }
  r.Local = *local;
  archive.Seek(int64_t{r.Local.NameLength} + r.Local.ExtraLength, platform::TSeekOrigin::Current);
  const int64_t dataStart = archive.Position();

  const bool zip64Sizes = item.Header.CompressedSize == kMarker32;
  r.Compressed =
      static_cast<int64_t>(zip64Sizes ? item.Zip64PackedSize : item.Header.CompressedSize);
  const int64_t progressSize =
      static_cast<int64_t>(zip64Sizes ? item.Zip64Size : item.Header.UncompressedSize);
  r.Expected = static_cast<int64_t>(item.UnpackedSize());
  r.ProgressSize = progressSize == 0 ? 2 : progressSize;

  // The data of an item never runs into the central directory. Data cut short there is
  // missing data: the item fails even when what is left happens to pass the size and CRC
  // checks (an empty stored item whose recorded data lies past the end, say), or it would
  // read back or not depending on what an update later writes behind it.
  bool cut = false;
  if (settings_.DirStart >= 0 && dataStart + r.Compressed > settings_.DirStart) {
    r.Compressed = settings_.DirStart - dataStart;
    cut = true;
  }

  sink_.Begin(r.ProgressSize);

  if (item.DataMethod == kMethodDeflate64) {
    throw EZAException(55, nullptr, {}, u"\"" + item.StoredName + u"\"");
  }
  // Nothing of it can be read: a failure also when damaged items are to be kept.
  if (!IsDecodable(item.DataMethod)) {
    throw ItemFailure(owner, item.StoredName,
                      u"compression method " + MethodName(item.DataMethod) + u" is not supported");
  }
  bool result = RunDataLoop(r);

  if (r.Skipped) return TExpandResult::Skipped;
  if (r.Deferred) return TExpandResult::Deferred;
  if (r.Stopped) return TExpandResult::Stopped;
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
  return Finish(r, result, dataStart);
}

TExpandResult TItemExpander::Finish(TItemReading& r, bool result, int64_t dataStart) {
  if (!result && RereadFromDescriptor(r, dataStart)) {
    result = true;
    r.Problem.clear();
  }
  if (r.Stopped) return TExpandResult::Stopped;
  problem_ = r.Problem;
  return result ? TExpandResult::Passed : TExpandResult::Failed;
}

bool TItemExpander::RereadFromDescriptor(TItemReading& r, int64_t dataStart) {
  // Only a plain stored entry with a descriptor can have its data's end found from the data.
  const TDirItem& item = r.Item;
  if (item.DataMethod != kMethodStored || r.Encrypted || r.Aes ||
      (item.Header.Flags & kFlagDataDescriptor) == 0 || settings_.DirStart < 0) {
    return false;
  }
  const auto end = FindStoredDataEnd(r.Archive, dataStart, settings_.DirStart);
  if (!end ||
      (static_cast<int64_t>(end->Length) == r.Expected && end->Crc32 == item.Header.Crc32)) {
    return false;  // nothing else to go by: the data is what the directory says it is
  }
  // The descriptor found may be another entry's (two directory entries pointing at one
  // header, an entry whose front was cut off): what the directory records of this item, where
  // it records anything, must still hold. Only a directory that left them zero defers to it.
  const uint64_t recordedSize = item.UnpackedSize();
  if ((item.Header.Crc32 != 0 && end->Crc32 != item.Header.Crc32) ||
      (recordedSize != 0 && end->Length != recordedSize)) {
    return false;
  }
  sink_.Restart();
  r.Archive.SetPosition(dataStart);
  r.Compressed = r.Expected = static_cast<int64_t>(end->Length);
  r.Written = r.Produced = 0;
  r.Crc = kCrc32Preset;
  r.ProgressSize = r.Expected == 0 ? 2 : r.Expected;
  sink_.Begin(r.ProgressSize);
  return RunDataLoop(r) && r.Written == r.Expected && ~r.Crc == end->Crc32;
}

bool TItemExpander::RunDataLoop(TItemReading& r) {
  if (r.Encrypted) {
    r.Compressed -= r.Aes ? r.Aes->HeaderLength() + r.Aes->AuthCodeLength()
                          : static_cast<int64_t>(kTraditionalHeaderSize);
    // Data too short to hold its encryption header would have the header read from
    // whatever follows it.
    if (r.Compressed < 0) {
      throw ItemFailure(settings_.Owner, r.Item.StoredName, u"its encryption header is cut short");
    }
    if (!RunPasswordStep(r)) return false;
  }

  // The steps depend on the item alone (the buffers make at least this room), never on what
  // the buffers grew to for earlier items: its progress events are the same whoever read
  // what before.
  uint8_t* input = buffers_.Input(r.Compressed);
  if (const auto whole = TryWholeInflate(r, input)) return *whole;
  const int64_t step = std::clamp(r.Compressed, kSmallBufferSize, kReadChunkSize);
  if (r.Item.DataMethod != kMethodStored) {
    r.Decoder = MakeDecoder(r.Item.DataMethod, static_cast<uint64_t>(r.Expected));
    if (!r.Decoder || !r.Decoder->Started()) return r.Fail(u"the decoder could not be started");
    r.Output = buffers_.Output(r.Expected);
    r.OutputSize = std::clamp(r.Expected, kSmallBufferSize, kInflateOutputSize);
  }

  int64_t consumed = 0;
  while (consumed < r.Compressed) {
    const int64_t count = std::min(r.Compressed - consumed, step);
    if (!ReadSpan(r.Archive, input, count)) return r.Fail(u"its data is cut short");
    if (!ProcessChunk(r, input, count)) return r.Fail(u"its compressed data is damaged");
    if (r.Stopped) return false;
    consumed += count;
  }
  return !r.Decoder || r.Decoder->Complete();
}

// A plain deflated item whose data is one read chunk and whose output fits the whole buffer
// is inflated in one call, then passed on in the very pieces, with the very progress points,
// the streaming loop gives it: each piece of OutputSize bytes after Progress(bytes so far),
// and, when the size is a multiple of OutputSize (0 included), one more Progress with
// nothing after it. Data that does not inflate cleanly to exactly the recorded size is left
// to the streaming loop from its first byte, before anything was raised, so what a damaged
// item reports and salvages does not change; data that cannot be read fails as it does
// there. The data loop's result, or nullopt when the streaming loop is to read the item.
std::optional<bool> TItemExpander::TryWholeInflate(TItemReading& r, uint8_t* input) {
  if (!settings_.WholeInflate || !TWholeInflater::Available() || r.Encrypted ||
      r.Item.DataMethod != kMethodDeflated ||
      r.Compressed <= 0 || r.Compressed > kReadChunkSize || r.Expected < 0 ||
      r.Expected > kWholeInflateMaxSize) {
    return std::nullopt;
  }
  const int64_t dataStart = r.Archive.Position();
  if (!ReadSpan(r.Archive, input, r.Compressed)) return r.Fail(u"its data is cut short");
  uint8_t* whole = buffers_.Whole(r.Expected);
  if (!buffers_.Inflater().Inflate(input, static_cast<size_t>(r.Compressed), whole,
                                   static_cast<size_t>(r.Expected))) {
    r.Archive.SetPosition(dataStart);
    return std::nullopt;
  }
  const int64_t pieceSize = std::clamp(r.Expected, kSmallBufferSize, kInflateOutputSize);
  for (;;) {
    if (!sink_.Progress(r.Produced)) {
      r.Stopped = true;
      return false;
    }
    const int64_t piece = std::min(pieceSize, r.Expected - r.Produced);
    // Never more than recorded: Emit only ends the item here when the sink stops it.
    if (!Emit(r, whole + r.Produced, piece)) return false;
    if (piece < pieceSize) return true;
  }
}

bool TItemExpander::RunPasswordStep(TItemReading& r) {
  const int64_t headerStart = r.Archive.Position();
  const TComponent* owner = settings_.Owner;
  for (;;) {
    r.Archive.SetPosition(headerStart);
    bool passed = false;
    if (r.Aes) {
      LoadEncryptionHeader(owner, r, [&] { r.Aes->LoadHeader(r.Archive, 0); });
      // No password is not a password: the short checks would let an empty one through by
      // chance (one classic header in 256) and the item would come out as garbage.
      passed = !password_.empty() && r.Aes->VerifyPassword(password_);
    } else if (!password_.empty()) {
      LoadEncryptionHeader(owner, r, [&] {
        passed = CheckTraditionalHeader(r.Archive, password_, r.Keys, r.Local.Crc32, r.Local.Time,
                                        r.Local.Flags);
      });
    } else {
      // Without a password there is nothing to check, but a header that is not there still
      // fails the item rather than asking for a password it could never take.
      LoadEncryptionHeader(owner, r, [&] {
        std::array<uint8_t, kTraditionalHeaderSize> header{};
        r.Archive.ReadBuffer(header.data(), static_cast<int64_t>(header.size()));
      });
    }
    if (passed) return true;

    switch (sink_.AskPassword(r.Item.StoredName)) {
      case TPasswordAnswer::Skip:
        r.Skipped = true;
        return false;
      case TPasswordAnswer::Defer:
        r.Deferred = true;
        return false;
      case TPasswordAnswer::Retry:
        if (r.Aes && r.Aes->CurrentPassword() != password_) r.Aes->AssignPassword(password_);
        break;
    }
  }
}

// Passes produced bytes on to the sink, never beyond the recorded size: data that yields
// more than it claims (an inflate bomb) stops there and the item fails. False when the item
// ends here (Stopped or failed).
bool TItemExpander::Emit(TItemReading& r, const uint8_t* data, int64_t count) {
  r.Produced += count;
  const int64_t room = std::max<int64_t>(r.Expected - r.Written, 0);
  const int64_t n = std::min(count, room);
  if (n > 0) {
    // An AES item is checked by its authentication code alone.
    if (!r.Aes) r.Crc = CalcCrc32(r.Crc, data, static_cast<int32_t>(n));
    if (!sink_.Write(data, n)) {
      r.Stopped = true;
      return false;
    }
    r.Written += n;
  }
  return n == count || r.Fail(u"its data is longer than recorded");
}

bool TItemExpander::ProcessChunk(TItemReading& r, uint8_t* buffer, int64_t count) {
  if (count <= 0) return false;
  if (r.Encrypted) {
    if (r.Aes) {
      std::span<uint8_t> bytes(buffer, static_cast<size_t>(count));
      r.Aes->DecryptBlock(bytes, 0, bytes, 0, static_cast<int32_t>(count));
    } else {
      TraditionalDecrypt(r.Keys, buffer, static_cast<size_t>(count));
    }
  }

  if (r.Item.DataMethod == kMethodStored) {
    for (int64_t done = 0; done < count;) {
      const int64_t piece = std::min(count - done, kStoredPieceSize);
      if (!sink_.Progress(r.Produced + piece)) r.Stopped = true;
      if (r.Stopped) return true;  // the data loop abandons the item
      if (!Emit(r, buffer + done, piece)) return r.Stopped;
      done += piece;
    }
    return true;
  }

  r.Decoder->SetInput(buffer, static_cast<size_t>(count));
  for (;;) {
    if (!sink_.Progress(r.Produced)) r.Stopped = true;
    if (r.Stopped) return true;
    const int64_t produced = r.Decoder->Decode(r.Output, static_cast<size_t>(r.OutputSize));
    if (produced < 0) return r.Fail(u"its compressed data is damaged");
    if (!Emit(r, r.Output, produced)) return r.Stopped;
    // A full output buffer may leave inflated bytes behind even when the input is used up.
    const bool outputFull = produced == r.OutputSize;
    if (!r.Decoder->InputLeft() && !outputFull) return true;
  }
}

}  // namespace engine
