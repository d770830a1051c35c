// The entries of a backup archive, byte for byte, assembled from the record writers and read
// back by the record readers; and the same records checked against python's zipfile.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "engine/records/zip_records.h"
#include "tests/engine/records/record_test_util.h"
#include "tests/support/test_support.h"

namespace engine {
namespace {

using test::Ascii;
using test::Bytes;
using test::Cat;
using test::Hex;

const Bytes kFileName = Hex("43 3A 2F 44 6F 63 73 2F 61 2E 74 78 74");  // C:/Docs/a.txt
const Bytes kFileUnicode =
    Hex("4E 55, 22 00, 4E 55 43 58, 0D 00 00 00,"
        "43 00 3A 00 2F 00 44 00 6F 00 63 00 73 00 2F 00 61 00 2E 00 74 00 78 00 74 00");
const Bytes kDirName = Hex("43 3A 2F 44 6F 63 73 2F");  // C:/Docs/
const Bytes kDirUnicode =
    Hex("4E 55, 18 00, 4E 55 43 58, 08 00 00 00, 43 00 3A 00 2F 00 44 00 6F 00 63 00 73 00 2F 00");

TEST(BackupLayout, FileEntryHasTheBytesOfTheTable) {
  struct Case {
    const char* Name;
    test::EntryValues Values;
    Bytes Local;
    Bytes Central;
  };
  const std::vector<Case> cases = {
      {"stored, at the start", test::SampleFile(),
       Cat({Hex("50 4B 03 04, 2D 00, 00 00, 00 00, 21 6C, 83 5A, 86 A6 10 36, FF FF FF FF,"
                "FF FF FF FF, 0D 00, 3A 00"),
            kFileName, Hex("01 00, 10 00, 05 00 00 00 00 00 00 00, 05 00 00 00 00 00 00 00"),
            kFileUnicode, Ascii("hello")}),
       Cat({Hex("50 4B 01 02, 2D 00, 2D 00, 00 00, 00 00, 21 6C, 83 5A, 86 A6 10 36,"
                "FF FF FF FF, FF FF FF FF, 0D 00, 42 00, 00 00, 00 00, 00 00, 20 00 00 00,"
                "FF FF FF FF"),
            kFileName,
            Hex("01 00, 18 00, 05 00 00 00 00 00 00 00, 05 00 00 00 00 00 00 00,"
                "00 00 00 00 00 00 00 00"),
            kFileUnicode})},
      {"deflated, past 4 GiB",
       {"C:/Docs/a.txt", false, kMethodDeflated, 0x0001, 0x0021, 0xDEADBEEF, Hex("AA BB CC"),
        0x100000007, 0x21, 0x123456789},
       Cat({Hex("50 4B 03 04, 2D 00, 00 00, 08 00, 01 00, 21 00, EF BE AD DE, FF FF FF FF,"
                "FF FF FF FF, 0D 00, 3A 00"),
            kFileName, Hex("01 00, 10 00, 07 00 00 00 01 00 00 00, 03 00 00 00 00 00 00 00"),
            kFileUnicode, Hex("AA BB CC")}),
       Cat({Hex("50 4B 01 02, 2D 00, 2D 00, 00 00, 08 00, 01 00, 21 00, EF BE AD DE,"
                "FF FF FF FF, FF FF FF FF, 0D 00, 42 00, 00 00, 00 00, 00 00, 21 00 00 00,"
                "FF FF FF FF"),
            kFileName,
            Hex("01 00, 18 00, 07 00 00 00 01 00 00 00, 03 00 00 00 00 00 00 00,"
                "89 67 45 23 01 00 00 00"),
            kFileUnicode})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto built = test::BuildBackupEntry(c.Values);
    EXPECT_EQ(built.Local, c.Local);
    EXPECT_EQ(built.Central, c.Central);
  }
}

TEST(BackupLayout, DirectoryEntryHasTheBytesOfTheTable) {
  auto built = test::BuildBackupEntry(test::SampleDirectory(0x6A));
  EXPECT_EQ(built.Local, Cat({Hex("50 4B 03 04, 2D 00, 02 00, 00 00, 21 6C, 83 5A, 00 00 00 00,"
                                  "00 00 00 00, 00 00 00 00, 08 00, 1C 00"),
                              kDirName, kDirUnicode}));
  EXPECT_EQ(built.Central,
            Cat({Hex("50 4B 01 02, 2D 00, 2D 00, 02 00, 00 00, 21 6C, 83 5A, 00 00 00 00,"
                     "00 00 00 00, FF FF FF FF, 08 00, 30 00, 00 00, 00 00, 00 00, 10 00 00 00,"
                     "FF FF FF FF"),
                 kDirName, Hex("01 00, 10 00, 00 00 00 00 00 00 00 00, 6A 00 00 00 00 00 00 00"),
                 kDirUnicode}));
}

// What a reader takes from one central header, with the Zip64 and Unicode blocks applied.
struct ReadEntry {
  TCentralFileHeader Header;
  Bytes Name;
  std::u16string UnicodeName;
  std::vector<TExtraBlock> Blocks;
  TZip64Values Zip64;
};

ReadEntry ReadCentral(ByteReader& r) {
  ReadEntry e;
  auto h = TCentralFileHeader::DecodeFrom(r);
  EXPECT_TRUE(h);
  if (!h) return e;
  e.Header = *h;
  auto name = r.Bytes(h->NameLength);
  e.Name.assign(name.begin(), name.end());
  e.Blocks = ParseExtraField(r.Bytes(h->ExtraLength));
  r.Skip(h->CommentLength);
  EXPECT_TRUE(r.ok());
  for (const auto& b : e.Blocks) {
    if (b.HeaderId == kZip64Tag) {
      e.Zip64 = ParseZip64Central(b.BlockData, h->UncompressedSize == kMarker32,
                                  h->CompressedSize == kMarker32, h->LocalHeaderOffset == kMarker32,
                                  h->DiskNumberStart == kMarker16);
    } else if (b.HeaderId == kUnicodeNameTag) {
      TUnicodeExtendedInfo info;
      if (info.ParseBlock(b.BlockData)) e.UnicodeName = info.FUnicodeName;
    }
  }
  return e;
}

TEST(BackupLayout, SampleBackupReadsBackThroughTheRecordReaders) {
  const Bytes archive = test::BuildSampleBackup();
  ByteReader tail(std::span<const uint8_t>(archive).last(kEndRecordSize));
  auto end = TEndRecord::DecodeFrom(tail);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->Signature, kEndRecordSig);
  EXPECT_EQ(end->TotalEntries, 2);
  EXPECT_EQ(end->CommentLength, 0);
  ASSERT_EQ(end->DirOffset + end->DirSize + kEndRecordSize, archive.size());

  ByteReader dir(std::span<const uint8_t>(archive).subspan(end->DirOffset, end->DirSize));
  ReadEntry file = ReadCentral(dir);
  ReadEntry folder = ReadCentral(dir);
  EXPECT_EQ(dir.Left(), 0u);

  EXPECT_EQ(file.Header.Signature, kCentralHeaderSig);
  EXPECT_EQ(file.Name, Ascii("C:/Docs/a.txt"));
  EXPECT_EQ(file.UnicodeName, u"C:/Docs/a.txt");
  EXPECT_EQ(file.Zip64.UncompressedSize, 5u);
  EXPECT_EQ(file.Zip64.CompressedSize, 5u);
  EXPECT_EQ(file.Zip64.LocalHeaderOffset, 0u);
  EXPECT_FALSE(file.Zip64.DiskStart);
  ASSERT_EQ(file.Blocks.size(), 2u);
  EXPECT_EQ(file.Blocks[0].HeaderId, kZip64Tag);
  EXPECT_EQ(file.Blocks[1].HeaderId, kUnicodeNameTag);

  EXPECT_EQ(folder.Header.Flags, kFlagDirectory);
  EXPECT_EQ(folder.Header.ExternalAttr & 0x10, 0x10u);
  EXPECT_EQ(folder.UnicodeName, u"C:/Docs/");
  EXPECT_EQ(folder.Zip64.UncompressedSize, 0u);
  EXPECT_FALSE(folder.Zip64.CompressedSize);
  EXPECT_EQ(folder.Zip64.LocalHeaderOffset, 0x6Au);

  // The local header at the recorded position leads to the data.
  ByteReader local(std::span<const uint8_t>(archive).subspan(*file.Zip64.LocalHeaderOffset));
  auto lh = TLocalFileHeader::DecodeFrom(local);
  ASSERT_TRUE(lh);
  EXPECT_EQ(lh->Signature, kLocalHeaderSig);
  EXPECT_EQ(lh->Crc32, test::kHelloCrc);
  local.Skip(lh->NameLength);
  auto localBlocks = ParseExtraField(local.Bytes(lh->ExtraLength));
  ASSERT_EQ(localBlocks.size(), 2u);
  auto sizes = ParseZip64Central(localBlocks[0].BlockData, true, true, false, false);
  EXPECT_EQ(sizes.UncompressedSize, 5u);
  EXPECT_EQ(sizes.CompressedSize, 5u);
  auto data = local.Bytes(*sizes.CompressedSize);
  EXPECT_EQ(Bytes(data.begin(), data.end()), Ascii("hello"));

  ByteReader dirLocal(std::span<const uint8_t>(archive).subspan(*folder.Zip64.LocalHeaderOffset));
  auto dh = TLocalFileHeader::DecodeFrom(dirLocal);
  ASSERT_TRUE(dh);
  EXPECT_EQ(dh->Signature, kLocalHeaderSig);
  EXPECT_EQ(dh->ExtraLength, 28);
  EXPECT_EQ(dh->UncompressedSize, 0u);
}

// ---- python's zipfile as an independent peer ----

// A temporary folder as a path.
class TempDir {
 public:
  const std::filesystem::path& Path() const { return path_; }

