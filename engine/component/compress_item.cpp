// CompressItem: one source file's data written as an entry's data — optional encryption
// header, stored or deflated chunks, optional AES authentication code — with the CRC-32,
// sizes, method and Zip64 values filled into the item.
#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/catalogue/dir_item.h"
#include "engine/component/base_archiver.h"
#include "engine/compress/compression_modes.h"
#include "engine/compress/crc32.h"
#include "engine/compress/deflate_stream.h"
#include "engine/compress/pack_source.h"
#include "engine/crypto/aes_transform.h"
#include "engine/crypto/traditional_cipher.h"
#include "engine/errors/za_exception.h"
#include "engine/parallel/chunk_reader.h"
#include "engine/parallel/entry_packer.h"
#include "platform/exception.h"
#include "platform/read_full.h"
#include "platform/streams.h"

namespace engine {

namespace {

constexpr uint64_t kNeedsZip64 = 0xFFFFFFFF;

bool IsAes(TZACryptoAlgorithm method) {
  return method != TZACryptoAlgorithm::caPkzipClassic;
}

// Fills the item's CRC, sizes and Zip64 values once its data is written (header: the item's
// header as the data was written). False, with the item unchanged, when the sizes need Zip64
// and mode disables it.
bool FinishItem(TDirItem& item, TCentralFileHeader header, uint32_t crc, int64_t bytesWritten,
                int64_t itemSize, bool aes, TZip64Mode mode) {
  bool hasZip64 = item.HasZip64;
  uint64_t zip64Size = item.Zip64Size;
  uint64_t zip64PackedSize = item.Zip64PackedSize;
  header.Crc32 = aes ? 0 : ~crc;
  header.CompressedSize = static_cast<uint32_t>(bytesWritten);
  header.UncompressedSize = static_cast<uint32_t>(itemSize);

  const bool always = mode == TZip64Mode::zmAlways;
  if (static_cast<uint64_t>(bytesWritten) >= kNeedsZip64 || always) {
    hasZip64 = true;
    header.CompressedSize = kMarker32;
    zip64PackedSize = static_cast<uint64_t>(bytesWritten);
  }
  if (static_cast<uint64_t>(itemSize) >= kNeedsZip64 || always) {
    hasZip64 = true;
    header.UncompressedSize = kMarker32;
    zip64Size = static_cast<uint64_t>(itemSize);
  }
  if (hasZip64 && mode == TZip64Mode::zmDisabled) return false;
  if (itemSize == 0) {
    item.DataMethod = kMethodStored;
    // An AES entry keeps method 99 so its records agree with its AES block.
    if (!aes) header.Method = kMethodStored;
  }

  item.Header = header;
  item.HasZip64 = hasZip64;
  item.Zip64Size = zip64Size;
  item.Zip64PackedSize = zip64PackedSize;
  return true;
}

// The source's reads and sizes: a failing device fails this item with its cause (never the
// archive, and never as a file that merely changed while it was read).
class TSourceReader {
 public:
  TSourceReader(const TComponent* owner, platform::TStream& source)
      : owner_(owner), source_(source) {}
  int64_t Read(uint8_t* buffer, int64_t count) {
    return Guard([&] { return platform::ReadFull(source_, buffer, count); });
  }
  int64_t Size() {
    return Guard([&] { return source_.Size(); });
  }
  std::span<uint8_t> Next(parallel::TChunkReader& ahead) {
    std::span<uint8_t> chunk;
    Guard([&] {
      chunk = ahead.Next();
      return int64_t{0};
    });
    return chunk;
  }
  int64_t KnownSize() {
    return Guard([&] { return source_.KnownSize(); });
  }
  void Rewind() {
    Guard([&] {
      source_.SetPosition(0);
      return int64_t{0};
    });
  }

