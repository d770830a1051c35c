// Byte helpers and the entries of a backup archive assembled from the record writers,
// shared by the record suites.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "engine/records/zip_records.h"

namespace engine::test {

using Bytes = std::vector<uint8_t>;

// "50 4B 03 04" -> bytes; spaces and commas are separators.
inline Bytes Hex(const std::string& text) {
  std::string spaced = text;
  std::replace(spaced.begin(), spaced.end(), ',', ' ');
  Bytes out;
  std::istringstream in(spaced);
  std::string token;
  while (in >> token) out.push_back(static_cast<uint8_t>(std::stoul(token, nullptr, 16)));
  return out;
}

// A heap copy of exactly the given bytes, so that AddressSanitizer catches any read past them
// (a vector may hold spare capacity after its end).
class ExactBuffer {
 public:
  explicit ExactBuffer(const Bytes& bytes)
      : data_(std::make_unique<uint8_t[]>(bytes.size())), size_(bytes.size()) {
    std::copy(bytes.begin(), bytes.end(), data_.get());
  }
  std::span<const uint8_t> Span() const { return {data_.get(), size_}; }

 private:
  std::unique_ptr<uint8_t[]> data_;
  size_t size_;
};

inline Bytes Ascii(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes Block(uint16_t tag, const Bytes& data) {
  Bytes out;
  ByteWriter w(out);
  EncodeExtraBlock(w, *MakeExtraBlock(tag, data));
  return out;
}

// One entry as the backup job writes it, with its local part (header, name, extra, data)
// and its central header image.
struct BuiltEntry {
  Bytes Local;
  Bytes Central;
};

struct EntryValues {
  std::string Name;
  bool Directory = false;
  uint16_t Method = kMethodStored;
  uint16_t Time = 0;
  uint16_t Date = 0;
  uint32_t Crc = 0;
  Bytes Data;  // stored as is: the compressed bytes
  uint64_t UncompressedSize = 0;
  uint32_t Attributes = 0x20;
  uint64_t Position = 0;  // of the local header
};

inline BuiltEntry BuildBackupEntry(const EntryValues& v) {
  const Bytes name = Ascii(v.Name);
  const std::u16string wide(v.Name.begin(), v.Name.end());
  const Bytes unicode = Block(kUnicodeNameTag, BuildUnicodeNameData(wide));

  TLocalFileHeader local;
  local.VersionNeeded = kVersionZip64;
  local.Flags = v.Directory ? kFlagDirectory : 0;
  local.Method = v.Method;
  local.Time = v.Time;
  local.Date = v.Date;
  local.Crc32 = v.Crc;
  Bytes localExtra = unicode;
  if (!v.Directory) {
    local.CompressedSize = kMarker32;
    local.UncompressedSize = kMarker32;
    localExtra = Cat({BuildZip64Local(v.UncompressedSize, v.Data.size()), unicode});
  }
  BuiltEntry e;
  e.Local = Cat({*BuildLocalHeaderImage(local, name, localExtra), v.Data});

  TCentralFileHeader central;
  central.VersionMadeBy = kVersionZip64;
  central.VersionNeeded = kVersionZip64;
  central.Flags = local.Flags;
  central.Method = v.Method;
  central.Time = v.Time;
  central.Date = v.Date;
  central.Crc32 = v.Crc;
  central.UncompressedSize = kMarker32;
  central.CompressedSize = v.Directory ? 0 : kMarker32;
  central.ExternalAttr = v.Attributes;
  central.LocalHeaderOffset = kMarker32;
  TZip64Values z;
  z.UncompressedSize = v.UncompressedSize;
  if (!v.Directory) z.CompressedSize = v.Data.size();
  z.LocalHeaderOffset = v.Position;
  e.Central = *BuildCentralHeaderImage(central, name, Cat({BuildZip64Central(z), unicode}));
  return e;
}

// A two-entry backup: C:/Docs/a.txt holding "hello" (stored) at 0, then the directory
// C:/Docs/, the central directory and a 22-byte end record.
constexpr uint16_t kSampleTime = 0x6C21;  // 13:33:02
constexpr uint16_t kSampleDate = 0x5A83;  // 2025-04-03
constexpr uint32_t kHelloCrc = 0x3610A686;

inline EntryValues SampleFile() {
  return {"C:/Docs/a.txt",
          false,
          kMethodStored,
          kSampleTime,
          kSampleDate,
          kHelloCrc,
          Ascii("hello"),
          5,
          0x20,
          0};
}

inline EntryValues SampleDirectory(uint64_t position) {
  return {"C:/Docs/", true, kMethodStored, kSampleTime, kSampleDate, 0, {}, 0, 0x10, position};
}

inline Bytes BuildSampleBackup() {
  BuiltEntry file = BuildBackupEntry(SampleFile());
  BuiltEntry dir = BuildBackupEntry(SampleDirectory(file.Local.size()));
  TEndRecord end;
  end.EntriesOnDisk = 2;
  end.TotalEntries = 2;
  end.DirSize = static_cast<uint32_t>(file.Central.size() + dir.Central.size());
  end.DirOffset = static_cast<uint32_t>(file.Local.size() + dir.Local.size());
  Bytes archive = Cat({file.Local, dir.Local, file.Central, dir.Central});
  ByteWriter w(archive);
  end.EncodeTo(w);
  return archive;
}

}  // namespace engine::test
