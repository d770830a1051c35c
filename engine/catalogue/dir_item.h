// TDirItem: one archive item of the catalogue — its central header fields, stored name, extra
// blocks, Zip64 values, transaction flags and the source its data is read from when written.
// Ownership: an item owns its strings and its blocks' buffers (copying an item copies them).
// SourceStream is shared: a stream the item owns (OwnsSource) is freed when the last item
// referring to it lets go; a caller that keeps ownership hands in a non-owning shared_ptr.
// Threading: plain data, one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/catalogue/item_text.h"
#include "engine/component/za_types.h"
#include "engine/records/zip_records.h"
#include "platform/streams.h"
#include "platform/unix_metadata.h"

namespace engine {

struct TDirItem {
  // Fields are ordered by size so the item carries no padding: a catalogue holds a million.
  TCentralFileHeader Header;  // the 17 fixed fields of the central header
  std::u16string StoredName;  // "/" separators, directories end in "/"
  TItemText HeaderName;       // the header's name bytes, as read or as last written
  TItemText EntryComment;     // 8-bit; its length is Header.CommentLength
  std::vector<TExtraBlock> ExtraBlocks;
  uint64_t Zip64Size = 0;        // valid where Header.UncompressedSize is the marker
  uint64_t Zip64PackedSize = 0;  // valid where Header.CompressedSize is the marker
  uint64_t Zip64HeaderPos = 0;   // valid where Header.LocalHeaderOffset is the marker
  uint32_t Zip64StartDisk = 0;   // valid where Header.DiskNumberStart is the 16-bit marker
  int32_t SourcePos = 0;         // where the data begins in SourceStream
  // >= 0: the entry is copied as it is stored in SourceStream (another archive), its local
  // header starting here: header, data and descriptor byte for byte, nothing recompressed.
  int64_t StoredEntryPos = -1;
  TItemText EntryPassword;  // 8-bit; empty means no encryption
  std::shared_ptr<platform::TStream> SourceStream;
  std::u16string SourcePath;  // disk path the data is read from
  // What the host keeps of a disk entry beyond its data, read when it was added with
  // Options.StoreUnixMetadata; the writer turns it into the Unix header fields and blocks.
  // UnixMeta is needed only until the entry is written, and goes then (its blocks hold it;
  // SourcePath stays for a moved file's removal and for callers asking what was written).
  std::shared_ptr<const platform::TUnixMetadata> UnixMeta;
  uint16_t DataMethod = 0;  // method actually applied (the AES block's for method 99)
  uint8_t CipherKind = 0;   // 0 classic or none; 1, 2, 3: AES-128, -192, -256
  uint8_t PackMode = 0;     // compression mode 0-9 to write with
  TZAProcessOperation PendingOp = TZAProcessOperation::poAdd;
  bool HasZip64 = false;
  bool Pending = false;     // the current transaction must write this item
  bool OwnsSource = false;
  bool Marked = false;      // selected by the current matching operation
  // Written with its Unix metadata: those blocks stay last in the central header whatever is
  // added since (UnixMeta itself is let go once the entry is written).
  bool UnixBlocksLast = false;

  // Position of the local header: Zip64HeaderPos when the 32-bit field holds the marker.
  uint64_t LocalHeaderPos() const {
    return Header.LocalHeaderOffset == kMarker32 ? Zip64HeaderPos : Header.LocalHeaderOffset;
  }
  // Compressed size: Zip64PackedSize when the 32-bit field holds the marker.
  uint64_t PackedSize() const {
    return Header.CompressedSize == kMarker32 ? Zip64PackedSize : Header.CompressedSize;
  }
  // Uncompressed size: Zip64Size when the 32-bit field holds the marker.
  uint64_t UnpackedSize() const {
    return Header.UncompressedSize == kMarker32 ? Zip64Size : Header.UncompressedSize;
  }
  // Disk on which the entry starts: Zip64StartDisk when the 16-bit field holds the marker.
  uint32_t StartDisk() const {
    return Header.DiskNumberStart == kMarker16 ? Zip64StartDisk : Header.DiskNumberStart;
  }
  // PKWARE strong encryption: its flag bit, or its encryption header block.
  bool UsesStrongEncryption() const {
    if ((Header.Flags & kFlagStrongEncryption) != 0) return true;
    for (const TExtraBlock& block : ExtraBlocks)
      if (block.HeaderId == kStrongEncryptionTag) return true;
    return false;
  }
  // A directory entry: a stored name ending in a slash, or the directory attribute bit on an
  // entry without data. One with the attribute and data but no slash (other tools write such
  // entries) is a file: its data is never dropped.
  bool IsDirectory() const {
    if (!StoredName.empty() && StoredName.back() == u'/') return true;
    return (Header.ExternalAttr & 0x10) != 0 && PackedSize() == 0 && UnpackedSize() == 0;
  }
};

}  // namespace engine