 private:
  template <typename F>
  int64_t Guard(F&& call) {
    try {
      return call();
    } catch (const platform::EReadError& e) {
      throw EZAException(34, owner_, {TFormatArg(int64_t{0}), TFormatArg(int64_t{0})})
          .CausedBy(e.SystemError(), u"the file cannot be read");
    }
  }

  const TComponent* owner_;
  platform::TStream& source_;
};

// The chunks of an item's data, each with the CRC-32 and SHA-256 taken: read here, or, for a
// large file stored as it is, read ahead on a worker while this thread writes.
class TChunkSource {
 public:
  TChunkSource(TSourceReader& reader, platform::TStream& source, int64_t size, int64_t chunk,
               bool digest, bool ahead, std::shared_ptr<parallel::TPageBlock>* spare)
      : reader_(reader) {
    if (digest) hasher_.emplace();
    if (ahead) {
      ahead_.emplace(source, size, chunk, digest, 4, spare);
    } else {
      input_ = std::make_unique_for_overwrite<uint8_t[]>(
          static_cast<size_t>(std::max<int64_t>(1, std::min(size, chunk))));
    }
  }
  // Up to count bytes (count <= chunk); fewer at the source's end or after a failed read.
  std::span<uint8_t> Next(int64_t count) {
    if (ahead_) return reader_.Next(*ahead_);
    const int64_t got = reader_.Read(input_.get(), count);
    crc_ = CalcCrc32(crc_, input_.get(), static_cast<int32_t>(got));
    if (hasher_) hasher_->Update(input_.get(), static_cast<size_t>(got));
    return {input_.get(), static_cast<size_t>(got)};
  }
  // The reading is over: the source is this thread's again.
  void End() {
    if (ahead_) ahead_->End();
  }
  uint32_t Crc() const { return ahead_ ? ahead_->Crc() : crc_; }
  std::optional<TSha256Digest> Digest() {
    if (ahead_) return ahead_->Sha256();
    if (!hasher_) return std::nullopt;
    return hasher_->Final();
  }

