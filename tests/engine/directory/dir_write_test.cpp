/*
 * Writes central directories into in-memory archives and checks the bytes by offset, or against a
 * whole expected image. The tests either fill the catalogue by hand or read it from a built
 * archive, then call WriteDirectory. Most then open the written bytes in a second archive, so that
 * the writer is checked against the reader too. Where an archive was read first, its stream is cut
 * back to the directory's start before writing, so that the new directory takes the old one's
 * place.
 */
#include <gtest/gtest.h>

#include "tests/engine/directory/zip_builder.h"

namespace engine::test {
namespace {

// A catalogue of n directory-less items with no data, named f00000, f00001, ...
void FillItems(TZADirArray& entries, int32_t n) {
  entries.SetCount(n);
  for (int32_t i = 0; i < n; ++i) {
    TDirItem item;
    char name[16];
    // Five digits keep each name at exactly 6 characters for indexes up to 99999. The name + 6
    // below and the directory size computed in the marker count test both depend on that.
    snprintf(name, sizeof name, "f%05d", i);
    item.StoredName = std::u16string(name, name + 6);
    item.Header.VersionMadeBy = item.Header.VersionNeeded = 20;
    item.Header.ExternalAttr = 0x20;
    entries.StoreItem(i, std::move(item));
  }
}

TEST(DirWrite, NewEmptyArchiveIsTheBareEndRecord) {
  TMemoryArchive arc;
  arc.Manager().WriteDirectory();
  const Bytes want = {0x50, 0x4B, 0x05, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(arc.Stream().Bytes(), want);
}

TEST(DirWrite, Zip64EndRecordsAppearAtTheMarkerCount) {
  // 65534 is the largest count the 16-bit fields can state outright; 65535 is 0xFFFF, the marker
  // itself, so it needs the Zip64 records.
  for (int32_t n : {65534, 65535}) {
    SCOPED_TRACE(n);
    TMemoryArchive arc;
    FillItems(arc.Entries(), n);
    arc.Manager().WriteDirectory();
    const Bytes& b = arc.Stream().Bytes();
    // Each entry is a 46-byte fixed header plus its 6-byte name, with no extra field or comment:
    // 65535 entries make 3,407,820 bytes.
    const size_t dirSize = static_cast<size_t>(n) * (46 + 6);
    const size_t eocd = b.size() - 22;
    ASSERT_EQ(Get32(b, eocd), kEndRecordSig);
    EXPECT_EQ(Get32(b, eocd + 12), dirSize);
    EXPECT_EQ(Get32(b, eocd + 16), 0u);
    if (n == 65534) {
      EXPECT_EQ(b.size(), dirSize + 22);
      EXPECT_EQ(Get16(b, eocd + 8), 65534);
      EXPECT_EQ(Get16(b, eocd + 10), 65534);
    } else {
      EXPECT_EQ(b.size(), dirSize + 56 + 20 + 22);
      EXPECT_EQ(Get16(b, eocd + 8), 0xFFFF);
      EXPECT_EQ(Get16(b, eocd + 10), 0xFFFF);
      const size_t z64 = dirSize;
      EXPECT_EQ(Get32(b, z64), kZip64EndSig);
      EXPECT_EQ(Get32(b, z64 + 32), 65535u);  // total entries, low half
      EXPECT_EQ(Get32(b, z64 + 40), dirSize);
      EXPECT_EQ(Get32(b, z64 + 56), kZip64LocatorSig);
      EXPECT_EQ(Get32(b, z64 + 56 + 8), z64);  // the record's position
      EXPECT_EQ(Get32(b, z64 + 56 + 16), 1u);  // total disks
    }
    TMemoryArchive back(b);
    back.Manager().ReadDirectory();
    ASSERT_EQ(back.Entries().CountItems(), n);
    EXPECT_EQ(back.Entries().ItemRef(n - 1).StoredName, arc.Entries().ItemRef(n - 1).StoredName);
    EXPECT_EQ(back.Manager().FHasZip64End, n == 65535);
    // The stored name is f00100, so this lookup also shows that the rebuilt index ignores case.
    EXPECT_EQ(back.Entries().FindName(u"F00100"), std::optional<int32_t>(100));
  }
}

TEST(DirWrite, Zip64BlockIsBuiltFromTheItemAndLengthsRecomputed) {
  TMemoryArchive arc;
  TDirItem item;
  item.StoredName = u"big.bin";
  // A marker in a header field sends its value to the Zip64 block. Only the size and the position
  // are marked here; the packed size of 77 fits and stays in the header.
  item.Header.UncompressedSize = kMarker32;
  item.Header.LocalHeaderOffset = kMarker32;
  item.Header.CompressedSize = 77;
  item.Header.NameLength = 999;  // stale lengths are recomputed
  item.Header.ExtraLength = 999;
  item.Zip64Size = 0x123456789ULL;
  item.Zip64HeaderPos = 0x1000;
  // A stale Zip64 block and a foreign block, in this order.
  item.ExtraBlocks.push_back(*MakeExtraBlock(kZip64Tag, Bytes(24, 0xEE)));
  item.ExtraBlocks.push_back(*MakeExtraBlock(0x5455, {1, 2, 3}));
  arc.Entries().SetCount(1);
  arc.Entries().StoreItem(0, item);
  arc.Manager().WriteDirectory();

  const Bytes& b = arc.Stream().Bytes();
  EXPECT_EQ(Get16(b, 28), 7);           // name length
  // The foreign block takes 4 + 3 bytes. Had the stale 24-byte Zip64 block been carried along, the
  // length would be 28 more.
  EXPECT_EQ(Get16(b, 30), 4 + 16 + 7);  // Zip64 (two fields) + foreign block
  const size_t extra = 46 + 7;
  EXPECT_EQ(Get16(b, extra), kZip64Tag);
  EXPECT_EQ(Get16(b, extra + 2), 16);
  // Values are little-endian, so 0x123456789 is stored as low half 0x23456789, then high half 1.
  // The position follows directly, as no packed size lies between them.
  EXPECT_EQ(Get32(b, extra + 4), 0x23456789u);
  EXPECT_EQ(Get32(b, extra + 8), 0x1u);
  EXPECT_EQ(Get32(b, extra + 12), 0x1000u);
  EXPECT_EQ(Get16(b, extra + 20), 0x5455);

  TMemoryArchive back(b);
  back.Manager().ReadDirectory();
  ASSERT_EQ(back.Entries().CountItems(), 1);
  EXPECT_EQ(back.Entries().ItemRef(0).UnpackedSize(), 0x123456789ULL);
  EXPECT_EQ(back.Entries().ItemRef(0).LocalHeaderPos(), 0x1000u);
  EXPECT_EQ(back.Entries().ItemRef(0).PackedSize(), 77u);
}

TEST(DirWrite, ReadThenWriteKeepsTheDirectoryBytes) {
  const auto built =
      BuildZip({{"a", "aaa"}, {"b/", ""}, {"b/c", "cc", true}}, 0, true, "archive comment");
  TMemoryArchive arc(built.Archive);
  arc.Manager().ReadDirectory();
  arc.Stream().SetSize(static_cast<int64_t>(built.DirStart));
  arc.Manager().WriteDirectory();
  // Equality covers the archive comment and the Zip64 block of b/c as well as the plain headers.
  EXPECT_EQ(arc.Stream().Bytes(), built.Archive);
}

// Names of other tools go back exactly as they came: unflagged UTF-8 from a Unix host, code
// page 437 bytes, flagged UTF-8; only a renamed item gets name bytes of our own.
TEST(DirWrite, CarriedOverNamesKeepTheirBytesFlagAndBlocks) {
  auto built = BuildZip({{"caf\xC3\xA9.txt", "a"},
                         {"\x82t\xE9.txt", "b"},
                         {"\xE4\xB8\xAD", "c"},
                         {"plain.txt", "d"}});
  size_t at = built.DirStart;
  for (int i = 0; i < 4; ++i) {
    if (i == 0) Put16(built.Archive, at + 4, 0x031E);  // made on Unix
    if (i == 2) Put16(built.Archive, at + 8, kFlagUtf8Name);
    // The step adds only the name length, so it holds only while these entries have no extra field
    // or comment.
    at += kCentralHeaderSize + Get16(built.Archive, at + 28);
  }
  TMemoryArchive arc(built.Archive);
  arc.Manager().ReadDirectory();
  TZADirArray& items = arc.Entries();
  ASSERT_EQ(items.CountItems(), 4);
  EXPECT_EQ(items.ItemRef(0).StoredName, u"caf\u00e9.txt");
  // Without the flag or a Unix host the bytes are read as code page 437, where 0x82 is é and 0xE9
  // is Θ.
  EXPECT_EQ(items.ItemRef(1).StoredName, u"\u00e9t\u0398.txt");
  EXPECT_EQ(items.ItemRef(2).StoredName, u"\u4e2d");
  arc.Stream().SetSize(static_cast<int64_t>(built.DirStart));
  arc.Manager().WriteDirectory();
  EXPECT_EQ(arc.Stream().Bytes(), built.Archive);

  items.RenameItem(0, u"\u4e2d\u6587.txt");
  items.RenameItem(1, u"\u00e9t\u00e9.txt");
  // The write above appended a directory, so it has to be cut off again before the renamed one is
  // written.
  arc.Stream().SetSize(static_cast<int64_t>(built.DirStart));
  arc.Manager().WriteDirectory();
  TMemoryArchive back(arc.Stream().Bytes());
  back.Manager().ReadDirectory();
  const TDirItem& renamed = back.Entries().ItemRef(0);
  EXPECT_EQ(renamed.StoredName, u"\u4e2d\u6587.txt");
  EXPECT_EQ(renamed.HeaderName, "\xE4\xB8\xAD\xE6\x96\x87.txt");
  // Code page 437 has no Chinese characters, so this name is written as flagged UTF-8.
  EXPECT_EQ(renamed.Header.Flags, kFlagUtf8Name);
  const TDirItem& latin = back.Entries().ItemRef(1);
  EXPECT_EQ(latin.StoredName, u"\u00e9t\u00e9.txt");
  // Both accented letters exist in code page 437 as 0x82, so the name stays unflagged and a
  // Unicode path block goes with it.
  EXPECT_EQ(latin.HeaderName, "\x82t\x82.txt");
  EXPECT_EQ(latin.Header.Flags, 0);
  ASSERT_EQ(latin.ExtraBlocks.size(), 1u);
  EXPECT_EQ(latin.ExtraBlocks[0].HeaderId, kInfoZipUnicodePathTag);
  EXPECT_EQ(back.Entries().ItemRef(3).HeaderName, "plain.txt");
}

}  // namespace
}  // namespace engine::test
