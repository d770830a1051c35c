#include <gtest/gtest.h>

#include "engine/errors/za_exception.h"
#include "platform/exception.h"
#include "tests/engine/directory/zip_builder.h"

namespace engine::test {
namespace {

const std::vector<TTestEntry> kThree = {
    {"a.txt", "alpha"}, {"dir/", ""}, {"dir/b.bin", std::string(300, 'b')}};

void ExpectMatches(TZADirArray& entries, const std::vector<TTestEntry>& want,
                   const std::vector<uint64_t>& positions) {
  ASSERT_EQ(entries.CountItems(), static_cast<int32_t>(want.size()));
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].Name);
    const TDirItem& item = entries.ItemRef(static_cast<int32_t>(i));
    EXPECT_EQ(item.StoredName, std::u16string(want[i].Name.begin(), want[i].Name.end()));
    EXPECT_EQ(item.UnpackedSize(), want[i].Data.size());
    EXPECT_EQ(item.PackedSize(), want[i].Data.size());
    EXPECT_EQ(item.Header.Crc32, Crc(want[i].Data));
    EXPECT_EQ(item.LocalHeaderPos(), positions[i]);
  }
}

int NativeErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EZAException& e) {
    return e.NativeError;
  }
  return -1;
}

TEST(DirRead, ReadsEveryEntryFromTheEnd) {
  const auto built = BuildZip(kThree);
  TMemoryArchive arc(built.Archive);
  arc.Manager().ReadDirectory();
  ExpectMatches(arc.Entries(), kThree, built.LocalPositions);
  EXPECT_EQ(arc.Manager().FPrefixSize, 0u);
  EXPECT_EQ(arc.Manager().FDirStart, built.DirStart);
  EXPECT_FALSE(arc.Manager().FHasZip64End);
  EXPECT_TRUE(arc.Entries().ItemRef(1).IsDirectory());
}

TEST(DirRead, Zip64ValuesComeFromTheBlock) {
  const std::vector<TTestEntry> entries = {{"x", "12345", true}, {"y", "678", true}};
  const auto built = BuildZip(entries);
  TMemoryArchive arc(built.Archive);
  arc.Manager().ReadDirectory();
  ExpectMatches(arc.Entries(), entries, built.LocalPositions);
  EXPECT_TRUE(arc.Entries().ItemRef(1).HasZip64);
  EXPECT_EQ(arc.Entries().ItemRef(1).Header.LocalHeaderOffset, kMarker32);
}

TEST(DirRead, EmptyArchiveIsTheEndRecordAlone) {
  const auto built = BuildZip({});
  ASSERT_EQ(built.Archive.size(), 22u);
  TMemoryArchive arc(built.Archive);
  arc.Manager().ReadDirectory();
  EXPECT_EQ(arc.Entries().CountItems(), 0);
  EXPECT_EQ(arc.Manager().FPrefixSize, 0u);
}

TEST(DirRead, PrefixIsDetectedAndOffsetsShiftedOnlyWhenTheyLeaveItOut) {
  for (bool include : {false, true}) {
    SCOPED_TRACE(include ? "offsets include the stub" : "offsets leave the stub out");
    const auto built = BuildZip(kThree, 1000, include);
    TMemoryArchive arc(built.Archive);
    arc.Manager().ReadDirectory();
    EXPECT_EQ(arc.Manager().FPrefixSize, 1000u);
    // Every item, the folder included, ends up at its real position.
    ExpectMatches(arc.Entries(), kThree, built.LocalPositions);
  }
}

// A local header exactly where the directory puts the first item settles it: no prefix, even
// when that header's name length is damaged and a later entry's header looks like the first's.
TEST(DirRead, HeaderAtTheRecordedPlaceMeansNoPrefix) {
  const std::vector<TTestEntry> twins = {{"a.txt", "same"}, {"b.txt", "same"}};
  auto built = BuildZip(twins);
  Put16(built.Archive, built.LocalPositions[0] + 26, 0xFFFF);  // the name runs past the end
  TMemoryArchive arc(built.Archive);
  arc.Manager().ReadDirectory();
  EXPECT_EQ(arc.Manager().FPrefixSize, 0u);
  ExpectMatches(arc.Entries(), twins, built.LocalPositions);
}

