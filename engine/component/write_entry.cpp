// WriteEntry: one pending item written as a local header, name, extra field and data, the
// local header rewritten once the sizes and CRC are known. Per-entry engine errors go to
// OnProcessFileFailure; the commit acts on the answer.
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "engine/catalogue/dir_array.h"
#include "engine/catalogue/dir_item.h"
#include "engine/component/base_archiver.h"
#include "engine/compress/zlib_error.h"
#include "engine/crypto/aes_transform.h"
#include "engine/directory/item_fields.h"
#include "engine/errors/za_exception.h"
#include "engine/parallel/entry_packer.h"
#include "engine/paths/stored_names.h"
#include "engine/records/byte_io.h"
#include "engine/records/unix_fields.h"
#include "engine/records/zip_records.h"
#include "platform/exception.h"
#include "platform/host_paths.h"
#include "platform/streams.h"

namespace engine {

namespace {

constexpr uint64_t kNeedsZip64 = 0xFFFFFFFF;
constexpr uint32_t kDirectoryAttr = 0x10;
constexpr size_t kZip64CentralMaxBlock = 4 + 8 + 8 + 8 + 4;  // every value present

uint16_t ShareBits(TZAFileShareMode mode) {
  switch (mode) {
    case TZAFileShareMode::smShareCompat:
      return platform::fmShareCompat;
    case TZAFileShareMode::smShareExclusive:
      return platform::fmShareExclusive;
    case TZAFileShareMode::smShareDenyWrite:
      return platform::fmShareDenyWrite;
    case TZAFileShareMode::smShareDenyRead:
      return platform::fmShareDenyRead;
    case TZAFileShareMode::smShareDenyNone:
      return platform::fmShareDenyNone;
  }
  return platform::fmShareDenyNone;
}

// Worst case of what deflate (with a sync marker per chunk) and encryption add to a source.
uint64_t PackedSizeBound(uint64_t size, bool deflated, bool encrypted) {
  constexpr uint64_t kCipherOverhead = 28;  // AES salt, verifier and code; classic needs 12
  return size + (deflated ? size / 1000 + 1024 : 0) + (encrypted ? kCipherOverhead : 0);
}

// The source an entry's data comes from: a file this entry opens, or the item's own stream,
// which gets its position back when the entry is done with it.
class TEntrySource {
 public:
  TEntrySource() = default;
  TEntrySource(const TEntrySource&) = delete;
  TEntrySource& operator=(const TEntrySource&) = delete;
  ~TEntrySource() { Release(); }

  void Open(const std::u16string& path, uint16_t mode) {
    file_ = std::make_unique<platform::TFileStream>(path, mode);
    stream_ = file_.get();
  }
  void Borrow(platform::TStream& stream, int64_t position) {
    stream_ = &stream;
    old_position_ = stream.Position();
    stream.SetPosition(position);
  }
  platform::TStream* Get() const { return stream_; }
  void Release() noexcept {
    if (!file_ && stream_) {
      try {
        stream_->SetPosition(old_position_);
      } catch (...) {
      }
    }
    file_.reset();
    stream_ = nullptr;
  }