 private:
  TSourceReader& reader_;
  std::unique_ptr<uint8_t[]> input_;
  uint32_t crc_ = kCrc32Preset;
  std::optional<TSha256> hasher_;
  std::optional<parallel::TChunkReader> ahead_;
};

}  // namespace

bool TZABaseArchiver::CompressItem(platform::TStream& source, platform::TStream& target,
                                   TDirItem& item) {
  TSourceReader reader(this, source);
  reader.Rewind();
  FItemChanged = false;
  // The entry holds the source's bytes up to the size it has now. A file written to while it
  // is read (a log) is stored as a snapshot of its first bytes, with every record agreeing;
  // a file that shrinks is stored as far as it still reaches.
  const int64_t sourceSize = std::max<int64_t>(0, reader.KnownSize());
  int64_t itemSize = sourceSize;
  int64_t bytesRead = 0;
  int64_t bytesWritten = 0;
  bool givenUp = false;
  bool readFailed = false;
  const int64_t chunk = ChunkSizeForMode(item.PackMode);
  const bool encrypted = !item.EntryPassword.empty();
  const bool aes = encrypted && IsAes(EncryptionMethod);

  TCentralFileHeader header = item.Header;

  std::unique_ptr<TAESCryptoTransform> transform;
  if (aes) {
    // The item's own method is what the data really gets (stored for a no-compression mask).
    transform =
        std::make_unique<TAESCryptoTransform>(AesKeyBits(EncryptionMethod), 2, item.DataMethod);
    header.Method = kMethodAes;
  }

  // One input buffer (a few when read ahead) and one reused output buffer bound memory
  // whatever the file's size.
  std::vector<uint8_t> output;
  TDeflateStream deflater(item.PackMode);

  TZATraditionalKeys keys;
  uint32_t headerCrc = kCrc32Preset;  // what the classic header was keyed with
  if (encrypted) {
    // The classic header carries the CRC, so it must be known before any data is written.
    const auto input = std::make_unique_for_overwrite<uint8_t[]>(
        static_cast<size_t>(std::max<int64_t>(1, std::min(sourceSize, chunk))));
    for (int64_t done = 0; done < sourceSize;) {
      const int64_t want = std::min(sourceSize - done, chunk);
      const int64_t n = reader.Read(input.get(), want);
      headerCrc = CalcCrc32(headerCrc, input.get(), static_cast<int32_t>(n));
      done += n;
      if (n < want) break;
    }
    reader.Rewind();
    std::vector<uint8_t> head;
    if (aes) {
      transform->SelectDirection(kDirectionEncrypt);
      transform->AssignPassword(item.EntryPassword.str());
      head = transform->BuildHeader();
    } else {
      const auto classic = BuildTraditionalHeader(item.EntryPassword.str(), ~headerCrc, keys);
      head.assign(classic.begin(), classic.end());
    }
    if (WriteWithRetry(target, head.data(), static_cast<int64_t>(head.size())))
      bytesWritten += static_cast<int64_t>(head.size());
    else
      givenUp = true;  // before any data: the item cannot be complete
  }

  // Reading ahead pays where the writes are the work: stored data of more than one chunk.
  const bool ahead = !encrypted && item.DataMethod != kMethodDeflated && sourceSize > chunk &&
                     Options.Threads != 1;
  // The packer keeps the read-ahead buffers from one large file to the next.
  TChunkSource chunks(reader, source, sourceSize, chunk, Options.DigestData, ahead,
                      FPacker ? &FPacker->ChunkBlock() : nullptr);
  FItemSize = sourceSize;
  while (!givenUp && bytesRead < itemSize) {
    if (!ReportItemProgress(item, bytesRead)) break;

    int64_t count = std::min(itemSize - bytesRead, chunk);
    const std::span<uint8_t> got = chunks.Next(count);
    if (static_cast<int64_t>(got.size()) < count) {
      chunks.End();
      // A source still longer than what arrived failed to read; otherwise it shrank, and
      // what arrived is its end.
      if (reader.Size() > bytesRead + static_cast<int64_t>(got.size())) {
        readFailed = true;
        break;
      }
      FItemChanged = true;
      count = static_cast<int64_t>(got.size());
      itemSize = bytesRead + count;
    }
    const bool last = bytesRead + count == itemSize;

    uint8_t* data = got.data();
    size_t length = static_cast<size_t>(count);
    if (item.DataMethod == kMethodDeflated && itemSize > 0) {
      length = deflater.Deflate(got.data(), static_cast<size_t>(count), last, output);
      data = output.data();
    }
    bytesRead += count;

    if (encrypted) {
      if (aes) {
        std::span<uint8_t> span(data, length);
        transform->EncryptBlock(span, 0, span, 0, static_cast<int32_t>(length));
      } else {
        TraditionalEncrypt(keys, data, 0, length);
      }
    }
    if (!WriteWithRetry(target, data, static_cast<int64_t>(length))) {
      bytesRead -= count;
      givenUp = true;
      break;
    }
    bytesWritten += static_cast<int64_t>(length);
    if (FWriteBack) FWriteBack();
  }

  chunks.End();
  const uint32_t crc = chunks.Crc();
  FBytesDone += sourceSize;
  const bool complete = bytesRead == itemSize && !givenUp && !readFailed && !FCancelRequest;
  if (complete && !FItemChanged && reader.Size() != sourceSize) FItemChanged = true;
  if (!complete) {
    if (FCancelRequest) return false;
    throw EZAException(34, this, {TFormatArg(reader.Size()), TFormatArg(bytesRead)});
  }
  // The classic header's check byte came from the first reading: data that changed between
  // the two readings would read back as a wrong password.
  if (encrypted && !aes && crc != headerCrc)
    throw EZAException(34, this, {TFormatArg(reader.Size()), TFormatArg(bytesRead)});

  if (aes) {
    const std::vector<uint8_t> code = transform->FinishAuthCode();
    if (WriteWithRetry(target, code.data(), static_cast<int64_t>(code.size())))
      bytesWritten += static_cast<int64_t>(code.size());
  }

  if (!FinishItem(item, header, crc, bytesWritten, itemSize, aes, Zip64Mode))
    throw EZAException(41, this, {TFormatArg(item.SourcePath)});
  if (const auto digest = chunks.Digest()) DoDataDigest(item, *digest);
  return true;
}

// The events before each chunk of an item's data: its own progress, then the whole run's.
// False once a cancel was asked for (by either answer or before).
bool TZABaseArchiver::ReportItemProgress(const TDirItem& item, int64_t done) {
  FItemDone = done;
  bool cancel = false;
  DoFileProgress(item.SourcePath,
                 FItemSize > 0 ? static_cast<double>(FItemDone) / FItemSize * 100.0 : 0.0,
                 item.PendingOp, TZAProgressPhase::ppProcess, cancel);
  if (cancel) FCancelRequest = true;
  if (FCancelRequest) return false;
  cancel = false;
  DoOverallProgress(FTotalBytes > 0 ? static_cast<double>(FBytesDone + FItemDone) /
                                          static_cast<double>(FTotalBytes) * 100.0
                                    : 50.0,
                    item.PendingOp, TZAProgressPhase::ppProcess, cancel);
  if (cancel) FCancelRequest = true;
  return !FCancelRequest;
}

bool TZABaseArchiver::WritePackedItem(parallel::TPackedEntry& packed, platform::TStream& target,
                                      TDirItem& item) {
  const TPackedSource& source = packed.Source;
  FItemChanged = false;
  const int64_t sourceSize = source.SourceSize;
  const int64_t itemSize = source.ItemSize;
  int64_t bytesRead = 0;
  int64_t bytesWritten = 0;
  bool givenUp = false;
  FItemSize = sourceSize;

  // The events of the data loop, raised before each chunk as when reading the file here.
  auto progress = [&] { return ReportItemProgress(item, bytesRead); };

  // Packed in memory: written from there. In a temporary file: read back chunk by chunk.
  const uint8_t* held = packed.Held();
  std::unique_ptr<uint8_t[]> buffer;
  int64_t bufferSize = 0;
  int64_t outputStart = 0;
  bool stopped = false;
  for (const TPackedChunk& chunk : source.Chunks) {
    if (!progress()) {
      stopped = true;
      break;
    }
    const int64_t length = chunk.OutputEnd - outputStart;
    const uint8_t* bytes = nullptr;
    if (held) {
      bytes = held + outputStart;
    } else {
      if (length > bufferSize) {
        buffer = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(length));
        bufferSize = length;
      }
      packed.Data->ReadBuffer(buffer.get(), length);
      bytes = buffer.get();
    }
    if (!WriteWithRetry(target, bytes, length)) {
      givenUp = true;
      break;
    }
    outputStart = chunk.OutputEnd;
    bytesRead = chunk.InputEnd;
    bytesWritten += length;
  }
  // The chunk whose reading failed had its events too.
  if (source.ReadFailed && !stopped && !givenUp) progress();

  FBytesDone += sourceSize;
  const bool complete = bytesRead == itemSize && !givenUp && !source.ReadFailed && !FCancelRequest;
  if (!complete) {
    if (FCancelRequest) return false;
    throw EZAException(34, this, {TFormatArg(source.SizeAfter), TFormatArg(bytesRead)});
  }
  FItemChanged = source.Changed;
  if (!FinishItem(item, item.Header, source.Crc, bytesWritten, itemSize, false, Zip64Mode))
    throw EZAException(41, this, {TFormatArg(item.SourcePath)});
  if (source.Sha256) DoDataDigest(item, *source.Sha256);
  return true;
}

}  // namespace engine