 private:
  testing_support::TempDir dir_;
  std::filesystem::path path_ = testing_support::HostPath(dir_.Host());
};

bool HavePython() {
  return testing_support::Python().has_value();
}

// Runs a python script; its output, or nullopt when it did not exit with 0.
std::optional<std::string> RunPython(const std::filesystem::path& dir, const std::string& script,
                                     const std::string& arg) {
  const auto scriptPath = dir / "script.py";
  std::ofstream(scriptPath) << script;
  const auto result = testing_support::Run({*testing_support::Python(), scriptPath.string(), arg});
  if (result.ExitCode != 0) return std::nullopt;
  return result.Output;
}

Bytes ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(BackupLayoutPeer, HeadersWrittenByPythonDecodeToWhatPythonReports) {
  if (!HavePython()) GTEST_SKIP() << "python3 not found";
  TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  const auto zip = dir.Path() / "py.zip";
  const std::string script = R"(import sys, zipfile
path = sys.argv[1]
with zipfile.ZipFile(path, 'w', zipfile.ZIP_STORED) as z:
    z.writestr('pad.bin', b'x' * 100)
    info = zipfile.ZipInfo('docs/hello.txt', date_time=(2021, 3, 4, 5, 6, 8))
    info.external_attr = 0x20
    z.writestr(info, b'hello world')
with zipfile.ZipFile(path) as z:
    i = z.getinfo('docs/hello.txt')
    y, mo, d, h, mi, s = i.date_time
    print(i.header_offset, i.CRC, i.compress_size, i.file_size, i.compress_type, i.flag_bits,
          (i.create_system << 8) | i.create_version, i.extract_version, i.external_attr,
          (h << 11) | (mi << 5) | (s // 2), ((y - 1980) << 9) | (mo << 5) | d, len(i.filename),
          len(i.extra))
)";
  auto out = RunPython(dir.Path(), script, zip.string());
  ASSERT_TRUE(out) << "python failed";
  std::istringstream fields(*out);
  uint64_t offset, crc, csize, usize, method, flags, madeBy, needed, attrs, time, date, nameLen,
      extraLen;
  ASSERT_TRUE(fields >> offset >> crc >> csize >> usize >> method >> flags >> madeBy >> needed >>
              attrs >> time >> date >> nameLen >> extraLen);

  const Bytes archive = ReadFile(zip);
  ASSERT_GE(archive.size(), kEndRecordSize);
  ByteReader tail(std::span<const uint8_t>(archive).last(kEndRecordSize));
  auto end = TEndRecord::DecodeFrom(tail);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->Signature, kEndRecordSig);
  EXPECT_EQ(end->TotalEntries, 2);
  EXPECT_EQ(end->EntriesOnDisk, 2);
  EXPECT_EQ(end->DirOffset + end->DirSize + kEndRecordSize, archive.size());

