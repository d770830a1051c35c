// A one-entry ZIP reader and writer for the cipher tests: enough to take an entry's raw
// bytes out of an archive a peer tool wrote, and to wrap bytes we encrypted for a peer tool
// to check. Independent of the engine's own directory code on purpose.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/records/byte_io.h"

namespace crypto_test {

struct TRawEntry {
  uint16_t Flags = 0;
  uint16_t Method = 0;
  uint16_t Time = 0;
  uint16_t Date = 0;
  uint32_t Crc = 0;            // the local header's value
  std::vector<uint8_t> Extra;  // the local header's extra field
  std::vector<uint8_t> Data;   // everything the compressed size covers
};

// The first entry, found through the end record and the central directory.
inline std::optional<TRawEntry> PeekFirstEntry(const std::vector<uint8_t>& zip) {
  const std::span<const uint8_t> all(zip);
  if (all.size() < 22) return std::nullopt;
  size_t end = zip.size() - 22;
  for (;; --end) {
    engine::ByteReader sig(all.subspan(end, 4));
    if (sig.U32() == 0x06054B50) break;
    if (end == 0) return std::nullopt;
  }
  engine::ByteReader eocd(all.subspan(end + 16));
  const size_t dir = eocd.U32();
  if (dir >= zip.size()) return std::nullopt;
  engine::ByteReader central(all.subspan(dir));
  central.Skip(20);
  const uint32_t packed = central.U32();
  central.Skip(18);
  const size_t local = central.U32();
  if (!central.ok() || local >= zip.size()) return std::nullopt;

  engine::ByteReader r(all.subspan(local));
  TRawEntry e;
  r.Skip(6);
  e.Flags = r.U16();
  e.Method = r.U16();
  e.Time = r.U16();
  e.Date = r.U16();
  e.Crc = r.U32();
  r.Skip(8);
  const uint16_t nameLength = r.U16();
  const uint16_t extraLength = r.U16();
  r.Skip(nameLength);
  auto extra = r.Bytes(extraLength);
  auto data = r.Bytes(packed);
  if (!r.ok()) return std::nullopt;
  e.Extra.assign(extra.begin(), extra.end());
  e.Data.assign(data.begin(), data.end());
  return e;
}

// An archive holding entry under name; its data is written as it stands.
inline std::vector<uint8_t> MakeOneEntryZip(const std::string& name, const TRawEntry& e,
                                            uint32_t uncompressedSize) {
  std::vector<uint8_t> out;
  engine::ByteWriter w(out);
  const auto fixedFields = [&] {
    w.U16(20);  // version needed
    w.U16(e.Flags);
    w.U16(e.Method);
    w.U16(e.Time);
    w.U16(e.Date);
    w.U32(e.Crc);
    w.U32(static_cast<uint32_t>(e.Data.size()));
    w.U32(uncompressedSize);
    w.U16(static_cast<uint16_t>(name.size()));
    w.U16(static_cast<uint16_t>(e.Extra.size()));
  };
  w.U32(0x04034B50);
  fixedFields();
  w.Bytes(name);
  w.Bytes(e.Extra);
  w.Bytes(e.Data);
  const uint32_t dir = static_cast<uint32_t>(out.size());
  w.U32(0x02014B50);
  w.U16(20);  // made by
  fixedFields();
  w.U16(0);  // comment length
  w.U16(0);  // disk
  w.U16(0);  // internal attributes
  w.U32(0);  // external attributes
  w.U32(0);  // local header offset
  w.Bytes(name);
  w.Bytes(e.Extra);
  const uint32_t dirSize = static_cast<uint32_t>(out.size()) - dir;
  w.U32(0x06054B50);
  w.U16(0);
  w.U16(0);
  w.U16(1);
  w.U16(1);
  w.U32(dirSize);
  w.U32(dir);
  w.U16(0);
  return out;
}

}  // namespace crypto_test