// Nor are offsets shifted when the directory is recorded exactly where it lies, even if the
// first item's header is gone and a later twin of it looks like a prefix's end.
TEST(DirRead, DirectoryRecordedInPlaceKeepsTheOffsets) {
  const std::vector<TTestEntry> twins = {{"a.txt", "same"}, {"b.txt", "same"}};
  auto built = BuildZip(twins);
  built.Archive[built.LocalPositions[0]] = 'X';  // no header where item 0 should start
  TMemoryArchive arc(built.Archive);
  arc.Manager().ReadDirectory();
  ExpectMatches(arc.Entries(), twins, built.LocalPositions);
}

TEST(DirRead, EmptyArchiveBehindAStubHasThePrefixAsItsSize) {
  const auto built = BuildZip({}, 1000);
  TMemoryArchive arc(built.Archive);
  arc.Manager().ReadDirectory();
  EXPECT_EQ(arc.Manager().FPrefixSize, 1000u);
}

TEST(DirRead, CommentHoldingAnEndSignatureDoesNotFoolTheSearch) {
  const std::string comment = std::string("note PK\x05\x06", 9) + std::string(30, 'c');
  const auto built = BuildZip(kThree, 0, true, comment);
  TMemoryArchive arc(built.Archive);
  arc.Manager().ReadDirectory();
  ExpectMatches(arc.Entries(), kThree, built.LocalPositions);
  EXPECT_EQ(arc.Manager().FComment, comment);
  EXPECT_EQ(arc.Manager().FDirStart, built.DirStart);
}

TEST(DirRead, CommentLengthOffByOneMeansNoEndRecord) {
  auto built = BuildZip(kThree, 0, true, "abc");
  Put16(built.Archive, built.EndRecordPos + 20, 4);
  TMemoryArchive arc(built.Archive);
  TEndRecord end;
  EXPECT_FALSE(arc.Manager().FindEndRecord(end).has_value());
  arc.Manager().ReadDirectory();  // rebuilt from the local headers
  EXPECT_EQ(arc.Entries().CountItems(), 3);
  EXPECT_EQ(arc.Manager().FDirStart, built.Archive.size());
}

TEST(DirRead, ZerosAreNotAnArchive) {
  TMemoryArchive arc(Bytes(5000, 0));
  EXPECT_EQ(NativeErrorOf([&] { arc.Manager().ReadDirectory(); }), 35);
  try {
    arc.Manager().ReadDirectory();
  } catch (const EZAException& e) {
    EXPECT_NE(e.Message().find(u"Invalid archive file."), std::u16string::npos);
  }
}

TEST(DirRead, MarkerCountWithoutLocatorRebuilds) {
  auto built = BuildZip(kThree);
  Put16(built.Archive, built.EndRecordPos + 8, 0xFFFF);
  Put16(built.Archive, built.EndRecordPos + 10, 0xFFFF);
  TMemoryArchive arc(built.Archive);
  arc.Manager().ReadDirectory();
  ExpectMatches(arc.Entries(), kThree, built.LocalPositions);
  EXPECT_EQ(arc.Manager().FDirStart, built.Archive.size());
}

Bytes WithLocator(const TBuilt& built, uint64_t zip64EndOffset) {
  Bytes a(built.Archive.begin(), built.Archive.begin() + static_cast<long>(built.EndRecordPos));
  ByteWriter w(a);
  TZip64Locator loc;
  loc.EndRecordOffset = zip64EndOffset;
  loc.EncodeTo(w);
  a.insert(a.end(), built.Archive.begin() + static_cast<long>(built.EndRecordPos),
           built.Archive.end());
  return a;
}

TEST(DirRead, LocatorPointingAtGarbageFailsWithCode40) {
  const auto built = BuildZip(kThree);
  TMemoryArchive arc(WithLocator(built, 0));
  EXPECT_EQ(NativeErrorOf([&] { arc.Manager().ReadDirectory(); }), 40);
}

TEST(DirRead, LocatorBeyondTheFileIsAReadError) {
  const auto built = BuildZip(kThree);
  TMemoryArchive arc(WithLocator(built, 1u << 30));
  EXPECT_THROW(arc.Manager().ReadDirectory(), platform::EReadError);
}

