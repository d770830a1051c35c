#include "engine/paths/stored_names.h"

#include "engine/compress/crc32.h"
#include "engine/records/byte_io.h"

#include <gtest/gtest.h>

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

TEST(MakeStoredName, DirectoriesLoseTheirTrailingSeparatorThenOneDot) {
  CheckStoredNames({
      {u"C:\\Data\\Sub\\", u"", spFullPathWithDrive, u"C:/Data/Sub"},
      {u"C:\\Data\\Sub\\", u"", spFullPath, u"Data/Sub"},
      {u"C:\\Data\\Sub\\", u"C:\\Data\\", spRelativePath, u"Sub"},
      {u"C:\\Data\\Sub/", u"", spFullPath, u"Data/Sub"},
      {u"C:\\Data\\x.", u"", spFullPath, u"Data/x"},
      {u"C:\\Data\\x.\\", u"", spFullPath, u"Data/x"},
      {u"C:\\Data\\x..", u"", spFullPath, u"Data/x."},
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

// Names another tool flagged as UTF-8 are read as UTF-8 and written back the same way; our
// own entries never carry the flag and keep the code-page bytes.
TEST(HeaderNames, Utf8FlaggedNamesStayUtf8) {
  const std::string utf8 = "Fotos f\xc3\xbcr Oma \xe2\x82\xac.txt";
  const std::u16string name = u"Fotos f\u00fcr Oma \u20ac.txt";
  EXPECT_EQ(HeaderBytesToName(utf8, true, {}, kFlagUtf8Name), name);
  EXPECT_EQ(EntryNameBytes(name, true, kFlagUtf8Name | kFlagEncrypted), utf8);
  EXPECT_EQ(EntryNameBytes(name, true, kFlagEncrypted), NameToHeaderBytes(name, true));
  EXPECT_EQ(HeaderBytesToName("f\x81r", true, {}, 0), u"f\u00fcr");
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
