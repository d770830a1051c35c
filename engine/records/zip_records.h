// Every on-disk record of the archive: signatures, fixed sizes, extra-field tags and
// markers, and the fixed-field images with their little-endian EncodeTo / DecodeFrom.
// Field names follow the ZIP APPNOTE. No record is ever read through a pointer cast.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/records/byte_io.h"

namespace engine {

// Signatures (bytes on disk in brackets).
constexpr uint32_t kLocalHeaderSig = 0x04034B50;     // 50 4B 03 04
constexpr uint32_t kCentralHeaderSig = 0x02014B50;   // 50 4B 01 02
constexpr uint32_t kDataDescriptorSig = 0x08074B50;  // 50 4B 07 08 (read only)
constexpr uint32_t kZip64EndSig = 0x06064B50;        // 50 4B 06 06
constexpr uint32_t kZip64LocatorSig = 0x07064B50;    // 50 4B 06 07
constexpr uint32_t kEndRecordSig = 0x06054B50;       // 50 4B 05 06
// Archive extra data record: leads an encrypted central directory (read only).
constexpr uint32_t kArchiveExtraDataSig = 0x08064B50;  // 50 4B 06 08

// Fixed sizes.
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kDataDescriptorSize = 16;
constexpr size_t kZip64DataDescriptorSize = 24;  // 8-byte sizes after a Zip64 local block
constexpr size_t kZip64EndSize = 56;  // no extensible data sector
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kEndRecordSize = 22;
constexpr size_t kZip64LocalBlockSize = 20;  // tag, size 16, two 8-byte sizes

// Extra-field tags and markers.
constexpr uint16_t kZip64Tag = 0x0001;
constexpr uint16_t kUnicodeNameTag = 0x554E;         // 4E 55
constexpr uint32_t kUnicodeNameMarker = 0x5843554E;  // "NUCX"
constexpr uint16_t kAesTag = 0x9901;
constexpr uint16_t kStrongEncryptionTag = 0x0017;  // PKWARE strong encryption header (read only)
// Info-ZIP's Unicode path: version 1, CRC-32 of the 8-bit name it replaces, the name in UTF-8.
constexpr uint16_t kInfoZipUnicodePathTag = 0x7075;  // 75 70
constexpr uint8_t kUnicodePathVersion = 1;
constexpr size_t kUnicodePathFixedSize = 5;  // version (1), name CRC-32 (4)
constexpr uint16_t kAesVendorId = 0x4541;  // "AE"
constexpr uint16_t kAesDataSize = 7;

// Values marking a field that moved into the Zip64 block.
constexpr uint32_t kMarker32 = 0xFFFFFFFF;
constexpr uint16_t kMarker16 = 0xFFFF;

// Version values written to "made by" and "needed to extract".
constexpr uint16_t kVersionZip64 = 45;    // 0x002D
constexpr uint16_t kVersionDefault = 20;  // 0x0014, OEM names
constexpr uint16_t kVersionAnsiNames = 0x0B14;
// Entries at or above this "version needed" are never treated as encrypted by us.
constexpr uint16_t kVersionNoCipher = 0x4114;

// Compression methods.
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
constexpr uint16_t kMethodDeflate64 = 9;
constexpr uint16_t kMethodAes = 99;

// General purpose flag bits.
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagDirectory = 0x0002;  // the value every directory entry carries
constexpr uint16_t kFlagDataDescriptor = 0x0008;
constexpr uint16_t kFlagStrongEncryption = 0x0040;  // PKWARE strong encryption (read only)
constexpr uint16_t kFlagMaskedHeader = 0x2000;      // local values masked, directory encrypted
// The header name is UTF-8. Set on names the code page cannot hold exactly.
constexpr uint16_t kFlagUtf8Name = 0x0800;

// Local file header: 30 bytes, then name and extra field.
struct TLocalFileHeader {
  uint32_t Signature = kLocalHeaderSig;
  uint16_t VersionNeeded = 0;
  uint16_t Flags = 0;
  uint16_t Method = 0;
  uint16_t Time = 0;
  uint16_t Date = 0;
  uint32_t Crc32 = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  uint16_t NameLength = 0;
  uint16_t ExtraLength = 0;

