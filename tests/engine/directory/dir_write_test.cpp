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
  for (int32_t n : {65534, 65535}) {
    SCOPED_TRACE(n);
    TMemoryArchive arc;
    FillItems(arc.Entries(), n);
    arc.Manager().WriteDirectory();
    const Bytes& b = arc.Stream().Bytes();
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
    EXPECT_EQ(back.Entries().FindName(u"F00100"), std::optional<int32_t>(100));
  }
}

TEST(DirWrite, Zip64BlockIsBuiltFromTheItemAndLengthsRecomputed) {
  TMemoryArchive arc;
  TDirItem item;
  item.StoredName = u"big.bin";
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
  EXPECT_EQ(Get16(b, 30), 4 + 16 + 7);  // Zip64 (two fields) + foreign block
  const size_t extra = 46 + 7;
  EXPECT_EQ(Get16(b, extra), kZip64Tag);
  EXPECT_EQ(Get16(b, extra + 2), 16);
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
  EXPECT_EQ(arc.Stream().Bytes(), built.Archive);
}

}  // namespace
}  // namespace engine::test