TEST(DirRead, EndRecordNamingOtherVolumesIsRefused) {
  for (size_t field : {4u, 6u}) {
    SCOPED_TRACE(field);
    auto built = BuildZip(kThree);
    Put16(built.Archive, built.EndRecordPos + field, 2);
    TMemoryArchive arc(built.Archive);
    EXPECT_EQ(NativeErrorOf([&] { arc.Manager().ReadDirectory(); }), 44);
  }
}

TEST(DirRead, CutInsideTheDirectoryRebuildsFromLocalHeaders) {
  const std::vector<TTestEntry> entries = {
      {"big", std::string(100, 'x'), true}, {"dd", "descriptor data", false, true}, {"plain", "p"}};
  const auto built = BuildZip(entries);
  Bytes cut(built.Archive.begin(), built.Archive.begin() + static_cast<long>(built.DirStart + 30));
  TMemoryArchive arc(cut);
  arc.Manager().ReadDirectory();
  ExpectMatches(arc.Entries(), entries, built.LocalPositions);
  EXPECT_EQ(arc.Manager().FDirStart, cut.size());
  EXPECT_EQ(arc.Entries().ItemRef(0).Header.CompressedSize, kMarker32);
}

TEST(DirRead, RebuildSkipsHeadersWithOverlongExtraFields) {
  auto built = BuildZip(kThree);
  Put16(built.Archive, built.LocalPositions[0] + 28, 261);  // not plausible
  Bytes cut(built.Archive.begin(), built.Archive.begin() + static_cast<long>(built.DirStart));
  TMemoryArchive arc(cut);
  arc.Manager().ReadDirectory();
  ASSERT_EQ(arc.Entries().CountItems(), 2);
  EXPECT_EQ(arc.Entries().ItemRef(0).StoredName, u"dir/");
}

// Central directories that lie: every case must end in a rebuild, an engine error or a
// read of what is really there, never in a read past the data.
TEST(DirRead, MalformedDirectoriesRebuildOrFailCleanly) {
  const auto built = BuildZip(kThree);
  const size_t c0 = built.DirStart;  // first central header
  const size_t end = built.EndRecordPos;
  struct Case {
    const char* name;
    std::function<void(Bytes&)> mutate;
    int expectItems;  // -1: an exception is expected
  };
  const std::vector<Case> cases = {
      {"name length past the end", [&](Bytes& b) { Put16(b, c0 + 28, 0xFFFF); }, 3},
      {"extra length past the end", [&](Bytes& b) { Put16(b, c0 + 30, 0xFFFF); }, 3},
      {"comment length past the end", [&](Bytes& b) { Put16(b, c0 + 32, 0xFFFF); }, 3},
      {"count larger than the directory", [&](Bytes& b) { Put16(b, end + 10, 60); }, 3},
      {"count smaller than the directory", [&](Bytes& b) { Put16(b, end + 10, 1); }, 1},
      {"directory size larger than the file", [&](Bytes& b) { Put32(b, end + 12, 0x7FFFFFFF); }, 3},
      {"offset beyond the file", [&](Bytes& b) { Put32(b, c0 + 42, 0x7FFFFF00); }, 3},
      {"zip64 marker without a block", [&](Bytes& b) { Put32(b, c0 + 20, kMarker32); }, 3},
      {"all of the directory zeroed",
       [&](Bytes& b) {
         std::fill(b.begin() + static_cast<long>(c0), b.begin() + static_cast<long>(end), 0);
       },
       3},
      {"no local headers and a lying directory",
       [&](Bytes& b) {
         for (uint64_t p : built.LocalPositions) b[p] = 'X';
         Put16(b, c0 + 28, 0xFFFF);
       },
       -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = built.Archive;
    c.mutate(bytes);
    TMemoryArchive arc(bytes);
    if (c.expectItems < 0) {
      EXPECT_THROW(arc.Manager().ReadDirectory(), EZAException);
      continue;
    }
    arc.Manager().ReadDirectory();
    EXPECT_EQ(arc.Entries().CountItems(), c.expectItems);
  }
}

}  // namespace
}  // namespace engine::test
