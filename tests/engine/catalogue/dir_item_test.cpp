/*
 * Checks the catalogue's entry record and its 8-bit text type on objects built in memory; no
 * archive file is opened. The tests fill in raw header fields, then compare what the record's
 * accessors derive from them: effective sizes, position and disk, and whether the entry is a
 * folder. The rest covers a new entry's defaults and the text type's copying, moving and clearing,
 * alone and inside an entry.
 */
#include "engine/catalogue/dir_item.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(TDirItem, EffectiveValuesComeFromZip64OnlyBehindTheMarker) {
  TDirItem item;
  item.Zip64Size = 0x100000000;
  item.Zip64PackedSize = 0x200000000;
  item.Zip64HeaderPos = 0x300000000;
  // Too large for the 16-bit header field, so 70000 can come back only from the Zip64 value.
  item.Zip64StartDisk = 70000;

  item.Header.UncompressedSize = 10;
  item.Header.CompressedSize = 20;
  // One below the 32-bit marker, so still a real offset although the Zip64 position is filled in.
  item.Header.LocalHeaderOffset = 0xFFFFFFFE;
  item.Header.DiskNumberStart = 2;
  EXPECT_EQ(item.UnpackedSize(), 10u);
  EXPECT_EQ(item.PackedSize(), 20u);
  EXPECT_EQ(item.LocalHeaderPos(), 0xFFFFFFFEu);
  EXPECT_EQ(item.StartDisk(), 2u);

  item.Header.UncompressedSize = kMarker32;
  item.Header.CompressedSize = kMarker32;
  item.Header.LocalHeaderOffset = kMarker32;
  item.Header.DiskNumberStart = kMarker16;
  EXPECT_EQ(item.UnpackedSize(), 0x100000000u);
  EXPECT_EQ(item.PackedSize(), 0x200000000u);
  EXPECT_EQ(item.LocalHeaderPos(), 0x300000000u);
  EXPECT_EQ(item.StartDisk(), 70000u);
}

TEST(TDirItem, DirectoryByTrailingSlashOrAttributeBitWithoutData) {
  struct Case {
    const char16_t* name;
    uint32_t attr;
    uint32_t size;  // compressed and uncompressed
    bool directory;
  };
  // 0x30 contains the folder bit 0x10, while 0x20 does not. A trailing backslash does not count as
  // a slash. With 5 bytes of data the bit alone no longer makes a folder, but a trailing slash
  // still does.
  const Case cases[] = {
      {u"C:/Docs/", 0x00, 0, true},    {u"C:/Docs", 0x10, 0, true},
      {u"C:/Docs", 0x30, 0, true},     {u"C:/Docs/a.txt", 0x20, 0, false},
      {u"C:\\Docs\\", 0x20, 0, false}, {u"", 0x00, 0, false},
      {u"/", 0x00, 0, true},
      // Other tools' entries with the folder attribute, data and no slash hold a file.
      {u"C:/Docs", 0x10, 5, false},    {u"C:/Docs/", 0x10, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "attr " << c.attr << " size " << c.size);
    TDirItem item;
    item.StoredName = c.name;
    item.Header.ExternalAttr = c.attr;
    item.Header.CompressedSize = item.Header.UncompressedSize = c.size;
    EXPECT_EQ(item.IsDirectory(), c.directory);
  }
}

TEST(TDirItem, NewItemIsEmptyWithACentralSignature) {
  const TDirItem item;
  EXPECT_EQ(item.Header.Signature, kCentralHeaderSig);
  EXPECT_TRUE(item.StoredName.empty());
  EXPECT_TRUE(item.ExtraBlocks.empty());
  EXPECT_EQ(item.SourceStream, nullptr);
  EXPECT_FALSE(item.Pending);
  EXPECT_EQ(item.PendingOp, TZAProcessOperation::poAdd);
}

// An item's 8-bit texts: exact bytes (a NUL or high byte included) through copies, moves,
// reassignment and clearing, each copy independent of the other.
TEST(TItemText, KeepsExactBytesThroughCopyMoveAndClear) {
  // The explicit length 4 keeps the bytes after the NUL, where a plain literal would end at "n".
  // 70000 bytes is more than a 16-bit length could hold.
  const std::string cases[] = {"", "a", std::string("n\0ul", 4), "\xE4\xB8\xAD.txt",
                               std::string(70000, 'x')};
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.size());
    TItemText t(text);
    EXPECT_EQ(t.size(), text.size());
    EXPECT_EQ(t.empty(), text.empty());
    EXPECT_EQ(t.str(), text);
    TItemText copy = t;
    // t is moved from here and not read again; the checks below use only moved and copy.
    TItemText moved = std::move(t);
    EXPECT_EQ(moved, text);
    EXPECT_EQ(copy, moved);
    copy = "other";
    EXPECT_EQ(copy, "other");
    EXPECT_EQ(moved, text);  // the copy owns its own bytes
    moved.clear();
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(moved.str(), "");
  }
  TDirItem item;
  item.HeaderName = std::string("plain.txt");
  TDirItem copy = item;
  copy.HeaderName = "renamed.txt";
  EXPECT_EQ(item.HeaderName, "plain.txt");
  EXPECT_EQ(std::string(item.HeaderName), "plain.txt");
}

}  // namespace
}  // namespace engine