  void EncodeTo(ByteWriter& w) const;
  // Reads 30 bytes; nullopt when fewer are left. The signature is not checked.
  static std::optional<TLocalFileHeader> DecodeFrom(ByteReader& r);
};

// Central directory file header: the 17 fixed fields, 46 bytes.
struct TCentralFileHeader {
  uint32_t Signature = kCentralHeaderSig;
  uint16_t VersionMadeBy = 0;
  uint16_t VersionNeeded = 0;
  uint16_t Flags = 0;
  uint16_t Method = 0;
  uint16_t Time = 0;
  uint16_t Date = 0;
  uint32_t Crc32 = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  uint16_t NameLength = 0;
  uint16_t ExtraLength = 0;
  uint16_t CommentLength = 0;
  uint16_t DiskNumberStart = 0;
  uint16_t InternalAttr = 0;
  uint32_t ExternalAttr = 0;
  uint32_t LocalHeaderOffset = 0;

  void EncodeTo(ByteWriter& w) const;
  // Reads 46 bytes; nullopt when fewer are left. The signature is not checked.
  static std::optional<TCentralFileHeader> DecodeFrom(ByteReader& r);
};

// Data descriptor (read only): signature, crc-32, compressed size, uncompressed size.
struct TDataDescriptor {
  uint32_t Signature = kDataDescriptorSig;
  uint32_t Crc32 = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  static std::optional<TDataDescriptor> DecodeFrom(ByteReader& r);
};

// Zip64 data descriptor (read only): signature, crc-32, 8-byte compressed and uncompressed
// sizes.
struct TZip64DataDescriptor {
  uint32_t Signature = kDataDescriptorSig;
  uint32_t Crc32 = 0;
  uint64_t CompressedSize = 0;
  uint64_t UncompressedSize = 0;
  static std::optional<TZip64DataDescriptor> DecodeFrom(ByteReader& r);
};

// Zip64 end of central directory record (56 bytes).
struct TZip64EndRecord {
  uint32_t Signature = kZip64EndSig;
  uint64_t RecordSize = 44;
  uint16_t VersionMadeBy = kVersionZip64;
  uint16_t VersionNeeded = kVersionZip64;
  uint32_t ThisDisk = 0;
  uint32_t DirStartDisk = 0;
  uint64_t EntriesOnDisk = 0;
  uint64_t TotalEntries = 0;
  uint64_t DirSize = 0;
  uint64_t DirOffset = 0;

  void EncodeTo(ByteWriter& w) const;
  static std::optional<TZip64EndRecord> DecodeFrom(ByteReader& r);
};

// Zip64 end of central directory locator (20 bytes).
struct TZip64Locator {
  uint32_t Signature = kZip64LocatorSig;
  uint32_t EndRecordDisk = 0;
  uint64_t EndRecordOffset = 0;
  uint32_t TotalDisks = 1;

  void EncodeTo(ByteWriter& w) const;
  static std::optional<TZip64Locator> DecodeFrom(ByteReader& r);
};

// End of central directory record (22 bytes, then the comment).
struct TEndRecord {
  uint32_t Signature = kEndRecordSig;
  uint16_t ThisDisk = 0;
  uint16_t DirStartDisk = 0;
  uint16_t EntriesOnDisk = 0;
  uint16_t TotalEntries = 0;
  uint32_t DirSize = 0;
  uint32_t DirOffset = 0;
  uint16_t CommentLength = 0;

  void EncodeTo(ByteWriter& w) const;
  static std::optional<TEndRecord> DecodeFrom(ByteReader& r);
};

// One extra-field block as kept in an item's block list.
struct TExtraBlock {
  uint16_t HeaderId = 0;
  uint16_t BlockLength = 0;
  std::vector<uint8_t> BlockData;  // BlockLength bytes, or empty when the block has no data
  bool HasData = false;            // false: only the 4-byte block header is written

