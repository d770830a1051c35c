// A small builder of stored ZIP archives for the directory suites, with the knobs the
// damaged-archive cases need (a prefix, offsets with or without it, Zip64 local sizes, data
// descriptors, an archive comment), and a reader that opens bytes through a directory
// manager on a memory stream.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/component/base_archiver.h"
#include "engine/compress/crc32.h"
#include "engine/directory/dir_manager.h"
#include "engine/records/zip_records.h"
#include "platform/streams.h"

namespace engine::test {

using Bytes = std::vector<uint8_t>;

struct TTestEntry {
  std::string Name;
  std::string Data;
  bool Zip64 = false;           // sizes 0xFFFFFFFF with a Zip64 block, local and central
  bool DataDescriptor = false;  // flag bit 3, zero CRC and sizes locally, descriptor after
                                // (24 bytes with Zip64)
  bool UnicodeName = false;     // the engine's Unicode name block, local and central
  std::vector<uint8_t> CentralExtra = {};  // more blocks for the central header, as they stand
};

struct TBuilt {
  Bytes Archive;
  std::vector<uint64_t> LocalPositions;  // absolute
  uint64_t DirStart = 0;
  uint64_t EndRecordPos = 0;
};

inline uint32_t Crc(const std::string& s) {
  return CalcCrc32(kCrc32Preset, s.data(), static_cast<int32_t>(s.size())) ^ kCrc32Preset;
}

inline TBuilt BuildZip(const std::vector<TTestEntry>& entries, size_t prefix = 0,
                       bool offsetsIncludePrefix = true, const std::string& comment = "") {
  TBuilt out;
  Bytes& a = out.Archive;
  a.assign(prefix, 'S');
  std::vector<Bytes> centrals;
  for (const auto& e : entries) {
    const uint64_t pos = a.size();
    out.LocalPositions.push_back(pos);
    const uint32_t crc = Crc(e.Data);
    const auto size = static_cast<uint32_t>(e.Data.size());
    TLocalFileHeader lh;
    lh.VersionNeeded = e.Zip64 ? 45 : 20;
    lh.Flags = e.DataDescriptor ? kFlagDataDescriptor : 0;
    lh.Crc32 = e.DataDescriptor ? 0 : crc;
    lh.CompressedSize = e.Zip64 ? kMarker32 : (e.DataDescriptor ? 0 : size);
    lh.UncompressedSize = lh.CompressedSize;
    const uint64_t localSize = e.DataDescriptor ? 0 : size;
    Bytes extra = e.Zip64 ? BuildZip64Local(localSize, localSize) : Bytes{};
    const Bytes name(e.Name.begin(), e.Name.end());
    Bytes unicode;
    if (e.UnicodeName) {
      ByteWriter uw(unicode);
      const auto data = BuildUnicodeNameData(std::u16string(e.Name.begin(), e.Name.end()));
      uw.U16(kUnicodeNameTag);
      uw.U16(static_cast<uint16_t>(data.size()));
      uw.Bytes(data);
      extra.insert(extra.end(), unicode.begin(), unicode.end());
    }
    auto local = *BuildLocalHeaderImage(lh, name, extra);
    a.insert(a.end(), local.begin(), local.end());
    a.insert(a.end(), e.Data.begin(), e.Data.end());
    if (e.DataDescriptor) {
      ByteWriter w(a);
      w.U32(kDataDescriptorSig);
      w.U32(crc);
      if (e.Zip64) {
        w.U64(size);
        w.U64(size);
      } else {
        w.U32(size);
        w.U32(size);
      }
    }
    const uint64_t recorded = offsetsIncludePrefix ? pos : pos - prefix;
    TCentralFileHeader ch;
    ch.VersionMadeBy = ch.VersionNeeded = lh.VersionNeeded;
    ch.Flags = lh.Flags;
    ch.Crc32 = crc;
    ch.CompressedSize = ch.UncompressedSize = e.Zip64 ? kMarker32 : size;
    ch.ExternalAttr = (!e.Name.empty() && e.Name.back() == '/') ? 0x10 : 0x20;
    TZip64Values v;
    if (e.Zip64) {
      v.UncompressedSize = size;
      v.CompressedSize = size;
      v.LocalHeaderOffset = recorded;
      ch.LocalHeaderOffset = kMarker32;
    } else {
      ch.LocalHeaderOffset = static_cast<uint32_t>(recorded);
    }
    Bytes centralExtra = BuildZip64Central(v);
    centralExtra.insert(centralExtra.end(), unicode.begin(), unicode.end());
    centralExtra.insert(centralExtra.end(), e.CentralExtra.begin(), e.CentralExtra.end());
    centrals.push_back(*BuildCentralHeaderImage(ch, name, centralExtra));
  }
  out.DirStart = a.size();
  for (const auto& c : centrals) a.insert(a.end(), c.begin(), c.end());
  out.EndRecordPos = a.size();
  TEndRecord end;
  end.EntriesOnDisk = end.TotalEntries = static_cast<uint16_t>(entries.size());
  end.DirSize = static_cast<uint32_t>(out.EndRecordPos - out.DirStart);
  end.DirOffset =
      static_cast<uint32_t>(offsetsIncludePrefix ? out.DirStart : out.DirStart - prefix);
  end.CommentLength = static_cast<uint16_t>(comment.size());
  ByteWriter w(a);
  end.EncodeTo(w);
  w.Bytes(comment);
  return out;
}

// Little-endian patching of a built archive.
inline void Put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(Bytes& b, size_t at, uint32_t v) {
  Put16(b, at, static_cast<uint16_t>(v));
  Put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}
inline uint16_t Get16(const Bytes& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
inline uint32_t Get32(const Bytes& b, size_t at) {
  return Get16(b, at) | (static_cast<uint32_t>(Get16(b, at + 2)) << 16);
}

// The built archive with a Zip64 end record and locator in front of its end record. The
// locator records locatorOffset, by default where the record lies as the archive's own
// offsets count (leaving out a prefix they leave out). With markers, the end record defers
// its count, size and offset to the Zip64 record.
inline Bytes WithZip64End(const TBuilt& built, std::optional<uint64_t> locatorOffset = {},
                          bool markers = false) {
  const Bytes& in = built.Archive;
  const uint64_t end = built.EndRecordPos;
  const uint32_t recordedDir = Get32(in, end + 16);
  const uint64_t shift = built.DirStart - recordedDir;
  Bytes a(in.begin(), in.begin() + static_cast<long>(end));
  ByteWriter w(a);
  TZip64EndRecord record;
  record.EntriesOnDisk = record.TotalEntries = Get16(in, end + 10);
  record.DirSize = end - built.DirStart;
  record.DirOffset = recordedDir;
  record.EncodeTo(w);
  TZip64Locator locator;
  locator.EndRecordOffset = locatorOffset.value_or(end - shift);
  locator.EncodeTo(w);
  Bytes tail(in.begin() + static_cast<long>(end), in.end());
  if (markers) {
    Put16(tail, 8, kMarker16);
    Put16(tail, 10, kMarker16);
    Put32(tail, 12, kMarker32);
    Put32(tail, 16, kMarker32);
  }
  a.insert(a.end(), tail.begin(), tail.end());
  return a;
}

// An archive held in memory with its own component and directory manager.
class TMemoryArchive {
 public:
  explicit TMemoryArchive(const Bytes& bytes) {
    stream_.Bytes() = bytes;
    manager_ = std::make_unique<TZADirManager>(&stream_, owner_, false);
  }
  TMemoryArchive() : manager_(std::make_unique<TZADirManager>(&stream_, owner_, true)) {}

  TZADirManager& Manager() { return *manager_; }
  TZADirArray& Entries() { return manager_->FEntries; }
  platform::TMemoryStream& Stream() { return stream_; }
  TZipArchiver& Owner() { return owner_; }

 private:
  TZipArchiver owner_;
  platform::TMemoryStream stream_;
  std::unique_ptr<TZADirManager> manager_;
};

}  // namespace engine::test
