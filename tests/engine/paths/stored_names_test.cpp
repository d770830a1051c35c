#include "engine/paths/stored_names.h"

#include "engine/compress/crc32.h"
#include "engine/records/byte_io.h"
#include "platform/host_names.h"
#include "platform/host_paths.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <vector>

namespace engine {
namespace {

using enum TZAStorePathMode;
using testing::PrintToString;

struct StoredCase {
  std::u16string Path, Base;
  TZAStorePathMode Mode;
  std::u16string Expected;
};

void CheckStoredNames(const std::vector<StoredCase>& cases) {
  for (const StoredCase& c : cases) {
    SCOPED_TRACE(PrintToString(c.Path) + " base " + PrintToString(c.Base) + " mode " +
                 std::to_string(static_cast<int>(c.Mode)));
    EXPECT_EQ(MakeStoredName(c.Path, c.Base, c.Mode, u"C:\\Work"), c.Expected);
  }
}

TEST(MakeStoredName, EveryModeOfALocalFile) {
  CheckStoredNames({
      {u"C:\\Data\\Sub\\a.txt", u"", spFullPathWithDrive, u"C:/Data/Sub/a.txt"},
      {u"C:\\Data\\Sub\\a.txt", u"", spFullPath, u"Data/Sub/a.txt"},
      {u"C:\\Data\\Sub\\a.txt", u"C:\\Data\\", spRelativePath, u"Sub/a.txt"},
      {u"C:\\Data\\Sub\\a.txt", u"C:\\Data", spRelativePath, u"Sub/a.txt"},
      // Outside the base directory: the full path without its drive.
      {u"C:\\Data\\Sub\\a.txt", u"C:\\Other\\", spRelativePath, u"Data/Sub/a.txt"},
      {u"D:\\X\\f.txt", u"C:\\Data\\", spRelativePath, u"X/f.txt"},
      {u"C:\\Data\\Sub\\a.txt", u"", spNoPath, u"a.txt"},
      // A relative path is taken against the base, or the default without one.
      {u"Sub\\a.txt", u"C:\\Data", spFullPathWithDrive, u"C:/Data/Sub/a.txt"},
      {u"Sub\\a.txt", u"C:\\Data", spRelativePath, u"Sub/a.txt"},
      {u"a.txt", u"", spFullPathWithDrive, u"C:/Work/a.txt"},
      {u"a.txt", u"", spRelativePath, u"a.txt"},
      {u"C:\\Data\\.\\x\\..\\a.txt", u"", spFullPathWithDrive, u"C:/Data/a.txt"},
  });
}

TEST(MakeStoredName, DirectoriesLoseTheirTrailingSeparatorThenOneDotWhereTheHostDropsIt) {
  // Windows drops a dot that ends a name ("x." is the file "x"); a Unix host keeps it, where
  // "x." and "x" are two files.
  const bool drops = platform::HostDropsTrailingDot();
  CheckStoredNames({
      {u"C:\\Data\\Sub\\", u"", spFullPathWithDrive, u"C:/Data/Sub"},
      {u"C:\\Data\\Sub\\", u"", spFullPath, u"Data/Sub"},
      {u"C:\\Data\\Sub\\", u"C:\\Data\\", spRelativePath, u"Sub"},
      {u"C:\\Data\\Sub/", u"", spFullPath, u"Data/Sub"},
      {u"C:\\Data\\x.", u"", spFullPath, drops ? u"Data/x" : u"Data/x."},
      {u"C:\\Data\\x.\\", u"", spFullPath, drops ? u"Data/x" : u"Data/x."},
      {u"C:\\Data\\x..", u"", spFullPath, drops ? u"Data/x." : u"Data/x.."},
      {u"C:\\Data\\x\\\\", u"", spFullPath, u"Data/x/"},
  });
}

TEST(MakeStoredName, NetworkPathsAndBareDrives) {
  CheckStoredNames({
      {u"\\\\srv\\shr\\d\\a.txt", u"", spFullPathWithDrive, u"//srv/shr/d/a.txt"},
      {u"\\\\srv\\shr\\d\\a.txt", u"", spFullPath, u"shr/d/a.txt"},
      {u"\\\\srv\\shr\\d\\a.txt", u"C:\\Data\\", spRelativePath, u"shr/d/a.txt"},
      {u"\\\\srv\\shr\\d\\a.txt", u"\\\\srv\\shr\\", spRelativePath, u"d/a.txt"},
      {u"\\\\srv\\shr\\d\\a.txt", u"", spNoPath, u"a.txt"},
      {u"\\\\srv", u"", spFullPath, u"srv"},
      // A path that is only a drive has no stored name unless the drive is kept.
      {u"C:", u"", spFullPath, u""},
      {u"C:", u"C:\\Data\\", spRelativePath, u""},
      {u"C:", u"", spNoPath, u""},
      {u"C:\\", u"", spFullPath, u""},
      // A drive root keeps its drive, not the current directory of that drive.
      {u"C:\\", u"", spFullPathWithDrive, u"C:"},
      {u"D:/", u"", spFullPathWithDrive, u"D:"},
  });
}

TEST(DiskNameOf, SlashesBecomeBackslashes) {
  EXPECT_EQ(DiskNameOf(u"C:/Data/Sub/a.txt"), u"C:\\Data\\Sub\\a.txt");
  EXPECT_EQ(DiskNameOf(u"d/e/"), u"d\\e\\");
  EXPECT_EQ(DiskNameOf(u"//srv/shr/a"), u"\\\\srv\\shr\\a");
  EXPECT_EQ(DiskNameOf(u""), u"");
}

TEST(HeaderNames, OemAndAnsiCodePages) {
  struct Case {
    std::u16string Name;
    bool Oem;
    std::string Bytes;
  };
  const std::vector<Case> cases = {
      {u"caf\u00e9.txt", true, "caf\x82.txt"},
      {u"caf\u00e9.txt", false, "caf\xe9.txt"},
      {u"C:/Data/\u00c4\u00f6\u00fc", true, "C:/Data/\x8e\x94\x81"},
      {u"C:/Data/\u00c4\u00f6\u00fc", false, "C:/Data/\xc4\xf6\xfc"},
      {u"plain/a.txt", true, "plain/a.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(PrintToString(c.Name) + (c.Oem ? " oem" : " ansi"));
    EXPECT_EQ(NameToHeaderBytes(c.Name, c.Oem), c.Bytes);
    EXPECT_EQ(HeaderBytesToName(c.Bytes, c.Oem), c.Name);
  }
}

TEST(HeaderNames, MissingCharactersBecomeTheDefaultCharacter) {
  const std::string bytes = NameToHeaderBytes(u"a\u2713b\u4e2d.txt", true);
  EXPECT_EQ(bytes, "a?b?.txt");
  EXPECT_EQ(bytes.size(), 8u);  // one byte per character: the length field counts these
  EXPECT_EQ(NameToHeaderBytes(u"a\u2713b", false), "a?b");
}

TEST(HeaderNames, ValidUnicodeNameBlockWinsOverTheBytes) {
  const std::u16string exact = u"C:/Data/\u4e2d\u6587.txt";
  TExtraBlock other{0x0001, 4, {1, 2, 3, 4}, true};
  const std::vector<uint8_t> data = BuildUnicodeNameData(exact);
  TExtraBlock unicode{kUnicodeNameTag, static_cast<uint16_t>(data.size()), data, true};
  const std::vector<TExtraBlock> blocks = {other, unicode};
  EXPECT_EQ(HeaderBytesToName("C:/Data/??.txt", true, blocks, 0), exact);
  EXPECT_EQ(HeaderBytesToName("C:/Data/??.txt", true, blocks, kFlagUtf8Name), exact);

  // A block whose marker is wrong is ignored.
  TExtraBlock broken = unicode;
  broken.BlockData[0] ^= 0xFF;
  const std::vector<TExtraBlock> brokenBlocks = {broken};
  EXPECT_EQ(HeaderBytesToName("caf\x82", true, brokenBlocks, 0), u"caf\u00e9");
  EXPECT_EQ(HeaderBytesToName("caf\x82", true, std::vector<TExtraBlock>{other}, 0), u"caf\u00e9");
}

// Code page 437 has a character for every byte: 8-bit names decode straight to them, so two
// different names never collide into the same '?'.
TEST(HeaderNames, CodePage437DecodesEveryByteToItsOwnCharacter) {
  EXPECT_EQ(HeaderBytesToName("\xE4\xE0\xC4\xB3.txt", true), u"\u03a3\u03b1\u2500\u2502.txt");
  EXPECT_EQ(NameToHeaderBytes(u"\u03a3\u03b1\u2500\u2502.txt", true), "\xE4\xE0\xC4\xB3.txt");
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::u16string text = HeaderBytesToName(all, true);
  ASSERT_EQ(text.size(), 256u);
  EXPECT_EQ(std::set<char16_t>(text.begin(), text.end()).size(), 256u);
  EXPECT_EQ(NameToHeaderBytes(text, true), all);
}

// Which rule names an entry, given its bytes, flag bit 11, the host that made it and its blocks.
TEST(HeaderNames, ReadingRules) {
  const std::string utf8 =
      "Gr\xC3\xB6\xC3\x9F"
      "e \xE4\xB8\xAD.txt";  // Größe 中.txt
  const std::u16string name = u"Gr\u00f6\u00dfe \u4e2d.txt";
  const std::u16string asOem = HeaderBytesToName(utf8, true);
  ASSERT_NE(asOem, name);
  const std::string path = "Pfad.txt";
  std::vector<uint8_t> pathData =
      TUnicodePathData{1, ~CalcCrc32(kCrc32Preset, utf8.data(), int32_t(utf8.size())), path}
          .Encode();
  const std::vector<TExtraBlock> withPath = {
      {kInfoZipUnicodePathTag, static_cast<uint16_t>(pathData.size()), pathData, true}};
  struct Case {
    const char* What;
    std::string Bytes;
    uint16_t Flags, MadeBy;
    std::vector<TExtraBlock> Blocks;
    std::u16string Expected;
  };
  const std::vector<Case> cases = {
      {"flagged UTF-8", utf8, kFlagUtf8Name, 0x0014, {}, name},
      {"unflagged UTF-8 from Unix", utf8, 0, 0x031E, {}, name},
      {"unflagged UTF-8 from macOS", utf8, 0, 0x1314, {}, name},
      {"unflagged from DOS: the code page", utf8, 0, 0x0014, {}, asOem},
      {"unflagged from NTFS: the code page", utf8, 0, 0x0B14, {}, asOem},
      {"Zip64 entry of ours: the code page", utf8, 0, 0x002D, {}, asOem},
      {"not UTF-8 from Unix: the code page", "f\x81r.txt", 0, 0x031E, {}, u"f\u00fcr.txt"},
      {"cut UTF-8 from Unix: the code page", "f\xC3", 0, 0x031E, {}, u"f\u251c"},
      {"ASCII from Unix", "a/b.txt", 0, 0x031E, {}, u"a/b.txt"},
      {"Unicode path block wins over the host rule", utf8, 0, 0x031E, withPath, u"Pfad.txt"},
      // A backslash is a character of a Unix name (its private-use stand-in), a separator
      // from any other host, our own entries (host 0) included.
      {"backslash from Unix", "d/back\\slash.txt", 0, 0x031E, {}, u"d/back\uF05Cslash.txt"},
      {"flagged backslash from Unix",
       "back\\sl\xC3\xA4sh",
       kFlagUtf8Name,
       0x031E,
       {},
       u"back\uF05Csl\u00e4sh"},
      {"backslash from macOS", "back\\slash.txt", 0, 0x1314, {}, u"back\\slash.txt"},
      {"backslash from DOS", "back\\slash.txt", 0, 0x0014, {}, u"back\\slash.txt"},
      {"backslash of ours", "back\\slash.txt", 0, 0x002D, {}, u"back\\slash.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(HeaderBytesToName(c.Bytes, true, c.Blocks, c.Flags, c.MadeBy), c.Expected);
  }
}

// What the headers of an entry we write carry for each kind of name, and that every form reads
// back as the name (through the flag or the Unicode path block, our own block left out).
TEST(HeaderNames, WritingRules) {
  struct Case {
    const char* What;
    std::u16string Name;
    bool Oem;
    std::string Bytes;
    bool Utf8;
    std::optional<std::string> UnicodePath;  // UTF-8 name of the 0x7075 block
  };
  const std::vector<Case> cases = {
      {"ASCII: bytes alone", u"C:/Docs/a.txt", true, "C:/Docs/a.txt", false, std::nullopt},
      {"Latin-1 held by 437", u"C:/\u00dcn\u00efcode dir/Gr\u00f6\u00dfe caf\u00e9.txt", true,
       "C:/\x9An\x8B"
       "code dir/Gr\x94\xE1"
       "e caf\x82.txt",
       false,
       "C:/\xC3\x9Cn\xC3\xAF"
       "code dir/Gr\xC3\xB6\xC3\x9F"
       "e caf\xC3\xA9.txt"},
      {"held by 1252 when names are ANSI", u"caf\u00e9 \u20ac", false, "caf\xE9 \x80", false,
       "caf\xC3\xA9 \xE2\x82\xAC"},
      {"not held by 437: UTF-8", u"caf\u00e9 \u20ac", true, "caf\xC3\xA9 \xE2\x82\xAC", true,
       std::nullopt},
      {"CJK and Cyrillic: UTF-8", u"C:/\u4e2d\u6587 \u0444\u0430\u0439\u043b.txt", true,
       "C:/\xE4\xB8\xAD\xE6\x96\x87 \xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.txt", true, std::nullopt},
      {"host characters in private use", u"C:/x/10\uf03a30 a\uf03fb\uf02a.txt", true,
       "C:/x/10:30 a?b*.txt", true, std::nullopt},
      {"host bytes that are not UTF-8", std::u16string(u"caf") + char16_t(0xDCE9) + u".txt", true,
       "caf\xEF\xBF\xBD.txt", true, std::nullopt},
  };
  // Linux keeps the characters its names may hold and Windows names may not as private-use
  // stand-ins; on Windows a private-use character is a character of the name like any other.
  const bool standIns = platform::EngineNameToHost(u"\uf03a") == ":";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    if (!standIns && std::string_view(c.What) == "host characters in private use") continue;
    const THeaderName h = EncodeHeaderName(c.Name, c.Oem);
    EXPECT_EQ(h.Bytes, c.Bytes);
    EXPECT_EQ(h.Utf8, c.Utf8);
    ASSERT_EQ(h.UnicodePath.has_value(), c.UnicodePath.has_value());
    if (!h.UnicodePath) continue;
    EXPECT_EQ(h.UnicodePath->Version, 1);
    EXPECT_EQ(h.UnicodePath->NameCrc32,
              ~CalcCrc32(kCrc32Preset, h.Bytes.data(), static_cast<int32_t>(h.Bytes.size())));
    EXPECT_EQ(h.UnicodePath->Utf8Name, *c.UnicodePath);
    const std::vector<uint8_t> data = h.UnicodePath->Encode();
    const std::vector<TExtraBlock> blocks = {
        {kInfoZipUnicodePathTag, static_cast<uint16_t>(data.size()), data, true}};
    EXPECT_EQ(HeaderBytesToName(h.Bytes, c.Oem, blocks, 0), c.Name);
  }
  // Flagged names read back as the host spells them.
  EXPECT_EQ(HeaderBytesToName("C:/x/10:30 a?b*.txt", true, {}, kFlagUtf8Name),
            u"C:/x/10:30 a?b*.txt");
}

// Info-ZIP's Unicode path block names the entry while its CRC-32 matches the 8-bit bytes.
TEST(HeaderNames, InfoZipUnicodePathWhileItMatchesTheBytes) {
  const std::string bytes = "f\xc3\xbcr.txt";  // how zip stores a UTF-8 name: no flag
  auto block = [&](uint32_t crc, uint8_t version) {
    std::vector<uint8_t> data = {version};
    ByteWriter w(data);
    w.U32(crc);
    data.insert(data.end(), bytes.begin(), bytes.end());
    return std::vector<TExtraBlock>{
        {kInfoZipUnicodePathTag, static_cast<uint16_t>(data.size()), data, true}};
  };
  const uint32_t crc = ~CalcCrc32(kCrc32Preset, bytes.data(), static_cast<int32_t>(bytes.size()));
  EXPECT_EQ(HeaderBytesToName(bytes, true, block(crc, 1), 0), u"f\u00fcr.txt");
  const std::u16string asOem = HeaderBytesToName(bytes, true);
  EXPECT_EQ(HeaderBytesToName(bytes, true, block(crc ^ 1, 1), 0), asOem);  // stale
  EXPECT_EQ(HeaderBytesToName(bytes, true, block(crc, 2), 0), asOem);      // unknown version
}

}  // namespace
}  // namespace engine