  bool operator==(const TExtraBlock&) const = default;
};

// Splits an extra field into blocks in file order. A block whose data size exceeds the bytes
// left is cut to them; fewer than 4 bytes left for a block header end the parse (the rest is
// ignored). Never reads past extra.size().
std::vector<TExtraBlock> ParseExtraField(std::span<const uint8_t> extra);

// Writes one block: 4-byte header (tag, BlockLength), then BlockData when present.
void EncodeExtraBlock(ByteWriter& w, const TExtraBlock& block);
// The data written is always exactly BlockLength bytes (a missing or short buffer is
// zero-filled, a long one cut), so it agrees with the 4 + BlockLength that extra field
// lengths are summed from.
// A block owning data; nullopt when data is longer than a block can declare (65,535 bytes).
std::optional<TExtraBlock> MakeExtraBlock(uint16_t headerId, std::vector<uint8_t> data);

// Zip64 values as found in or written to the central form. Each field is present only when
// the matching header field holds its marker.
struct TZip64Values {
  std::optional<uint64_t> UncompressedSize;
  std::optional<uint64_t> CompressedSize;
  std::optional<uint64_t> LocalHeaderOffset;
  std::optional<uint32_t> DiskStart;
};

// Central form: data of the fields whose markers are set, in order; a field only when it lies
// wholly within data.
TZip64Values ParseZip64Central(std::span<const uint8_t> data, bool uncompressedMarked,
                               bool compressedMarked, bool offsetMarked, bool diskMarked);
// Data size of the central form: 8 per present size or offset, 4 for the disk start.
size_t Zip64CentralDataSize(const TZip64Values& values);
// Central form block (tag, size, present fields); empty when no field is present.
std::vector<uint8_t> BuildZip64Central(const TZip64Values& values);
// Local form: tag 1, size 16, uncompressed size, compressed size (20 bytes).
std::vector<uint8_t> BuildZip64Local(uint64_t uncompressedSize, uint64_t compressedSize);

// The engine's Unicode name block (tag 0x554E): "NUCX" marker, count, UTF-16LE name.
class TUnicodeExtendedInfo {
 public:
  // False when the marker is wrong or the data holds fewer than 8 + 2 * count bytes.
  bool ParseBlock(std::span<const uint8_t> data);
  std::u16string FUnicodeName;
  uint32_t FMarker = 0;
};
// Data of a Unicode name block for name (8 + 2 * N bytes; the block header is not included).
std::vector<uint8_t> BuildUnicodeNameData(const std::u16string& name);

// Info-ZIP Unicode path block data (tag 0x7075): version (1) = 1, CRC-32 of the header's 8-bit
// name bytes (4), the name in UTF-8 (the rest). Readers take the UTF-8 name only while the CRC
// still matches the bytes, so a tool that renamed the entry without knowing the block leaves
// a stale one that is ignored.
struct TUnicodePathData {
  uint8_t Version = kUnicodePathVersion;
  uint32_t NameCrc32 = 0;
  std::string Utf8Name;

  std::vector<uint8_t> Encode() const;
  // nullopt when data holds fewer than 5 bytes. The version is not checked.
  static std::optional<TUnicodePathData> Decode(std::span<const uint8_t> data);
};

// WinZip AES extra field data (7 bytes): vendor version, "AE", strength, actual method.
struct TAesExtraData {
  uint16_t VendorVersion = 2;
  uint16_t VendorId = kAesVendorId;
  uint8_t Strength = 0;  // 1, 2, 3 for 128, 192, 256-bit keys
  uint16_t Method = 0;

  std::vector<uint8_t> Encode() const;
  // nullopt when data holds fewer than 7 bytes.
  static std::optional<TAesExtraData> Decode(std::span<const uint8_t> data);
};

// Full header images with the length fields taken from the parts (the header's own
// NameLength, ExtraLength and CommentLength are replaced). nullopt when a part is longer
// than its 16-bit length field can hold.
std::optional<std::vector<uint8_t>> BuildLocalHeaderImage(TLocalFileHeader header,
                                                          std::span<const uint8_t> name,
                                                          std::span<const uint8_t> extra);
std::optional<std::vector<uint8_t>> BuildCentralHeaderImage(TCentralFileHeader header,
                                                            std::span<const uint8_t> name,
                                                            std::span<const uint8_t> extra,
                                                            std::span<const uint8_t> comment = {});

}  // namespace engine
