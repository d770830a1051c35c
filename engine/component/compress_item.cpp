// CompressItem: one source file's data written as an entry's data — optional encryption
// header, stored or deflated chunks, optional AES authentication code — with the CRC-32,
// sizes, method and Zip64 values filled into the item.
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "engine/catalogue/dir_item.h"
#include "engine/component/base_archiver.h"
#include "engine/compress/compression_modes.h"
#include "engine/compress/crc32.h"
#include "engine/compress/deflate_stream.h"
#include "engine/crypto/aes_transform.h"
#include "engine/crypto/traditional_cipher.h"
#include "engine/errors/za_exception.h"
#include "platform/streams.h"

namespace engine {

namespace {

constexpr uint64_t kNeedsZip64 = 0xFFFFFFFF;

bool IsAes(TZACryptoAlgorithm method) {
  return method != TZACryptoAlgorithm::caPkzipClassic;
}

// Reads up to count bytes, going on after partial reads until the source ends.
int64_t ReadFull(platform::TStream& source, uint8_t* buffer, int64_t count) {
  int64_t got = 0;
  while (got < count) {
    const int64_t n = source.Read(buffer + got, count - got);
    if (n <= 0) break;
    got += n;
  }
  return got;
}

}  // namespace

bool TZABaseArchiver::CompressItem(platform::TStream& source, platform::TStream& target,
                                   TDirItem& item) {
  source.SetPosition(0);
  uint32_t crc = kCrc32Preset;
  int64_t bytesRead = 0;
  int64_t bytesWritten = 0;
  const int64_t chunk = ChunkSizeForMode(item.PackMode);
  const bool encrypted = !item.EntryPassword.empty();
  const bool aes = encrypted && IsAes(EncryptionMethod);

  TCentralFileHeader header = item.Header;
  bool hasZip64 = item.HasZip64;
  uint64_t zip64Size = item.Zip64Size;
  uint64_t zip64PackedSize = item.Zip64PackedSize;

  std::unique_ptr<TAESCryptoTransform> transform;
  if (aes) {
    // The item's own method is what the data really gets (stored for a no-compression mask).
    transform =
        std::make_unique<TAESCryptoTransform>(AesKeyBits(EncryptionMethod), 2, item.DataMethod);
    header.Method = kMethodAes;
  }

  // One input buffer and one reused output buffer bound memory whatever the file's size.
  std::vector<uint8_t> input(
      static_cast<size_t>(std::max<int64_t>(0, std::min(source.Size(), chunk))));
  std::vector<uint8_t> output;
  TDeflateStream deflater(item.PackMode);

  TZATraditionalKeys keys;
  if (encrypted) {
    // The classic header carries the CRC, so it must be known before any data is written.
    for (;;) {
      const int64_t n = ReadFull(source, input.data(), static_cast<int64_t>(input.size()));
      if (n <= 0) break;
      crc = CalcCrc32(crc, input.data(), static_cast<int32_t>(n));
      if (n < static_cast<int64_t>(input.size())) break;
    }
    source.SetPosition(0);
    std::vector<uint8_t> head;
    if (aes) {
      transform->SelectDirection(kDirectionEncrypt);
      transform->AssignPassword(item.EntryPassword);
      head = transform->BuildHeader();
    } else {
      const auto classic = BuildTraditionalHeader(item.EntryPassword, ~crc, keys);
      head.assign(classic.begin(), classic.end());
    }
    if (!WriteWithRetry(target, head.data(), static_cast<int64_t>(head.size()))) {
      bytesRead = -1;  // given up before any data: the item cannot be complete
    } else {
      bytesWritten += static_cast<int64_t>(head.size());
    }
  }

  FItemSize = source.Size();
  while (bytesRead >= 0 && source.Size() > bytesRead) {
    const int64_t size = source.Size();
    FItemDone = bytesRead;
    bool cancel = false;
    DoFileProgress(item.SourcePath,
                   FItemSize > 0 ? static_cast<double>(FItemDone) / FItemSize * 100.0 : 0.0,
                   item.PendingOp, TZAProgressPhase::ppProcess, cancel);
    if (cancel) FCancelRequest = true;
    if (FCancelRequest) break;
    cancel = false;
    DoOverallProgress(FTotalBytes > 0 ? static_cast<double>(FBytesDone + FItemDone) /
                                            static_cast<double>(FTotalBytes) * 100.0
                                      : 50.0,
                      item.PendingOp, TZAProgressPhase::ppProcess, cancel);
    if (cancel) FCancelRequest = true;
    if (FCancelRequest) break;

    const int64_t count = std::min(size - bytesRead, chunk);
    if (static_cast<int64_t>(input.size()) < count) input.resize(static_cast<size_t>(count));
    if (ReadFull(source, input.data(), count) < count) break;
    if (!encrypted) crc = CalcCrc32(crc, input.data(), static_cast<int32_t>(count));

    uint8_t* data = input.data();
    size_t length = static_cast<size_t>(count);
    if (item.DataMethod == kMethodDeflated) {
      length = deflater.Deflate(input.data(), static_cast<size_t>(count), size - bytesRead == count,
                                output);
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
      break;
    }
    bytesWritten += static_cast<int64_t>(length);
  }
  if (bytesRead < 0) bytesRead = 0;

  const int64_t sourceSize = source.Size();
  FBytesDone += sourceSize;

  const bool complete = sourceSize == bytesRead && !FCancelRequest;
  if (aes && complete) {
    const std::vector<uint8_t> code = transform->FinishAuthCode();
    if (WriteWithRetry(target, code.data(), static_cast<int64_t>(code.size())))
      bytesWritten += static_cast<int64_t>(code.size());
  }

  header.Crc32 = aes ? 0 : ~crc;
  header.CompressedSize = static_cast<uint32_t>(bytesWritten);
  header.UncompressedSize = static_cast<uint32_t>(sourceSize);

  if (!complete) {
    if (FCancelRequest) return false;
    throw EZAException(34, this, {TFormatArg(int64_t{sourceSize}), TFormatArg(int64_t{bytesRead})});
  }

  const bool always = Zip64Mode == TZip64Mode::zmAlways;
  if (static_cast<uint64_t>(bytesWritten) >= kNeedsZip64 || always) {
    hasZip64 = true;
    header.CompressedSize = kMarker32;
    zip64PackedSize = static_cast<uint64_t>(bytesWritten);
  }
  if (static_cast<uint64_t>(sourceSize) >= kNeedsZip64 || always) {
    hasZip64 = true;
    header.UncompressedSize = kMarker32;
    zip64Size = static_cast<uint64_t>(sourceSize);
  }
  if (hasZip64 && Zip64Mode == TZip64Mode::zmDisabled)
    throw EZAException(41, this, {TFormatArg(item.SourcePath)});
  if (sourceSize == 0) {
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

}  // namespace engine
