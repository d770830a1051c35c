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
  // A whole end record at the comment's end fits the file's end exactly, as the real one does;
  // only the real one closes a directory.
  std::string fakeEnd("PK\x05\x06", 4);
  fakeEnd += std::string("\0\0\0\0\x04\0\x04\0\x30\0\0\0\xFF\xFF\0\0\0\0", 18);
  const struct {
    const char* name;
    std::string comment;
  } cases[] = {
      {"signature inside", std::string("note PK\x05\x06", 9) + std::string(30, 'c')},
      {"whole record at the end", std::string(40, 'c') + fakeEnd},
      {"nothing but a record", fakeEnd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto built = BuildZip(kThree, 0, true, c.comment);
    TMemoryArchive arc(built.Archive);
    arc.Manager().ReadDirectory();
    EXPECT_FALSE(arc.Manager().FRebuilt);
    ExpectMatches(arc.Entries(), kThree, built.LocalPositions);
    EXPECT_EQ(arc.Manager().FComment, c.comment);
    EXPECT_EQ(arc.Manager().FDirStart, built.DirStart);
  }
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

// The entry count is a hint: the directory is read until its recorded size is used up.
TEST(DirRead, EntryCountsThatLieAreIgnored) {
  for (uint16_t count : {uint16_t{0}, uint16_t{1}, uint16_t{60}, kMarker16}) {
    SCOPED_TRACE(count);
    auto built = BuildZip(kThree);
    Put16(built.Archive, built.EndRecordPos + 8, count);
    Put16(built.Archive, built.EndRecordPos + 10, count);
    TMemoryArchive arc(built.Archive);
    arc.Manager().ReadDirectory();
    ExpectMatches(arc.Entries(), kThree, built.LocalPositions);
    EXPECT_EQ(arc.Manager().FDirStart, built.DirStart);
    EXPECT_FALSE(arc.Manager().FRebuilt);
  }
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

// Zip64 end records where the locator does not say: the record right before the locator is
// found whatever the locator's offset, and without any record the end record serves alone.
TEST(DirRead, Zip64EndRecordsNotWhereTheLocatorSays) {
  const auto plain = BuildZip(kThree);
  const auto stubbed = BuildZip(kThree, 700, false);
  const auto stubbedIn = BuildZip(kThree, 700, true);
  // The last name ends in a locator signature and 16 more bytes: it sits 20 bytes before the
  // end record. The comment holds both Zip64 signatures.
  const std::vector<TTestEntry> trick = {
      {"a.txt", "alpha"}, {"x" + std::string("PK\x06\x07", 4) + std::string(16, 'n'), "t"}};
  const auto tricky = BuildZip(trick, 0, true, std::string("PK\x06\x06PK\x06\x07", 8));
  struct Case {
    const char* name;
    Bytes bytes;
    const TBuilt* layout;
    const std::vector<TTestEntry>* entries;
    bool zip64;
  };
  const std::vector<Case> cases = {
      {"locator pointing at a local header", WithLocator(plain, 0), &plain, &kThree, false},
      {"locator beyond the file", WithLocator(plain, 1u << 30), &plain, &kThree, false},
      {"true record, true locator", WithZip64End(plain), &plain, &kThree, true},
      {"misleading locator offset", WithZip64End(plain, 3), &plain, &kThree, true},
      {"stub in front, offsets without it", WithZip64End(stubbed), &stubbed, &kThree, true},
      {"stub in front, markers in the end record", WithZip64End(stubbed, {}, true), &stubbed,
       &kThree, true},
      {"stub in front, offsets with it", WithZip64End(stubbedIn, {}, true), &stubbedIn, &kThree,
       true},
      {"locator and record signatures in a name and the comment", tricky.Archive, &tricky, &trick,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryArchive arc(c.bytes);
    arc.Manager().ReadDirectory();
    EXPECT_FALSE(arc.Manager().FRebuilt);
    EXPECT_EQ(arc.Manager().FHasZip64End, c.zip64);
    ExpectMatches(arc.Entries(), *c.entries, c.layout->LocalPositions);
  }
}

// A whole archive placed in front of another whose offsets leave it out: the second one,
// the archive the file ends with, is read (as python and unzip read it), with or without
// Zip64 end records and whether its end record holds the values or defers them.
TEST(DirRead, ArchiveJoinedBehindAnotherIsTheOneRead) {
  const std::vector<TTestEntry> front = {{"front.txt", "in the archive in front"}};
  const Bytes frontBytes = BuildZip(front).Archive;
  const auto back = BuildZip(kThree, frontBytes.size(), false);
  struct Case {
    const char* name;
    Bytes tail;  // the back archive's bytes past the front's
    bool zip64;
  };
  const auto tailOf = [&](const Bytes& whole) {
    return Bytes(whole.begin() + static_cast<long>(frontBytes.size()), whole.end());
  };
  const std::vector<Case> cases = {
      {"plain end record", tailOf(back.Archive), false},
      {"Zip64 locator, values in the end record", tailOf(WithZip64End(back)), true},
      {"Zip64 locator, markers in the end record", tailOf(WithZip64End(back, {}, true)), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes joined = frontBytes;
    joined.insert(joined.end(), c.tail.begin(), c.tail.end());
    TMemoryArchive arc(joined);
    arc.Manager().ReadDirectory();
    EXPECT_FALSE(arc.Manager().FRebuilt);
    EXPECT_EQ(arc.Manager().FHasZip64End, c.zip64);
    ExpectMatches(arc.Entries(), kThree, back.LocalPositions);
  }
}

// A Zip64 record whose directory size cannot fit before it (as large as 2^63 and beyond,
// where a signed difference would overflow) is no record of this archive: the entries are
// read without it.
TEST(DirRead, Zip64DirectorySizesBeyondThePositionAreNoRecord) {
  const auto plain = BuildZip(kThree);
  const uint64_t recordPos = plain.EndRecordPos;
  for (const uint64_t size : {uint64_t{1} << 63, (uint64_t{1} << 63) + recordPos - 1,
                              (uint64_t{1} << 63) + recordPos, ~uint64_t{0}, recordPos + 1}) {
    SCOPED_TRACE(size);
    Bytes bytes = WithZip64End(plain);
    for (int i = 0; i < 8; ++i)
      bytes[recordPos + 40 + i] = static_cast<uint8_t>(size >> (8 * i));  // directory size
    TMemoryArchive arc(bytes);
    arc.Manager().ReadDirectory();
    EXPECT_FALSE(arc.Manager().FHasZip64End);
    ExpectMatches(arc.Entries(), kThree, plain.LocalPositions);
  }
}

TEST(DirRead, EndRecordNeedingAMissingZip64RecordFailsWithCode40) {
  const auto built = BuildZip(kThree);
  Bytes bytes = WithZip64End(built, {}, true);
  bytes[built.EndRecordPos] = 'X';  // no Zip64 record anywhere
  TMemoryArchive arc(bytes);
  EXPECT_EQ(NativeErrorOf([&] { arc.Manager().ReadDirectory(); }), 40);
}

// Bytes appended after the archive, or lost from its front: the directory is still read
// from where it lies, and every offset is corrected by how far it is off.
TEST(DirRead, BytesAfterTheArchiveOrMissingInFront) {
  const std::vector<TTestEntry> entries = {
      {"gone", std::string(50, 'g')}, {"empty.txt", ""}, {"b", "bbbb"}, {"dir/", ""}};
  const auto built = BuildZip(entries, 0, true, "the comment");
  struct Case {
    const char* name;
    Bytes bytes;
    int64_t shift;  // where each entry now lies against where it was built
    std::vector<std::string> cut;
  };
  Bytes appended = built.Archive;
  appended.insert(appended.end(), 300, 0x5A);
  const int64_t lost = 40;  // inside the first entry's data
  const Bytes front(built.Archive.begin() + lost, built.Archive.end());
  const std::vector<Case> cases = {
      {"junk after the comment", appended, 0, {}},
      {"first 40 bytes gone", front, -lost, {"gone"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryArchive arc(c.bytes);
    arc.Manager().ReadDirectory();
    EXPECT_FALSE(arc.Manager().FRebuilt);
    EXPECT_EQ(arc.Manager().FComment, "the comment");
    ASSERT_EQ(arc.Entries().CountItems(), 4);
    for (int32_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(entries[i].Name);
      const TDirItem& item = arc.Entries().ItemRef(i);
      EXPECT_EQ(item.IsDirectory(), i == 3);
      if (c.cut.empty() || i > 0) {
        EXPECT_EQ(static_cast<int64_t>(item.LocalHeaderPos()),
                  static_cast<int64_t>(built.LocalPositions[i]) + c.shift);
      }
    }
    std::vector<std::string> cutNames;
    for (const auto& n : arc.Manager().FCutEntries) cutNames.emplace_back(n.begin(), n.end());
    EXPECT_EQ(cutNames, c.cut);
  }
}

TEST(DirRead, EmptyArchiveWithJunkAfterItsCommentOpens) {
  auto built = BuildZip({}, 0, false, "empty");
  built.Archive.insert(built.Archive.end(), {'P', 'K', 5, 6, 'j', 'u', 'n', 'k'});
  TMemoryArchive arc(built.Archive);
  arc.Manager().ReadDirectory();
  EXPECT_EQ(arc.Entries().CountItems(), 0);
  EXPECT_EQ(arc.Manager().FComment, "empty");
  EXPECT_FALSE(arc.Manager().FRebuilt);
}

TEST(DirRead, EncryptedDirectoryFailsWithAClearMessage) {
  for (bool zip64 : {false, true}) {
    SCOPED_TRACE(zip64 ? "with Zip64 end records" : "with the end record alone");
    auto built = BuildZip(kThree);
    // An encrypted directory starts with the archive extra data record, then ciphertext;
    // the local headers' values are masked.
    Put32(built.Archive, built.DirStart, kArchiveExtraDataSig);
    for (size_t i = built.DirStart + 4; i < built.EndRecordPos; ++i) built.Archive[i] = 0xA5;
    for (uint64_t p : built.LocalPositions)
      Put16(built.Archive, p + 6, kFlagEncrypted | kFlagStrongEncryption | kFlagMaskedHeader);
    TMemoryArchive arc(zip64 ? WithZip64End(built, {}, true) : built.Archive);
    try {
      arc.Manager().ReadDirectory();
      ADD_FAILURE() << "opened";
    } catch (const EZAException& e) {
      EXPECT_EQ(e.NativeError, 44);
      EXPECT_NE(e.Message().find(u"central directory is encrypted"), std::u16string::npos);
    }
  }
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

// The directory is read through a window of about a MiB: a directory several times that
// size, with entries far larger than what is left of a window, reads as one whole.
TEST(DirRead, DirectoryLargerThanTheReadWindowIsReadWhole) {
  std::vector<TTestEntry> entries;
  for (int i = 0; i < 14000; ++i) {
    TTestEntry e{"folder/" + std::string(static_cast<size_t>(40 + i % 60), 'n') + "/" +
                     std::to_string(i),
                 i % 7 == 0 ? std::string(static_cast<size_t>(i % 50), 'd') : ""};
    if (i % 2500 == 1) {
      // A 60,000-byte block of another tool: the entry straddles the window's end.
      ByteWriter w(e.CentralExtra);
      w.U16(0x6666);
      w.U16(60000);
      w.Bytes(std::vector<uint8_t>(60000, static_cast<uint8_t>(i)));
    }
    entries.push_back(std::move(e));
  }
  const auto built = BuildZip(entries);
  ASSERT_GT(built.EndRecordPos - built.DirStart, 2u << 20);
  TMemoryArchive arc(built.Archive);
  arc.Manager().ReadDirectory();
  ExpectMatches(arc.Entries(), entries, built.LocalPositions);
  for (size_t i = 1; i < entries.size(); i += 2500) {
    const TDirItem& item = arc.Entries().ItemRef(static_cast<int32_t>(i));
    ASSERT_EQ(item.ExtraBlocks.size(), 1u);
    EXPECT_EQ(item.ExtraBlocks[0].BlockLength, 60000);
    EXPECT_EQ(item.ExtraBlocks[0].BlockData,
              std::vector<uint8_t>(60000, static_cast<uint8_t>(i)));
  }
  // The last name is found through the index like the first.
  EXPECT_EQ(arc.Entries().FindName(u"FOLDER/" + std::u16string(40 + 13999 % 60, u'N') + u"/13999"),
            13999);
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
      {"count smaller than the directory", [&](Bytes& b) { Put16(b, end + 10, 1); }, 3},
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
