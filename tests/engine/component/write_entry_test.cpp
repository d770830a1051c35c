// Entries as WriteEntry writes them through a commit: the exact bytes of a backup entry and a
// directory entry, empty files, appending, moving later entries through a temporary file,
// and the failure answers (abort, ignore, retry) and a cancel.
#include <filesystem>
#include <map>
#include <memory>

#include "engine/catalogue/dir_array.h"
#include "engine/compress/crc32.h"
#include "engine/directory/dir_manager.h"
#include "engine/paths/dos_time.h"
#include "engine/paths/stored_names.h"
#include "platform/streams.h"
#include "engine/records/unix_fields.h"
#include "platform/entry_metadata.h"
#include "tests/engine/component/archive_test_util.h"
#include "tests/engine/component/commit_fixture.h"
#include "tests/engine/raw_deflate.h"

namespace engine {
namespace {

using namespace engine::test;
using testing_support::MakeData;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// Writes each UTF-16 code unit as two bytes, low byte first: u"C:" becomes 43 00 3A 00. A
// character outside the BMP is two units here, so it takes four bytes.
std::vector<uint8_t> Utf16Le(const std::u16string& s) {
  std::vector<uint8_t> out;
  ByteWriter w(out);
  for (char16_t c : s) w.U16(c);
  return out;
}

// Builds the expected Unicode name block: 12 bytes of header (id, size, signature, unit count) and
// then two bytes per unit. The size field leaves out the id and itself, hence 8 + 2n. "C:/Docs/"
// has 8 units, so its size field is 24 and the block is 28 bytes long; "C:/Docs/a.txt" has 13, so
// 34 and 38. The fixed extra lengths in the checks below rest on these totals.
std::vector<uint8_t> UnicodeBlock(const std::u16string& name) {
  std::vector<uint8_t> out;
  ByteWriter w(out);
  w.U16(0x554E);
  w.U16(static_cast<uint16_t>(8 + 2 * name.size()));
  w.U32(0x5843554E);
  w.U32(static_cast<uint32_t>(name.size()));
  w.Bytes(Utf16Le(name));
  return out;
}

// Renames entries through OnStoreFile so that the stored names are short and known.
void RenameTo(TZipArchiver& arc, std::map<std::u16string, std::u16string> names) {
  // The map is captured by value, so the handler keeps its own copy after this function returns.
  // It looks names up by the original one; a name that is not in the map keeps the stored name it
  // came with.
  arc.OnStoreFile = [names](TZABaseArchiver&, std::u16string& fileName, uint32_t&, std::string&,
                            const std::u16string& original) {
    if (auto it = names.find(original); it != names.end()) fileName = it->second;
  };
}


// The parameter is the compression level: one level that stores the data and one that deflates it,
// since the method field and the way the data is checked depend on it.
class BackupEntryBytes : public ::testing::TestWithParam<TZACompressionLevel> {};

// Backs up one file and one folder, then builds the expected local and central records by hand and
// compares them byte for byte. What the test cannot foretell, the packed size and the positions,
// it takes from the parsed archive; all other fields come from the source file or are constants.
// An ASSERT in here leaves this helper only, so the caller still goes on to its next round.
void ExpectBackupEntryBytes(TZACompressionLevel level, bool unix) {
  TempDir tmp;
  std::filesystem::create_directories(tmp.Host("src/Docs"));
  const auto content = MakeData(70000, 12, true);
  WriteFileBytes(tmp.Host("src/a.txt"), content);
  TZipArchiver arc;
  UseBackupSettings(arc, level);
  arc.Options.StoreUnixMetadata = unix;
  // The keys must equal the original names the handler receives, so the folder's key ends in a
  // backslash. Fixed stored names keep the path of the temporary folder out of the records: the
  // name lengths are then 13 and 8, and the constants below can hold.
  RenameTo(arc, {{EnginePath(tmp.Host("src/a.txt")), u"C:\\Docs\\a.txt"},
                 {EnginePath(tmp.Host("src/Docs")) + u"\\", u"C:\\Docs\\"}});
  // The file's metadata as the backup finds it.
  platform::TOwnerNames names;
  // Read before the backup opens the file: the second reading further down is compared with this
  // one to see that the times were left alone.
  const auto meta = platform::ReadEntryMetadata(EnginePath(tmp.Host("src/a.txt")), names);
  AddFolder(arc, tmp.Host("b.swk"), tmp.Host("src"));
  arc.CloseStore();

  const auto bytes = ReadFileBytes(tmp.Host("b.swk"));
  const ZipView zip = ParseZip(bytes);
  ASSERT_TRUE(zip.ok);
  ASSERT_EQ(zip.entries.size(), 2u);
  const ZipEntryView* file = nullptr;
  const ZipEntryView* dir = nullptr;
  // Does not rely on the order of the two entries: a name ending in a slash is the folder. If both
  // were of one kind, one pointer would stay null and the next ASSERT would stop the test before
  // it is used.
  for (const auto& e : zip.entries) (e.centralName.back() == '/' ? dir : file) = &e;
  ASSERT_TRUE(file && dir);

  const std::u16string fileName = u"C:/Docs/a.txt";
  const bool deflated = level != TZACompressionLevel::clNone;
  const uint16_t method = deflated ? 8 : 0;
  // CalcCrc32 hands back the running value, so it is complemented here to get the CRC that the
  // headers carry.
  const uint32_t crc =
      ~CalcCrc32(kCrc32Preset, content.data(), static_cast<int32_t>(content.size()));
  const int32_t dos = GetFileDosTime(EnginePath(tmp.Host("src/a.txt")));
  // The length of the deflated data is not known beforehand, so it is read from the archive. The
  // comparison with the source below makes up for that: inflated or stored, the data must give the
  // 70000 original bytes before it is reused as part of the expected record.
  const uint64_t packed = file->packedSize;
  const std::vector<uint8_t> data = Slice(bytes, file->dataPos, packed);
  EXPECT_EQ(deflated ? RawInflate(data, content.size()) : data, content);

  // The Unix blocks of the file as the backup found it.
  std::vector<uint8_t> unixLocal, unixCentral;
  // Without Unix metadata the mode stays 0 and both block buffers stay empty, so the same sums
  // below serve both layouts: 58 and 66 bytes of extra data, and plain 0x20 as attributes.
  uint32_t mode = 0;
  if (unix) {
    // This helper returns void and is not the test body, so a missing reading is recorded as a
    // failure and the rest, which needs the metadata, is left undone.
    if (!meta) {
      ADD_FAILURE() << "cannot read the source's metadata";
      return;
    }
    mode = meta->Unix.Mode;
    ByteWriter l(unixLocal), u(unixCentral);
    // The local and central forms are encoded into separate buffers because their lengths may
    // differ; each header's extra length is computed from its own buffer.
    for (const auto& b : BuildUnixBlocks(meta->Unix, TBlockForm::Local)) EncodeExtraBlock(l, b);
    for (const auto& b : BuildUnixBlocks(meta->Unix, TBlockForm::Central)) EncodeExtraBlock(u, b);
    // Where the host keeps Unix metadata, reading the file for the backup left its times
    // (on Windows its access time is the host's to change).
    const auto now = platform::ReadEntryMetadata(EnginePath(tmp.Host("src/a.txt")), names);
    if (platform::HostKeepsUnixMetadata() && now) {
      std::vector<uint8_t> nowLocal;
      ByteWriter n(nowLocal);
      for (const auto& b : BuildUnixBlocks(now->Unix, TBlockForm::Local)) EncodeExtraBlock(n, b);
      EXPECT_EQ(nowLocal, unixLocal);
    }
  }

  std::vector<uint8_t> expected;
  ByteWriter w(expected);
  // The local header: both 32-bit sizes hold the marker 0xFFFFFFFF, and the real values follow in
  // the Zip64 block. The comma operator runs the calls from left to right, so the fields are
  // written in the order in which they stand here.
  w.U32(0x04034B50), w.U16(45), w.U16(0), w.U16(method), w.U32(static_cast<uint32_t>(dos));
  w.U32(crc), w.U32(0xFFFFFFFF), w.U32(0xFFFFFFFF), w.U16(13);
  // 58 is the Zip64 block, 4 + 16 bytes for two sizes, plus the Unicode block of 12 + 2 * 13 = 38
  // bytes for the 13 characters of the name.
  w.U16(static_cast<uint16_t>(58 + unixLocal.size()));
  w.Bytes(std::string("C:/Docs/a.txt"));
  w.U16(1), w.U16(16), w.U64(content.size()), w.U64(packed);
  w.Bytes(UnicodeBlock(fileName));
  w.Bytes(unixLocal);
  w.Bytes(data);
  // The slice is as long as the expected record, which covers header, name, extra blocks and data
  // in one comparison, so a stray byte between any of these parts would show.
  EXPECT_EQ(Slice(bytes, file->localPos, expected.size()), expected);

  std::vector<uint8_t> central;
  ByteWriter c(central);
  // In 0x032D the low byte 0x2D is version 45 again and the high byte 3 is the Unix host; without
  // Unix metadata the high byte is 0.
  c.U32(0x02014B50), c.U16(unix ? 0x032D : 45), c.U16(45), c.U16(0), c.U16(method),
      c.U32(static_cast<uint32_t>(dos));
  c.U32(crc), c.U32(0xFFFFFFFF), c.U32(0xFFFFFFFF), c.U16(13);
  // 66 is 8 more than the local 58, because the central Zip64 block has a third field of 8 bytes,
  // the position of the local header: 4 + 24 + 38.
  c.U16(static_cast<uint16_t>(66 + unixCentral.size())), c.U16(0), c.U16(0);
  // The shift binds tighter than the or: the DOS attribute 0x20 stays in the low half and the file
  // mode goes into the high half. The last field is again the marker, as the real offset is in the
  // Zip64 block.
  c.U16(0), c.U32(0x20 | mode << 16), c.U32(0xFFFFFFFF);
  c.Bytes(std::string("C:/Docs/a.txt"));
  c.U16(1), c.U16(24), c.U64(content.size()), c.U64(packed), c.U64(file->localPos);
  c.Bytes(UnicodeBlock(fileName));
  c.Bytes(unixCentral);
  EXPECT_EQ(Slice(bytes, file->centralPos, central.size()), central);

  // Directory: flags 2, method 0, no Zip64 block locally (extra 28), 48 centrally.
  EXPECT_EQ(dir->local.VersionNeeded, 45);
  EXPECT_EQ(dir->local.Flags, 2);
  EXPECT_EQ(dir->local.Method, 0);
  EXPECT_EQ(dir->local.Crc32, 0u);
  EXPECT_EQ(dir->local.CompressedSize, 0u);
  EXPECT_EQ(dir->local.UncompressedSize, 0u);
  // The Unicode block comes first in the folder's local extra data, with no Zip64 block ahead of
  // it: 12 + 2 * 8 = 28 bytes for the eight characters of the name.
  EXPECT_EQ(Slice(dir->localExtra, 0, 28), UnicodeBlock(u"C:/Docs/"));
  EXPECT_EQ(dir->central.Flags, 2);
  EXPECT_EQ(dir->central.VersionMadeBy, unix ? 0x032D : 45);
  // Here the uncompressed size and the offset are markers, but the compressed size is a plain 0. A
  // Zip64 block lists only fields whose header value is the marker, so the folder's block has two
  // values, not three: 4 + 16 = 20 bytes, and with the 28 of the Unicode block the extra length is
  // 48.
  EXPECT_EQ(dir->central.UncompressedSize, 0xFFFFFFFFu);
  EXPECT_EQ(dir->central.CompressedSize, 0u);
  EXPECT_EQ(dir->central.LocalHeaderOffset, 0xFFFFFFFFu);
  EXPECT_NE(dir->central.ExternalAttr & 0x10, 0u);
  if (!unix) {
    EXPECT_EQ(dir->local.ExtraLength, 28);
    EXPECT_EQ(dir->central.ExtraLength, 48);
    EXPECT_EQ(dir->central.ExternalAttr, 0x10u);
  } else {
    // Shift first, then mask: the high half of the attributes is the Unix mode, and its file type
    // bits must say directory. The permission bits are left out because they depend on the host.
    EXPECT_EQ(dir->central.ExternalAttr >> 16 & 0170000, 0040000u);
  }
  std::vector<uint8_t> dirZip64;
  ByteWriter d(dirZip64);
  // The two values are the uncompressed size, 0 for a folder, and the position of the local
  // header, in the order the central record has them.
  d.U16(1), d.U16(16), d.U64(0), d.U64(dir->localPos);
  EXPECT_EQ(Slice(dir->centralExtra, 0, 20), dirZip64);
  // A folder's data would begin after the 30 fixed bytes of the local header, the 8 bytes of
  // "C:/Docs/" and the extra data.
  EXPECT_EQ(dir->dataPos + 0, dir->localPos + 30 + 8 + dir->local.ExtraLength);
  ExpectToolsAccept(tmp.Host("b.swk"));
}

// Without Unix metadata the entries are the seed's, byte for byte. With it (the default here)
// they are the same bytes but for the host byte of "version made by", st_mode in the high
// half of the external attributes, and the Unix blocks after the others in both headers (the
// extra lengths grown by them).
TEST_P(BackupEntryBytes, FileAndDirectoryEntriesAreLaidOutExactly) {
  // Both layouts run through the same checks, each with its own temporary folder. The trace is
  // needed because a failure would otherwise point to the same line for either of them.
  for (const bool unix : {false, true}) {
    SCOPED_TRACE(unix ? "with Unix metadata" : "seed layout");
    ExpectBackupEntryBytes(GetParam(), unix);
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, BackupEntryBytes,
                         ::testing::Values(TZACompressionLevel::clNone,
                                           TZACompressionLevel::clFastest));

// An empty file keeps method 0 although a compressing level is set. Its local sizes are still the
// markers, so the Zip64 block must be there and hold two zeros: id 1, length 16, then sixteen zero
// bytes.
TEST(WriteEntry, EmptyFileIsStoredWithCrcZeroAndZip64Zeros) {
  TempDir tmp;
  std::filesystem::create_directories(tmp.Host("src"));
  WriteFileBytes(tmp.Host("src/empty.bin"), {});
  TZipArchiver arc;
  UseBackupSettings(arc, TZACompressionLevel::clFastest);
  AddFolder(arc, tmp.Host("e.swk"), tmp.Host("src"));
  arc.CloseStore();
  const auto bytes = ReadFileBytes(tmp.Host("e.swk"));
  const ZipView zip = ParseZip(bytes);
  ASSERT_EQ(zip.entries.size(), 1u);
  const auto& e = zip.entries[0];
  EXPECT_EQ(e.local.Method, 0);
  EXPECT_EQ(e.central.Method, 0);
  EXPECT_EQ(e.local.Crc32, 0u);
  EXPECT_EQ(e.local.CompressedSize, 0xFFFFFFFFu);
  EXPECT_EQ(e.local.UncompressedSize, 0xFFFFFFFFu);
  EXPECT_EQ(Slice(e.localExtra, 0, 20),
            (std::vector<uint8_t>{1, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(e.packedSize, 0u);
  ExpectToolsAccept(tmp.Host("e.swk"));
}

// With zmAuto a small file needs no Zip64 fields: the version is 20 rather than 45, the sizes
// stand in the headers themselves, and the Unicode block is the first extra block.
TEST(WriteEntry, AutoModeWritesPlainEntriesWithVersion20) {
  TempDir tmp;
  std::filesystem::create_directories(tmp.Host("src"));
  WriteFileBytes(tmp.Host("src/x.txt"), MakeData(5000, 1, true));
  TZipArchiver arc;
  arc.Zip64Mode = TZip64Mode::zmAuto;
  AddFolder(arc, tmp.Host("a.zip"), tmp.Host("src"));
  arc.CloseStore();
  const auto bytes = ReadFileBytes(tmp.Host("a.zip"));
  const ZipView zip = ParseZip(bytes);
  ASSERT_EQ(zip.entries.size(), 1u);
  const auto& e = zip.entries[0];
  EXPECT_EQ(e.local.VersionNeeded, 20);
  // Made on this host, the same version: Unix with its blocks, else the plain one.
  const bool unix = platform::HostKeepsUnixMetadata();
  // 0x0314 is the Unix host, 3, in the high byte over version 20 (0x14) in the low byte.
  EXPECT_EQ(e.central.VersionMadeBy, unix ? 0x0314 : 20);
  EXPECT_EQ(e.central.VersionNeeded, 20);
  EXPECT_EQ(e.local.UncompressedSize, 5000u);
  EXPECT_EQ(e.local.CompressedSize, e.central.CompressedSize);
  // The Unicode block ("x.txt"), then the Unix blocks where the host keeps them.
  EXPECT_EQ(Slice(e.localExtra, 0, 2), (std::vector<uint8_t>{0x4E, 0x55}));
  if (unix) {
    // The Unicode block of "x.txt" takes 12 + 2 * 5 = 22 bytes, so the next block starts at index
    // 22. Its id 0x5455 is stored low byte first, as 55 54.
    EXPECT_EQ(e.localExtra[12 + 2 * 5], 0x55);  // UT
    EXPECT_EQ(e.localExtra[12 + 2 * 5 + 1], 0x54);
  } else {
    EXPECT_EQ(e.localExtra.size(), 12u + 2 * 5);
  }
  EXPECT_EQ(e.localPos, 0u);
  ExpectToolsAccept(tmp.Host("a.zip"));
}

// ---- Transactions -------------------------------------------------------------------------

TEST_F(CommitFixture, SecondAddAppendsAndRewritesOneDirectory) {
  Add("a.bin");
  const auto before = Bytes();
  const ZipView first = ParseZip(before);
  ASSERT_EQ(first.entries.size(), 1u);
  Add("b.bin");
  const auto after = Bytes();
  const ZipView second = ParseZip(after);
  ASSERT_TRUE(second.ok);
  ASSERT_EQ(second.entries.size(), 2u);
  // Everything in front of the old directory must be untouched. The new entry starts exactly where
  // that directory began and so overwrites it, and one directory for both entries follows.
  EXPECT_EQ(Slice(after, 0, first.dirOffset), Slice(before, 0, first.dirOffset));
  EXPECT_EQ(second.entries[1].localPos, first.dirOffset);
  EXPECT_EQ(TempFiles(), 0u);
  arc.CloseStore();
  ExpectToolsAccept(archive);
}

TEST_F(CommitFixture, AWrittenEntryLetsGoOfItsMetadataAndKeepsItsDirectoryBytes) {
  // Once written, an entry's metadata lives in its blocks alone; the next commit writes its
  // central record from them, Unix blocks last, byte for byte as before.
  arc.Options.StoreUnixMetadata = true;
  Add("a.bin");
  const TDirItem& written = arc.DirManager()->FEntries.Item(0);
  EXPECT_FALSE(written.UnixMeta);
  EXPECT_TRUE(written.UnixBlocksLast);
  // Cuts out a whole central record: 46 fixed bytes, the name and the extra data. It goes by the
  // entry's own position, since the directory sits further back after the second add.
  const auto record = [](const std::vector<uint8_t>& bytes, const ZipEntryView& e) {
    return Slice(bytes, e.centralPos, 46 + e.centralName.size() + e.centralExtra.size());
  };
  const auto before = Bytes();
  const ZipView first = ParseZip(before);
  ASSERT_EQ(first.entries.size(), 1u);
  Add("b.bin");
  const auto after = Bytes();
  const ZipView second = ParseZip(after);
  ASSERT_EQ(second.entries.size(), 2u);
  EXPECT_EQ(record(after, second.entries[0]), record(before, first.entries[0]));
  // Both names have five characters, so equal lengths here mean that the new entry got the same
  // set of blocks as the first one did.
  EXPECT_EQ(second.entries[1].centralExtra.size(), first.entries[0].centralExtra.size());
  arc.CloseStore();
  ExpectToolsAccept(archive);
}

TEST_F(CommitFixture, ReplacingTheFirstOfThreeMovesTheOthersThroughATempFile) {
  Add("a.bin");
  Add("b.bin");
  Add("c.bin");
  const auto before = Bytes();
  const ZipView old = ParseZip(before);
  ASSERT_EQ(old.entries.size(), 3u);
  // The new data differs from the old in content and in packed length, so the entries behind it
  // cannot stay where they were.
  const auto newA = MakeData(50000, 99, true);
  WriteFileBytes(tmp.Host("src/a.bin"), newA);
  size_t tempsDuringCommit = 0;
  // Set only after the three first adds, so it sees the replacing commit alone. The files are
  // counted when an entry starts, which is while the commit still needs the moved entries in the
  // temporary file; after the commit the count must be 0 again.
  arc.OnFileProgress = [&](TZABaseArchiver&, const std::u16string&, double, TZAProcessOperation,
                           TZAProgressPhase phase, bool&) {
    if (phase == TZAProgressPhase::ppStart) tempsDuringCommit = TempFiles();
  };
  Add("a.bin");
  EXPECT_EQ(tempsDuringCommit, 1u);
  EXPECT_EQ(TempFiles(), 0u);
  const auto after = Bytes();
  const ZipView now = ParseZip(after);
  ASSERT_TRUE(now.ok);
  ASSERT_EQ(now.entries.size(), 3u);
  EXPECT_EQ(now.entries[0].localPos, 0u);
  EXPECT_EQ(
      RawInflate(Slice(after, now.entries[0].dataPos, now.entries[0].packedSize), newA.size()),
      newA);
  for (int i : {1, 2}) {
    SCOPED_TRACE(i);
    const auto& o = old.entries[i];
    const auto& n = now.entries[i];
    // The distance from header to data covers the header, name and extra blocks; with the packed
    // size added, the span is the whole local record. The moved entries must be copied as they
    // are, not packed anew, so the spans must match byte for byte.
    const uint64_t span = o.dataPos - o.localPos + o.packedSize;
    EXPECT_EQ(Slice(after, n.localPos, span), Slice(before, o.localPos, span));
    EXPECT_EQ(n.localPos, i == 1 ? now.entries[0].dataPos + now.entries[0].packedSize : n.localPos);
  }
  arc.CloseStore();
  ExpectToolsAccept(archive);
}

// Names can repeat (archives of other tools, rebuilt ones): every entry moved through the
// temporary file keeps its own bytes, not those of the last entry of the same name.
TEST_F(CommitFixture, RepeatedNamesMoveWithTheirOwnData) {
  // Python's zipfile is used as the other writer because it accepts the same name twice, with a
  // warning that the script turns off.
  auto python = testing_support::Python();
  if (!python) GTEST_SKIP() << "python3 is not installed";
  // The script replaces the archive file from outside, so the store must be closed before it runs
  // and opened again afterwards to read the new directory.
  arc.CloseStore();
  const std::string script = R"(
import sys, warnings, zipfile
warnings.simplefilter('ignore')
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for name, text in (('a.bin', 'old'), ('dup.txt', 'first'), ('dup.txt', 'second'),
                       ('z.txt', 'last')):
        z.writestr(name, text)
)";
  ASSERT_EQ(testing_support::Run({*python, "-c", script, archive}).ExitCode, 0);
  arc.OpenStore();
  Add("a.bin");  // replaces the first entry: the other three move
  arc.CloseStore();

  TZipArchiver check;
  check.FileName = EnginePath(archive);
  check.OpenStore(kModeReadOnly);
  std::vector<std::string> texts;
  // Items are taken by index, as a lookup by name could not tell the two "dup.txt" apart. Counting
  // starts at 1 because item 0 is the replaced "a.bin".
  for (int32_t i = 1; i < 4; ++i) {
    platform::TMemoryStream out;
    check.ExtractItemToStream(i, out);
    texts.emplace_back(out.Bytes().begin(), out.Bytes().end());
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"first", "second", "last"}));
  check.CloseStore();
  ExpectToolsAccept(archive);
}

// The mask also matches files that are not locked, yet an abort on one file must undo the whole
// commit. One code in the list shows that the handler was asked once. The archive is compared
// before and after CloseStore, so closing must not write the dropped update either.
TEST_F(FailureFixture, LockedSourceAnsweredWithAbortLeavesTheArchiveAsItWas) {
  auto lock = Lock("c.bin");
  std::vector<int32_t> codes;
  arc.OnProcessFileFailure = [&](TZABaseArchiver&, const std::u16string& name, TZAProcessOperation,
                                 int32_t native, int32_t, const std::u16string&,
                                 TZAAction& action) {
    EXPECT_EQ(name, EnginePath(tmp.Host("src/c.bin")));
    codes.push_back(native);
    action = TZAAction::fxaAbort;
  };
  EXPECT_NO_THROW(arc.AddMatching(u"*.bin", 63, u""));
  EXPECT_EQ(codes, std::vector<int32_t>{33});
  EXPECT_EQ(Bytes(), before);
  EXPECT_EQ(TempFiles(), 0u);
  lock.reset();
  arc.CloseStore();
  EXPECT_EQ(Bytes(), before);
}

// Unlike an abort, ignoring drops just the locked file and the rest of the commit goes through:
// two entries remain, and neither of them is "c.bin".
TEST_F(FailureFixture, LockedSourceAnsweredWithIgnoreIsLeftOut) {
  auto lock = Lock("c.bin");
  arc.OnProcessFileFailure = [&](TZABaseArchiver&, const std::u16string&, TZAProcessOperation,
                                 int32_t, int32_t, const std::u16string&,
                                 TZAAction& action) { action = TZAAction::fxaIgnore; };
  arc.AddMatching(u"*.bin", 63, u"");
  lock.reset();
  arc.CloseStore();
  const ZipView zip = ParseZip(Bytes());
  ASSERT_TRUE(zip.ok);
  std::vector<std::string> names;
  for (const auto& e : zip.entries) names.emplace_back(e.centralName.begin(), e.centralName.end());
  EXPECT_EQ(names.size(), 2u);
  for (const auto& n : names) EXPECT_EQ(n.find("c.bin"), std::string::npos) << n;
  ExpectToolsAccept(archive);
}

// The handler itself releases the lock before it answers with a retry, so the second attempt can
// succeed. If the failure came again, the handler would be asked again and the count would not be
// 1.
TEST_F(FailureFixture, RetryAfterTheLockIsGoneWritesTheFile) {
  auto lock = Lock("b.bin");
  int asked = 0;
  arc.OnProcessFileFailure = [&](TZABaseArchiver&, const std::u16string&, TZAProcessOperation,
                                 int32_t, int32_t, const std::u16string&, TZAAction& action) {
    ++asked;
    lock.reset();
    action = TZAAction::fxaRetry;
  };
  arc.AddMatching(u"b.bin", 63, u"");
  EXPECT_EQ(asked, 1);
  arc.CloseStore();
  const ZipView zip = ParseZip(Bytes());
  ASSERT_EQ(zip.entries.size(), 2u);
  ExpectToolsAccept(archive);
}

TEST_F(FailureFixture, CancelFromAProgressHandlerRollsBack) {
  // The flag is set on every call, true only in the ppProcess phase, so the commit is stopped once
  // data is being handled and not at the start of an entry. The add must come back without an
  // exception.
  arc.OnFileProgress = [](TZABaseArchiver&, const std::u16string&, double, TZAProcessOperation,
                          TZAProgressPhase phase,
                          bool& cancel) { cancel = phase == TZAProgressPhase::ppProcess; };
  EXPECT_NO_THROW(arc.AddMatching(u"*.bin", 63, u""));
  EXPECT_EQ(Bytes(), before);
  arc.CloseStore();
  EXPECT_EQ(Bytes(), before);
}

// A source that changes under us after the search found it is reported and, answered with
// Ignore, left out; the archive holds exactly the other entries.
TEST_F(FailureFixture, SourceThatDisappearsAfterTheSearchIsReportedAndLeftOut) {
  // A source that only changes while it is read is stored; see the changing-source suite.
  const std::string big = tmp.Host("src/big.bin");
  WriteFileBytes(big, MakeData(3 * 1048576, 7, false));
  // The file is deleted from the confirm handler: the search has already listed it by then, but it
  // has not been read yet. The mask "b*.bin" also matches "b.bin", which must still be stored.
  arc.OnConfirmProcessFile = [&](TZABaseArchiver&, const std::u16string& name,
                                 TZAProcessOperation, bool& confirm) {
    confirm = true;
    if (name.ends_with(u"big.bin")) std::filesystem::remove(big);
  };
  std::vector<int32_t> codes;
  arc.OnProcessFileFailure = [&](TZABaseArchiver&, const std::u16string& name,
                                 TZAProcessOperation, int32_t native, int32_t,
                                 const std::u16string&, TZAAction& action) {
    EXPECT_TRUE(name.ends_with(u"big.bin"));
    codes.push_back(native);
    action = TZAAction::fxaIgnore;
  };
  EXPECT_NO_THROW(arc.AddMatching(u"b*.bin", 63, u""));
  EXPECT_EQ(codes, std::vector<int32_t>{33});
  arc.CloseStore();
  const ZipView zip = ParseZip(Bytes());
  ASSERT_TRUE(zip.ok);
  std::vector<std::string> names;
  for (const auto& e : zip.entries) names.emplace_back(e.centralName.begin(), e.centralName.end());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(names[0].ends_with("a.bin") && names[1].ends_with("b.bin"));
  ExpectToolsAccept(archive);
}

TEST_F(FailureFixture, PathsBeyond259CharactersAreStored) {
  std::vector<int32_t> codes;
  arc.OnProcessFileFailure = [&](TZABaseArchiver&, const std::u16string&, TZAProcessOperation,
                                 int32_t native, int32_t, const std::u16string&,
                                 TZAAction& action) {
    codes.push_back(native);
    action = TZAAction::fxaIgnore;
  };
  // Each round adds a slash and 40 characters until the path has at least 400. The single folder
  // names stay short, so it is the length of the whole path that is tested, not the limit for one
  // name.
  std::string deep = tmp.Host("src");
  while (deep.size() < 400) deep += "/" + std::string(40, 'd');
  std::filesystem::create_directories(deep);
  WriteFileBytes(deep + "/f.txt", {1, 2, 3});
  arc.AddMatching(u"f.txt", 63, u"");
  EXPECT_TRUE(codes.empty());
  arc.CloseStore();
  const ZipView zip = ParseZip(Bytes());
  ASSERT_TRUE(zip.ok);
  bool stored = false;
  for (const auto& e : zip.entries) {
    const std::string name(e.centralName.begin(), e.centralName.end());
    // More than 300 characters together with the right ending shows that the stored name is
    // neither cut short nor reduced to the file name.
    stored = stored || (name.size() > 300 && name.ends_with("/f.txt"));
  }
  EXPECT_TRUE(stored);
  ExpectToolsAccept(archive);
}

}  // namespace
}  // namespace engine
