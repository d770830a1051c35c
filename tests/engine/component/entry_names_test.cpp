// The names of the entries we write, byte for byte: ASCII names exactly as before, names the
// code page holds with an Info-ZIP Unicode path block after our own blocks, other names in
// UTF-8 with flag bit 11; local and central headers alike.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "engine/compress/crc32.h"
#include "engine/records/unix_fields.h"
#include "platform/entry_metadata.h"
#include "tests/engine/component/archive_test_util.h"
#include "tests/engine/directory/zip_builder.h"

namespace engine {
namespace {

using namespace engine::test;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileText;

struct TBlock {
  uint16_t Tag;
  std::string Data;
};

std::vector<TBlock> Blocks(const std::vector<uint8_t>& extra) {
  std::vector<TBlock> out;
  for (const TExtraBlock& b : ParseExtraField(extra))
    out.push_back({b.HeaderId, std::string(b.BlockData.begin(), b.BlockData.end())});
  return out;
}

std::vector<uint16_t> Tags(const std::vector<TBlock>& blocks) {
  std::vector<uint16_t> tags;
  for (const TBlock& b : blocks) tags.push_back(b.Tag);
  return tags;
}

// What one entry of the tree must carry: the name part after the folder, its header bytes,
// and whether it has flag bit 11 or a Unicode path block with the UTF-8 name.
struct TExpected {
  std::string Bytes;
  bool Utf8;
  bool UnicodePath;
};

const std::string kLatin =
    "Gr\xC3\xB6\xC3\x9F"
    "e caf\xC3\xA9.txt";                                  // Größe café.txt
const std::string kCjk = "\xE4\xB8\xAD\xE6\x96\x87.txt";  // 中文.txt
const std::string kDir =
    "\xC3\x9Cn\xC3\xAF"
    "code dir/";  // Ünïcode dir/

const std::map<std::string, TExpected> kExpected = {
    {"a.txt", {"a.txt", false, false}},
    {kLatin,
     {"Gr\x94\xE1"
      "e caf\x82.txt",
      false, true}},
    {kCjk, {kCjk, true, false}},
    {kDir,
     {"\x9An\x8B"
      "code dir/",
      false, true}},
    {kDir + "x.txt",
     {"\x9An\x8B"
      "code dir/x.txt",
      false, true}},
    {"why?.txt", {"why?.txt", true, false}},  // '?' is the host's own: in private use here
};

TEST(EntryNames, BlockAndFlagOnlyWhereTheNameNeedsThem) {
  struct Setting {
    const char* What;
    bool UnicodeFilenames;
    std::string Password;
    std::vector<uint16_t> OwnTags;  // our blocks in front of the Unicode path block
  };
  const std::vector<Setting> settings = {
      {"backup", true, "", {kZip64Tag, kUnicodeNameTag}},
      {"without our Unicode block", false, "", {kZip64Tag}},
      {"AES", true, "pw", {kZip64Tag, kUnicodeNameTag, kAesTag}},
  };
  for (const Setting& s : settings) {
    SCOPED_TRACE(s.What);
    TempDir tmp;
    const std::string src = tmp.Host("src");
    std::filesystem::create_directories(testing_support::HostPath(src + "/" + kDir));
    // The names this host can hold ("why?.txt" is not one on Windows).
    std::map<std::string, TExpected> expectedNames;
    for (const auto& [name, e] : kExpected) {
      if (name.back() != '/') WriteFileText(src + "/" + name, name);
      if (std::filesystem::exists(testing_support::HostPath(src + "/" + name)))
        expectedNames.emplace(name, e);
    }
    ASSERT_GE(expectedNames.size(), kExpected.size() - 1);
    TZipArchiver arc;
    UseBackupSettings(arc, TZACompressionLevel::clFastest);
    arc.UnicodeFilenames = s.UnicodeFilenames;
    if (!s.Password.empty()) {
      arc.SetPassword(s.Password);
      arc.EncryptionMethod = TZACryptoAlgorithm::caAES_256;
    }
    AddFolder(arc, tmp.Host("n.swk"), src);
    arc.CloseStore();

    const ZipView view = ParseZip(ReadFileBytes(tmp.Host("n.swk")));
    ASSERT_TRUE(view.ok);
    ASSERT_EQ(view.entries.size(), expectedNames.size());
    const std::string folder = testing_support::StoredName(src) + "/";
    for (const ZipEntryView& entry : view.entries) {
      const std::string central(entry.centralName.begin(), entry.centralName.end());
      SCOPED_TRACE(central);
      ASSERT_EQ(central.rfind(folder, 0), 0u);
      const std::string key = central.substr(folder.size());
      const TExpected* expected = nullptr;
      std::string utf8Name;
      for (const auto& [name, e] : expectedNames)
        if (e.Bytes == key) expected = &e, utf8Name = name;
      ASSERT_NE(expected, nullptr);
      EXPECT_EQ(entry.localName, entry.centralName);

      const bool isDir = utf8Name.back() == '/';
      uint16_t flags = isDir ? kFlagDirectory : (s.Password.empty() ? 0 : kFlagEncrypted);
      if (expected->Utf8) flags |= kFlagUtf8Name;
      EXPECT_EQ(entry.central.Flags, flags);
      EXPECT_EQ(entry.local.Flags, flags);

      std::vector<uint16_t> tags = s.OwnTags;
      if (isDir) std::erase(tags, kAesTag);
      std::vector<uint16_t> localTags = tags;
      if (isDir) std::erase(localTags, kZip64Tag);  // a folder's local sizes are plain 0
      if (expected->UnicodePath) {
        tags.push_back(kInfoZipUnicodePathTag);
        localTags.push_back(kInfoZipUnicodePathTag);
      }
      // The Unix blocks come after all of them, where the host keeps them.
      for (const uint16_t tag : {kExtendedTimeTag, kUnixOwnerTag, kNtfsTimesTag, kUnixMetadataTag}) {
        if (!platform::HostKeepsUnixMetadata()) break;
        tags.push_back(tag);
        localTags.push_back(tag);
      }
      auto localBlocks = Blocks(entry.localExtra);
      auto centralBlocks = Blocks(entry.centralExtra);
      EXPECT_EQ(Tags(localBlocks), localTags);
      EXPECT_EQ(Tags(centralBlocks), tags);
      if (!expected->UnicodePath) continue;
      const size_t unixBlocks = platform::HostKeepsUnixMetadata() ? 4 : 0;
      localBlocks.resize(localBlocks.size() - unixBlocks);
      centralBlocks.resize(centralBlocks.size() - unixBlocks);
      const uint32_t crc =
          ~CalcCrc32(kCrc32Preset, central.data(), static_cast<int32_t>(central.size()));
      std::string data = {1, static_cast<char>(crc), static_cast<char>(crc >> 8),
                          static_cast<char>(crc >> 16), static_cast<char>(crc >> 24)};
      data += folder + utf8Name;  // the temporary folder is ASCII
      EXPECT_EQ(localBlocks.back().Data, data);
      EXPECT_EQ(centralBlocks.back().Data, data);
    }
  }
}

// Code-page names of DOS tools: every byte is its own character, so names that differ only in
// bytes outside 1252 (Greek, box drawing) stay different files instead of colliding as "?".
TEST(EntryNames, CodePageNamesOfOtherToolsExtractToDistinctFiles) {
  TempDir tmp;
  const std::vector<TTestEntry> entries = {
      {"\xE4.txt", "sigma"}, {"\xE3.txt", "pi"}, {"\xC4\xB3.txt", "lines"}, {"\x82.txt", "e"}};
  testing_support::WriteFileBytes(tmp.Host("dos.zip"), BuildZip(entries).Archive);
  TZipArchiver zip;
  zip.FileName = EnginePath(tmp.Host("dos.zip"));
  zip.OpenStore();
  zip.BaseDir = EnginePath(tmp.Host("out/"));
  zip.ExtractMatching(u"*.*", 63, u"");
  zip.CloseStore();
  const std::map<std::string, std::string> expected = {
      {"\xCE\xA3.txt", "sigma"},                  // Σ
      {"\xCF\x80.txt", "pi"},                     // π
      {"\xE2\x94\x80\xE2\x94\x82.txt", "lines"},  // ─│
      {"\xC3\xA9.txt", "e"},                      // é
  };
  std::map<std::string, std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(tmp.Host("out"))) {
    const auto bytes = ReadFileBytes(e.path().string());
    found[e.path().filename().string()] = std::string(bytes.begin(), bytes.end());
  }
  EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace engine