  // The second central header is the one python reported on.
  ByteReader dirReader(std::span<const uint8_t>(archive).subspan(end->DirOffset));
  ReadCentral(dirReader);
  ReadEntry e = ReadCentral(dirReader);
  EXPECT_EQ(e.Header.Signature, kCentralHeaderSig);
  EXPECT_EQ(e.Name, Ascii("docs/hello.txt"));
  EXPECT_EQ(e.Header.LocalHeaderOffset, offset);
  EXPECT_EQ(e.Header.Crc32, crc);
  EXPECT_EQ(e.Header.CompressedSize, csize);
  EXPECT_EQ(e.Header.UncompressedSize, usize);
  EXPECT_EQ(e.Header.Method, method);
  EXPECT_EQ(e.Header.Flags, flags);
  EXPECT_EQ(e.Header.VersionMadeBy, madeBy);
  EXPECT_EQ(e.Header.VersionNeeded, needed);
  EXPECT_EQ(e.Header.ExternalAttr, attrs);
  EXPECT_EQ(e.Header.Time, time);
  EXPECT_EQ(e.Header.Date, date);
  EXPECT_EQ(e.Header.NameLength, nameLen);
  EXPECT_EQ(e.Header.ExtraLength, extraLen);

  ByteReader local(std::span<const uint8_t>(archive).subspan(e.Header.LocalHeaderOffset));
  auto lh = TLocalFileHeader::DecodeFrom(local);
  ASSERT_TRUE(lh);
  EXPECT_EQ(lh->Signature, kLocalHeaderSig);
  EXPECT_EQ(lh->Crc32, crc);
  EXPECT_EQ(lh->CompressedSize, csize);
  EXPECT_EQ(lh->UncompressedSize, usize);
  EXPECT_EQ(lh->Method, method);
  EXPECT_EQ(lh->Time, time);
  EXPECT_EQ(lh->Date, date);
  EXPECT_EQ(lh->NameLength, nameLen);
  auto name = local.Bytes(lh->NameLength);
  EXPECT_EQ(Bytes(name.begin(), name.end()), Ascii("docs/hello.txt"));
  local.Skip(lh->ExtraLength);
  auto data = local.Bytes(lh->CompressedSize);
  EXPECT_EQ(Bytes(data.begin(), data.end()), Ascii("hello world"));
}

TEST(BackupLayoutPeer, PythonReadsTheSampleBackupWithItsZip64Values) {
  if (!HavePython()) GTEST_SKIP() << "python3 not found";
  TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  const auto zip = dir.Path() / "sample.swk";
  {
    const Bytes archive = test::BuildSampleBackup();
    std::ofstream(zip, std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.data()),
               static_cast<std::streamsize>(archive.size()));
  }
  const std::string script = R"(import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    print('bad' if bad else 'ok')
    for i in z.infolist():
        print(i.filename, i.file_size, i.compress_size, i.header_offset, i.CRC, i.is_dir(),
              i.external_attr, i.extract_version)
    print(z.read('C:/Docs/a.txt').decode())
)";
  auto out = RunPython(dir.Path(), script, zip.string());
  ASSERT_TRUE(out) << "python could not read the archive";
  EXPECT_EQ(*out,
            "ok\n"
            "C:/Docs/a.txt 5 5 0 " +
                std::to_string(test::kHelloCrc) +
                " False 32 45\n"
                "C:/Docs/ 0 0 106 0 True 16 45\n"
                "hello\n");
}

}  // namespace
}  // namespace engine
