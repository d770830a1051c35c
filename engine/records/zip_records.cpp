/*
 * Converts the ZIP records between structs and bytes. Each EncodeTo lists its fields in disk
 * order, and the matching DecodeFrom reads them in that same order after one size check, so the
 * two must change together. Decoders hand back whatever signature they read, which leaves telling
 * record types apart to the caller. Variable-length parts have their own functions: extra fields
 * are split into blocks and written back block by block, block contents have parsers and builders,
 * and the header image builders join a fixed record with its name, extra field and comment.
 */
#include "engine/records/zip_records.h"

#include <algorithm>

namespace engine {

// Every fixed record is read only when it is wholly there, so a failed decode leaves the
// reader where it was and the caller can report the position it tried.

void TLocalFileHeader::EncodeTo(ByteWriter& w) const {
  w.U32(Signature);
  w.U16(VersionNeeded);
  w.U16(Flags);
  w.U16(Method);
  w.U16(Time);
  w.U16(Date);
  w.U32(Crc32);
  w.U32(CompressedSize);
  w.U32(UncompressedSize);
  w.U16(NameLength);
  w.U16(ExtraLength);
}

std::optional<TLocalFileHeader> TLocalFileHeader::DecodeFrom(ByteReader& r) {
  // This one check covers all the reads below, which add up to 4 + 5*2 + 3*4 + 2*2 = 30 bytes. A
  // field added here needs kLocalHeaderSize raised as well.
  if (r.Left() < kLocalHeaderSize) return std::nullopt;
  TLocalFileHeader h;
  h.Signature = r.U32();
  h.VersionNeeded = r.U16();
  h.Flags = r.U16();
  h.Method = r.U16();
  h.Time = r.U16();
  h.Date = r.U16();
  h.Crc32 = r.U32();
  h.CompressedSize = r.U32();
  h.UncompressedSize = r.U32();
  h.NameLength = r.U16();
  h.ExtraLength = r.U16();
  return h;
}

void TCentralFileHeader::EncodeTo(ByteWriter& w) const {
  w.U32(Signature);
  w.U16(VersionMadeBy);
  w.U16(VersionNeeded);
  w.U16(Flags);
  w.U16(Method);
  w.U16(Time);
  w.U16(Date);
  w.U32(Crc32);
  w.U32(CompressedSize);
  w.U32(UncompressedSize);
  w.U16(NameLength);
  w.U16(ExtraLength);
  w.U16(CommentLength);
  w.U16(DiskNumberStart);
  w.U16(InternalAttr);
  w.U32(ExternalAttr);
  w.U32(LocalHeaderOffset);
}

std::optional<TCentralFileHeader> TCentralFileHeader::DecodeFrom(ByteReader& r) {
  // The fields add up to 4 + 6*2 + 3*4 + 5*2 + 2*4 = 46 bytes. Name, extra field and comment stay
  // unread, so the reader stops at the first byte of the name.
  if (r.Left() < kCentralHeaderSize) return std::nullopt;
  TCentralFileHeader h;
  h.Signature = r.U32();
  h.VersionMadeBy = r.U16();
  h.VersionNeeded = r.U16();
  h.Flags = r.U16();
  h.Method = r.U16();
  h.Time = r.U16();
  h.Date = r.U16();
  h.Crc32 = r.U32();
  h.CompressedSize = r.U32();
  h.UncompressedSize = r.U32();
  h.NameLength = r.U16();
  h.ExtraLength = r.U16();
  h.CommentLength = r.U16();
  h.DiskNumberStart = r.U16();
  h.InternalAttr = r.U16();
  h.ExternalAttr = r.U32();
  h.LocalHeaderOffset = r.U32();
  return h;
}

std::optional<TDataDescriptor> TDataDescriptor::DecodeFrom(ByteReader& r) {
  if (r.Left() < kDataDescriptorSize) return std::nullopt;
  TDataDescriptor d;
  // ZIP lets a writer omit this signature, but four bytes are taken for it regardless. Until the
  // caller has compared it, the other fields may be shifted by four bytes.
  d.Signature = r.U32();
  d.Crc32 = r.U32();
  d.CompressedSize = r.U32();
  d.UncompressedSize = r.U32();
  return d;
}

std::optional<TZip64DataDescriptor> TZip64DataDescriptor::DecodeFrom(ByteReader& r) {
  // Both descriptor forms start with the same signature, so the bytes do not say which one is
  // present; the caller has to know before choosing a decoder.
  if (r.Left() < kZip64DataDescriptorSize) return std::nullopt;
  TZip64DataDescriptor d;
  d.Signature = r.U32();
  d.Crc32 = r.U32();
  d.CompressedSize = r.U64();
  d.UncompressedSize = r.U64();
  return d;
}

void TZip64EndRecord::EncodeTo(ByteWriter& w) const {
  w.U32(Signature);
  // The size leaves out the signature and this field itself: 56 - 4 - 8 = 44, the default.
  w.U64(RecordSize);
  w.U16(VersionMadeBy);
  w.U16(VersionNeeded);
  w.U32(ThisDisk);
  w.U32(DirStartDisk);
  w.U64(EntriesOnDisk);
  w.U64(TotalEntries);
  w.U64(DirSize);
  w.U64(DirOffset);
}

std::optional<TZip64EndRecord> TZip64EndRecord::DecodeFrom(ByteReader& r) {
  if (r.Left() < kZip64EndSize) return std::nullopt;
  TZip64EndRecord e;
  e.Signature = r.U32();
  // RecordSize is reported but not acted on. If it exceeds 44, the additional bytes are still
  // ahead of the reader on return.
  e.RecordSize = r.U64();
  e.VersionMadeBy = r.U16();
  e.VersionNeeded = r.U16();
  e.ThisDisk = r.U32();
  e.DirStartDisk = r.U32();
  e.EntriesOnDisk = r.U64();
  e.TotalEntries = r.U64();
  e.DirSize = r.U64();
  e.DirOffset = r.U64();
  return e;
}

void TZip64Locator::EncodeTo(ByteWriter& w) const {
  w.U32(Signature);
  w.U32(EndRecordDisk);
  w.U64(EndRecordOffset);
  w.U32(TotalDisks);
}

std::optional<TZip64Locator> TZip64Locator::DecodeFrom(ByteReader& r) {
  if (r.Left() < kZip64LocatorSize) return std::nullopt;
  TZip64Locator l;
  l.Signature = r.U32();
  l.EndRecordDisk = r.U32();
  l.EndRecordOffset = r.U64();
  l.TotalDisks = r.U32();
  return l;
}

void TEndRecord::EncodeTo(ByteWriter& w) const {
  // Values go out as they stand. Putting kMarker16 or kMarker32 in place of a count, size or
  // offset that is too large is up to the caller.
  w.U32(Signature);
  w.U16(ThisDisk);
  w.U16(DirStartDisk);
  w.U16(EntriesOnDisk);
  w.U16(TotalEntries);
  w.U32(DirSize);
  w.U32(DirOffset);
  w.U16(CommentLength);
}

std::optional<TEndRecord> TEndRecord::DecodeFrom(ByteReader& r) {
  if (r.Left() < kEndRecordSize) return std::nullopt;
  TEndRecord e;
  e.Signature = r.U32();
  e.ThisDisk = r.U16();
  e.DirStartDisk = r.U16();
  e.EntriesOnDisk = r.U16();
  e.TotalEntries = r.U16();
  e.DirSize = r.U32();
  e.DirOffset = r.U32();
  e.CommentLength = r.U16();
  return e;
}

std::vector<TExtraBlock> ParseExtraField(std::span<const uint8_t> extra) {
  // Counted first: the list is kept with every catalogue item, so it gets no spare capacity.
  size_t count = 0;
  // This walk must step exactly as the reading loop below does, or the count is wrong. Because the
  // step is capped, at never passes extra.size() and the unsigned subtraction cannot wrap.
  for (size_t at = 0; extra.size() - at >= 4; ++count) {
    const size_t declared = extra[at + 2] | (extra[at + 3] << 8);
    // With 10 bytes in all and a first block declaring 20, the step is 4 + min(20, 6) = 10, so the
    // walk ends with a count of 1.
    at += 4 + std::min(declared, extra.size() - at - 4);
  }
  std::vector<TExtraBlock> blocks;
  blocks.reserve(count);
  ByteReader r(extra);
  while (r.Left() >= 4) {
    TExtraBlock b;
    b.HeaderId = r.U16();
    uint16_t declared = r.U16();
    // Damaged archives declare more than the field holds; keep what is there.
    b.BlockLength = static_cast<uint16_t>(std::min<size_t>(declared, r.Left()));
    // BlockLength is already the cut length, not the declared one, so writing the block back gives
    // a header that agrees with its data.
    auto data = r.Bytes(b.BlockLength);
    b.BlockData.assign(data.begin(), data.end());
    b.HasData = b.BlockLength > 0;
    blocks.push_back(std::move(b));
  }
  return blocks;
}

void EncodeExtraBlock(ByteWriter& w, const TExtraBlock& block) {
  w.U16(block.HeaderId);
  w.U16(block.BlockLength);
  // Exactly BlockLength bytes follow, whatever the buffer holds: extra field lengths are
  // summed from BlockLength, and a mismatch would shift every record after this one.
  size_t have = block.HasData ? std::min<size_t>(block.BlockData.size(), block.BlockLength) : 0;
  w.Bytes(std::span<const uint8_t>(block.BlockData.data(), have));
  // With BlockLength 8 and 5 bytes held, 5 are copied and 3 zeros follow. With HasData false, all
  // 8 are zeros.
  w.Zeros(block.BlockLength - have);
}

std::optional<TExtraBlock> MakeExtraBlock(uint16_t headerId, std::vector<uint8_t> data) {
  // Tested before the narrowing below, where 65,536 would turn into 0.
  if (data.size() > 0xFFFF) return std::nullopt;
  TExtraBlock b;
  b.HeaderId = headerId;
  b.BlockLength = static_cast<uint16_t>(data.size());
  // Has to be read before the move, after which data no longer reliably holds its contents.
  b.HasData = !data.empty();
  b.BlockData = std::move(data);
  return b;
}

TZip64Values ParseZip64Central(std::span<const uint8_t> data, bool uncompressedMarked,
                               bool compressedMarked, bool offsetMarked, bool diskMarked) {
  // A field's position depends on which markers are set before it. With only size and offset
  // marked, bytes 0-7 are the uncompressed size and 8-15 the offset; a wrong flag would assign
  // values to the wrong fields.
  TZip64Values v;
  ByteReader r(data);
  // Fields follow one another, so the first one that does not fit ends the block.
  if (uncompressedMarked) {
    // An early return keeps the values read so far, so a caller must test each optional even for a
    // field it marked.
    if (r.Left() < 8) return v;
    v.UncompressedSize = r.U64();
  }
  if (compressedMarked) {
    if (r.Left() < 8) return v;
    v.CompressedSize = r.U64();
  }
  if (offsetMarked) {
    if (r.Left() < 8) return v;
    v.LocalHeaderOffset = r.U64();
  }
  if (diskMarked) {
    if (r.Left() < 4) return v;
    v.DiskStart = r.U32();
  }
  return v;
}

size_t Zip64CentralDataSize(const TZip64Values& values) {
  // Presence counts, not value: a size of 0 that is present still takes 8 bytes. The conditions
  // must match the writes in BuildZip64Central.
  return (values.UncompressedSize ? 8 : 0) + (values.CompressedSize ? 8 : 0) +
         (values.LocalHeaderOffset ? 8 : 0) + (values.DiskStart ? 4 : 0);
}

std::vector<uint8_t> BuildZip64Central(const TZip64Values& values) {
  std::vector<uint8_t> out;
  size_t size = Zip64CentralDataSize(values);
  if (size == 0) return out;
  ByteWriter w(out);
  w.U16(kZip64Tag);
  // At most 3*8 + 4 = 28, so the cast loses nothing.
  w.U16(static_cast<uint16_t>(size));
  // The uncompressed size comes first here, the reverse of the fixed headers.
  if (values.UncompressedSize) w.U64(*values.UncompressedSize);
  if (values.CompressedSize) w.U64(*values.CompressedSize);
  if (values.LocalHeaderOffset) w.U64(*values.LocalHeaderOffset);
  if (values.DiskStart) w.U32(*values.DiskStart);
  return out;
}

std::vector<uint8_t> BuildZip64Local(uint64_t uncompressedSize, uint64_t compressedSize) {
  std::vector<uint8_t> out;
  ByteWriter w(out);
  w.U16(kZip64Tag);
  // Both sizes are written whatever their values, so the block is 4 + 16 = 20 bytes, matching
  // kZip64LocalBlockSize.
  w.U16(16);
  w.U64(uncompressedSize);
  w.U64(compressedSize);
  return out;
}

bool TUnicodeExtendedInfo::ParseBlock(std::span<const uint8_t> data) {
  ByteReader r(data);
  // FMarker is overwritten even when the parse then fails, while FUnicodeName changes only on
  // success.
  FMarker = r.U32();
  if (!r.ok() || FMarker != kUnicodeNameMarker) return false;
  uint32_t count = r.U32();
  // 64-bit arithmetic: a hostile count must not wrap around the size check.
  if (!r.ok() || r.Left() < 2 * static_cast<uint64_t>(count)) return false;
  std::u16string name;
  name.reserve(count);
  for (uint32_t i = 0; i < count; ++i) name.push_back(static_cast<char16_t>(r.U16()));
  FUnicodeName = std::move(name);
  return true;
}

std::vector<uint8_t> BuildUnicodeNameData(const std::u16string& name) {
  std::vector<uint8_t> out;
  out.reserve(8 + 2 * name.size());
  ByteWriter w(out);
  w.U32(kUnicodeNameMarker);
  // Counts UTF-16 units, not characters: a surrogate pair adds 2 to the count and 4 bytes to the
  // data.
  w.U32(static_cast<uint32_t>(name.size()));
  for (char16_t c : name) w.U16(static_cast<uint16_t>(c));
  return out;
}

std::vector<uint8_t> TUnicodePathData::Encode() const {
  std::vector<uint8_t> out;
  out.reserve(kUnicodePathFixedSize + Utf8Name.size());
  ByteWriter w(out);
  w.U8(Version);
  // Written as given; the caller computes it over the header's 8-bit name, not over Utf8Name.
  w.U32(NameCrc32);
  w.Bytes(Utf8Name);
  return out;
}

std::optional<TUnicodePathData> TUnicodePathData::Decode(std::span<const uint8_t> data) {
  if (data.size() < kUnicodePathFixedSize) return std::nullopt;
  ByteReader r(data);
  TUnicodePathData p;
  p.Version = r.U8();
  p.NameCrc32 = r.U32();
  // Starts right after the version and CRC read above. Data of exactly 5 bytes gives an empty
  // name.
  const auto rest = data.subspan(kUnicodePathFixedSize);
  p.Utf8Name.assign(reinterpret_cast<const char*>(rest.data()), rest.size());
  return p;
}

std::vector<uint8_t> TAesExtraData::Encode() const {
  std::vector<uint8_t> out;
  ByteWriter w(out);
  w.U16(VendorVersion);
  w.U16(VendorId);
  w.U8(Strength);
  // The compression method used beneath the encryption, since the header's own method field holds
  // kMethodAes for such entries.
  w.U16(Method);
  return out;
}

std::optional<TAesExtraData> TAesExtraData::Decode(std::span<const uint8_t> data) {
  if (data.size() < kAesDataSize) return std::nullopt;
  ByteReader r(data);
  TAesExtraData a;
  a.VendorVersion = r.U16();
  a.VendorId = r.U16();
  a.Strength = r.U8();
  a.Method = r.U16();
  return a;
}

std::optional<std::vector<uint8_t>> BuildLocalHeaderImage(TLocalFileHeader header,
                                                          std::span<const uint8_t> name,
                                                          std::span<const uint8_t> extra) {
  if (name.size() > 0xFFFF || extra.size() > 0xFFFF) return std::nullopt;
  // header is a by-value copy, so the caller's struct keeps its old lengths. They must be set
  // before EncodeTo writes them.
  header.NameLength = static_cast<uint16_t>(name.size());
  header.ExtraLength = static_cast<uint16_t>(extra.size());
  std::vector<uint8_t> out;
  out.reserve(kLocalHeaderSize + name.size() + extra.size());
  ByteWriter w(out);
  header.EncodeTo(w);
  w.Bytes(name);
  w.Bytes(extra);
  return out;
}

std::optional<std::vector<uint8_t>> BuildCentralHeaderImage(TCentralFileHeader header,
                                                            std::span<const uint8_t> name,
                                                            std::span<const uint8_t> extra,
                                                            std::span<const uint8_t> comment) {
  if (name.size() > 0xFFFF || extra.size() > 0xFFFF || comment.size() > 0xFFFF) {
    return std::nullopt;
  }
  // The three lengths are how a reader finds the next header: a 5-byte name, a 12-byte extra field
  // and no comment put it 46 + 5 + 12 = 63 bytes on.
  header.NameLength = static_cast<uint16_t>(name.size());
  header.ExtraLength = static_cast<uint16_t>(extra.size());
  header.CommentLength = static_cast<uint16_t>(comment.size());
  std::vector<uint8_t> out;
  out.reserve(kCentralHeaderSize + name.size() + extra.size() + comment.size());
  ByteWriter w(out);
  header.EncodeTo(w);
  w.Bytes(name);
  w.Bytes(extra);
  w.Bytes(comment);
  return out;
}

}  // namespace engine