 private:
  std::unique_ptr<platform::TFileStream> file_;
  platform::TStream* stream_ = nullptr;
  int64_t old_position_ = 0;
};

// Replaces any earlier block with the same tag (a retried entry must not repeat its blocks
// in the central directory).
void PutBlock(std::vector<TExtraBlock>& blocks, TExtraBlock block) {
  std::erase_if(blocks, [&](const TExtraBlock& b) { return b.HeaderId == block.HeaderId; });
  blocks.push_back(std::move(block));
}

// A written entry needs its metadata no more (its blocks hold it now), and its blocks take
// no more room than they need, so a catalogue of many new entries holds little more than one
// read. The source's path stays: a moved file is removed after the commit, and the caller
// may ask which sources were written.
void ForgetWhatOnlyWritingNeeded(TDirItem& item) {
  item.UnixMeta.reset();
  for (TExtraBlock& block : item.ExtraBlocks) block.BlockData.shrink_to_fit();
  item.ExtraBlocks.shrink_to_fit();
}

std::vector<uint8_t> EncodeBlock(const TExtraBlock& block) {
  std::vector<uint8_t> bytes;
  ByteWriter w(bytes);
  EncodeExtraBlock(w, block);
  return bytes;
}

std::vector<uint8_t> EncodeLocal(const TLocalFileHeader& header) {
  std::vector<uint8_t> bytes;
  ByteWriter w(bytes);
  header.EncodeTo(w);
  return bytes;
}

}  // namespace

uint16_t TZABaseArchiver::OpenModeForSources() const {
  // With Unix metadata kept, a link is an entry of its own: one that replaced a file since
  // the search must fail the open, never be read through.
  return platform::fmOpenRead | ShareBits(Options.ShareMode) |
         (Options.StoreUnixMetadata ? platform::fmBackupSource : 0);
}

bool TZABaseArchiver::WriteEntry(int32_t index, TZAAction& action) {
  UpdateCompressionMethod();
  FItemChanged = false;  // set by CompressItem for this entry only
  TDirItem& item = Entries().ItemRef(index);
  const TZAProcessOperation op = item.PendingOp;
  const bool fromDisk = op == TZAProcessOperation::poAdd || op == TZAProcessOperation::poMove;
  const std::u16string shownName = fromDisk ? item.SourcePath : DiskNameOf(item.StoredName);

  bool cancel = false;
  DoFileProgress(shownName, 0.0, op, TZAProgressPhase::ppStart, cancel);
  if (cancel) {
    FCancelRequest = true;
    return false;
  }

  TEntrySource source;
  std::unique_ptr<parallel::TPackedEntry> packed;
  try {
    if (!FArchiveStream) throw EZAException(13, this);  // answered with an abort below
    platform::TStream& archive = *FArchiveStream;
    const std::optional<TExtraBlock> unicodePath = PrepareEntryName(item, Options.OEMFileNames);
    const std::string nameBytes = item.HeaderName.str();
    item.HasZip64 = false;

    const bool isFolder = (item.Header.ExternalAttr & kDirectoryAttr) != 0;
    if (item.SourceStream) {
      source.Borrow(*item.SourceStream, item.SourcePos);
    } else if (!isFolder) {
      // Only what the host cannot hold is too long; deep trees beyond 259 characters are
      // stored like any other.
      if (platform::HostPathTooLong(item.SourcePath))
        throw EZAException(61, this, {TFormatArg(item.SourcePath)});
      // A worker may have read (and packed) the file already; it failed to open it just as
      // this thread would have.
      if (FPacker) packed = FPacker->Take(item.SourcePath);
      const auto openFailed = [&](int systemError) {
        const EZAException failure(33, this, {TFormatArg(item.SourcePath)});
        return systemError != 0 ? failure.CausedBy(systemError) : failure;
      };
      if (packed && packed->State == parallel::TPackedEntry::TState::OpenFailed)
        throw openFailed(packed->OpenError);
      if (!packed) {
        try {
          source.Open(item.SourcePath, OpenModeForSources());
        } catch (const platform::Exception& e) {
          throw openFailed(e.SystemError());
        }
      }
    }
    const bool hasSource = packed || source.Get();
    uint64_t sourceSize = 0;
    try {
      if (packed) {
        sourceSize = static_cast<uint64_t>(packed->Source.SourceSize);
      } else if (source.Get()) {
        sourceSize = static_cast<uint64_t>(source.Get()->KnownSize());
      }
    } catch (const platform::EReadError& e) {
      // A size that cannot be learnt is no size of 0: nothing is written for the item.
      throw EZAException(33, this, {TFormatArg(item.SourcePath)})
          .CausedBy(e.SystemError(), u"its size cannot be read");
    }
    const bool always = Zip64Mode == TZip64Mode::zmAlways;

    const uint64_t headerPos = static_cast<uint64_t>(archive.Position());
    if (headerPos >= kNeedsZip64 || always) {
      item.HasZip64 = true;
      item.Header.LocalHeaderOffset = kMarker32;
      item.Zip64HeaderPos = headerPos;
    } else {
      item.Header.LocalHeaderOffset = static_cast<uint32_t>(headerPos);
    }

    // A source just under 4 GiB may still deflate (or encrypt) past it; its local header
    // then needs the Zip64 block too, or the rewrite would have nowhere to put the size.
    const bool sizeNeedsZip64 =
        hasSource && (sourceSize >= kNeedsZip64 || always ||
                         (Zip64Mode != TZip64Mode::zmDisabled &&
                          PackedSizeBound(sourceSize, item.DataMethod == kMethodDeflated,
                                          !item.EntryPassword.empty()) >= kNeedsZip64));

    uint16_t version = Options.OEMFileNames ? kVersionDefault : kVersionAnsiNames;
    if (item.HasZip64 || sourceSize >= kNeedsZip64 || sizeNeedsZip64) version = kVersionZip64;
    item.Header.VersionMadeBy = item.UnixMeta ? UnixVersionMadeBy(version) : version;
    item.Header.VersionNeeded = version;

    const bool aes = !item.EntryPassword.empty() && !isFolder &&
                     EncryptionMethod != TZACryptoAlgorithm::caPkzipClassic;
    TLocalFileHeader local;
    local.VersionNeeded = version;
    local.Flags = item.Header.Flags;
    local.Method = aes ? kMethodAes : item.Header.Method;
    local.Time = item.Header.Time;
    local.Date = item.Header.Date;
    local.Crc32 = item.Header.Crc32;
    local.CompressedSize = 0;
    if (!hasSource) {
      local.UncompressedSize = 0;
    } else if (sizeNeedsZip64) {
      local.UncompressedSize = kMarker32;
      item.HasZip64 = true;
    } else {
      local.UncompressedSize = static_cast<uint32_t>(sourceSize);
    }
    const bool localZip64 = local.UncompressedSize == kMarker32;
    const size_t extraLength = (localZip64 ? kZip64LocalBlockSize : 0) +
                               (UnicodeFilenames ? 2 * item.StoredName.size() + 12 : 0) +
                               (aes ? 4 + kAesDataSize : 0) +
                               (unicodePath ? 4 + unicodePath->BlockData.size() : 0);
    // Names longer than the 16-bit length fields can declare cannot be written at all.
    if (nameBytes.size() > 0xFFFF || extraLength > 0xFFFF)
      throw EZAException(61, this, {TFormatArg(item.SourcePath)});

    // The Unix blocks go after every other block, in both headers; a retried entry gets them
    // afresh. Extended attributes that would push either extra field past its 16-bit length
    // are left out, and the entry is named once it is written.
    std::vector<TExtraBlock> unixLocal;
    std::vector<TExtraBlock> unixCentral;
    bool xattrsLeftOut = false;
    if (item.UnixMeta) {
      std::erase_if(item.ExtraBlocks, [](const TExtraBlock& b) { return IsUnixBlock(b.HeaderId); });
      const size_t centralOthers =
          extraLength - (localZip64 ? kZip64LocalBlockSize : 0) + kZip64CentralMaxBlock;
      // Our own block is missing when its attributes alone passed what one block holds.
      const auto fits = [&] {
        return std::ranges::any_of(unixLocal,
                                   [](const TExtraBlock& b) {
                                     return b.HeaderId == kUnixMetadataTag;
                                   }) &&
               extraLength + ExtraFieldSize(unixLocal) <= 0xFFFF &&
               centralOthers + ExtraFieldSize(unixCentral) <= 0xFFFF;
      };
      for (const bool withXattrs : {true, false}) {
        unixLocal = BuildUnixBlocks(*item.UnixMeta, TBlockForm::Local, withXattrs);
        unixCentral = BuildUnixBlocks(*item.UnixMeta, TBlockForm::Central, withXattrs);
        xattrsLeftOut = !withXattrs;
        if (fits() || item.UnixMeta->Xattrs.empty()) break;
      }
      if (!fits()) throw EZAException(61, this, {TFormatArg(item.SourcePath)});
    }
    const size_t localLength = extraLength + ExtraFieldSize(unixLocal);
    local.NameLength = static_cast<uint16_t>(nameBytes.size());
    local.ExtraLength = static_cast<uint16_t>(localLength);

    if (Zip64Mode == TZip64Mode::zmDisabled && item.HasZip64) {
      source.Release();
      throw EZAException(43, this, {TFormatArg(item.SourcePath)});
    }

    // Names whose 8-bit form is long are written whole: the header declares their length.
    std::vector<uint8_t> head = EncodeLocal(local);
    head.insert(head.end(), nameBytes.begin(), nameBytes.end());
    bool written = WriteWithRetry(archive, head.data(), static_cast<int64_t>(head.size()));
    if (written && localZip64)
      archive.Seek(static_cast<int64_t>(kZip64LocalBlockSize), platform::TSeekOrigin::Current);
    if (written && UnicodeFilenames) {
      auto block = MakeExtraBlock(kUnicodeNameTag, BuildUnicodeNameData(item.StoredName));
      const std::vector<uint8_t> bytes = EncodeBlock(*block);
      written = WriteWithRetry(archive, bytes.data(), static_cast<int64_t>(bytes.size()));
      PutBlock(item.ExtraBlocks, std::move(*block));
    }
    if (written && aes) {
      // An empty source is stored, so its AES block names method 0.
      const uint16_t realMethod = sourceSize == 0 ? kMethodStored : item.DataMethod;
      TAESCryptoTransform transform(AesKeyBits(EncryptionMethod), 2, realMethod);
      TExtraBlock block = transform.BuildExtraField();
      const std::vector<uint8_t> bytes = EncodeBlock(block);
      written = WriteWithRetry(archive, bytes.data(), static_cast<int64_t>(bytes.size()));
      PutBlock(item.ExtraBlocks, std::move(block));
    }
    if (written && unicodePath) {
      const std::vector<uint8_t> bytes = EncodeBlock(*unicodePath);
      written = WriteWithRetry(archive, bytes.data(), static_cast<int64_t>(bytes.size()));
      PutBlock(item.ExtraBlocks, *unicodePath);
    }
    if (written && !unixLocal.empty()) {
      std::vector<uint8_t> bytes;
      ByteWriter w(bytes);
      for (const TExtraBlock& block : unixLocal) EncodeExtraBlock(w, block);
      written = WriteWithRetry(archive, bytes.data(), static_cast<int64_t>(bytes.size()));
    }
    for (TExtraBlock& block : unixCentral) item.ExtraBlocks.push_back(std::move(block));
    item.UnixBlocksLast = item.UnixMeta != nullptr;

    const auto writeData = [&] {
      return packed ? WritePackedItem(*packed, archive, item)
                    : CompressItem(*source.Get(), archive, item);
    };
    if (written && hasSource && writeData()) {
      // The sizes are what was stored, which differ from the size seen above when the
      // source changed while it was read.
      const uint64_t packed = item.Header.CompressedSize == kMarker32 ? item.Zip64PackedSize
                                                                      : item.Header.CompressedSize;
      const uint64_t size = item.Header.UncompressedSize == kMarker32
                                ? item.Zip64Size
                                : item.Header.UncompressedSize;
      // Without the reserved Zip64 block the local header could not hold such sizes.
      if (!localZip64 && (packed >= kNeedsZip64 || size >= kNeedsZip64))
        throw EZAException(41, this, {TFormatArg(item.SourcePath)});
      local.Crc32 = item.Header.Crc32;
      local.CompressedSize = localZip64 || always ? kMarker32 : static_cast<uint32_t>(packed);
      local.UncompressedSize = localZip64 ? kMarker32 : static_cast<uint32_t>(size);
      if (size == 0 && !aes) local.Method = kMethodStored;
      archive.SetPosition(static_cast<int64_t>(headerPos));
      std::vector<uint8_t> fixed = EncodeLocal(local);
      written = WriteWithRetry(archive, fixed.data(), static_cast<int64_t>(fixed.size()));
      if (written && localZip64) {
        archive.Seek(static_cast<int64_t>(nameBytes.size()), platform::TSeekOrigin::Current);
        const std::vector<uint8_t> zip64 = BuildZip64Local(size, packed);
        written = WriteWithRetry(archive, zip64.data(), static_cast<int64_t>(zip64.size()));
      }
    }

    if (FCancelRequest || !written) {
      source.Release();
      return false;
    }
    archive.Seek(0, platform::TSeekOrigin::End);
    source.Release();
    if (item.OwnsSource) item.SourceStream.reset();
    if (FItemChanged) {
      FItemChanged = false;
      DoSourceChanged(item.SourcePath);
    }
    if (xattrsLeftOut) {
      DoMetadataLeftOut(item.SourcePath,
                        u"its extended attributes do not fit in the archive's header (65,535 "
                        u"bytes at most) and were left out");
    }
    cancel = false;
    DoFileProgress(shownName, 100.0, op, TZAProgressPhase::ppEnd, cancel);
    if (cancel) FCancelRequest = true;
    ForgetWhatOnlyWritingNeeded(item);
    return true;
  } catch (const EZAException& e) {
    source.Release();
    if (!FArchiveStream) {
      action = TZAAction::fxaAbort;
    } else {
      const TDirItem& failed = Entries().ItemRef(index);
      ReportItemFailure(
          failed.PendingOp == TZAProcessOperation::poUpdate ? failed.StoredName : failed.SourcePath,
          failed.PendingOp, e, action);
    }
    return false;
  } catch (const ECompressionError& e) {
    // zlib's own text says nothing of the file.
    source.Release();
    throw ECompressionError(u"Cannot compress \"" + Entries().ItemRef(index).SourcePath +
                            u"\": " + e.Message());
  }
}

}  // namespace engine
