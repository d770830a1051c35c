// Damaged archives through the component: a cut backup says its directory was rebuilt, holds
// only its real entries and names the cut one; what cannot be read fails by name and cause.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/catalogue/dir_array.h"
#include "engine/directory/dir_manager.h"
#include "engine/errors/za_exception.h"
#include "platform/streams.h"
#include "tests/engine/component/archive_test_util.h"
#include "tests/engine/directory/zip_builder.h"
#include "tests/support/test_support.h"

namespace engine::test {
namespace {

using testing_support::MakeData;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

std::vector<std::u16string> Names(TZipArchiver& arc) {
  std::vector<std::u16string> out;
  const TZADirArray& items = arc.DirManager()->FEntries;
  for (int32_t i = 0; i < items.CountItems(); ++i) out.push_back(items.ItemRef(i).StoredName);
  return out;
}

// Reads item i whole; the exception's message when it fails, else empty.
std::u16string ReadFailure(TZipArchiver& arc, int32_t i) {
  platform::TMemoryStream sink;
  try {
    arc.ExtractItemToStream(i, sink);
  } catch (const platform::Exception& e) {
    return e.Message();
  }
  return {};
}

// A stored backup of a folder holding an older backup, a file with a 150-character name and
// an empty file: everything the rebuild used to get wrong.
class CutBackup : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(tmp.Host("old"));
    std::filesystem::create_directories(tmp.Host("src"));
    WriteFileBytes(tmp.Host("old/hosts"), MakeData(2000, 1, true));
    TZipArchiver older;
    UseBackupSettings(older, TZACompressionLevel::clNone);
    AddFolder(older, tmp.Host("src/older.swk"), tmp.Host("old"));
    older.CloseStore();
    WriteFileBytes(tmp.Host("src/" + std::string(150, 'L')), MakeData(3000, 2, true));
    WriteFileBytes(tmp.Host("src/empty"), {});
    TZipArchiver backup;
    UseBackupSettings(backup, TZACompressionLevel::clNone);
    AddFolder(backup, tmp.Host("whole.swk"), tmp.Host("src"));
    backup.CloseStore();
    whole = ReadFileBytes(tmp.Host("whole.swk"));
    view = ParseZip(whole);
    ASSERT_TRUE(view.ok);
    ASSERT_EQ(view.entries.size(), 3u);
  }

  // Opens the archive cut to size bytes.
  void OpenCut(uint64_t size) {
    WriteFileBytes(tmp.Host("cut.swk"), Bytes(whole.begin(), whole.begin() + size));
    arc.FileName = EnginePath(tmp.Host("cut.swk"));
    arc.OpenStore(kModeReadOnly);
  }
  size_t IndexOf(const std::string& suffix) {
    for (size_t i = 0; i < view.entries.size(); ++i) {
      const auto& n = view.entries[i].centralName;
      if (std::string(n.begin(), n.end()).ends_with(suffix)) return i;
    }
    ADD_FAILURE() << suffix;
    return 0;
  }

  TempDir tmp;
  Bytes whole;
  ZipView view;
  TZipArchiver arc;
};

TEST_F(CutBackup, CutInsideTheDirectoryKeepsEveryEntryAndReadsThem) {
  OpenCut(view.dirOffset + 50);
  EXPECT_TRUE(arc.DirectoryRebuilt());
  EXPECT_TRUE(arc.CutEntries().empty());
  ASSERT_EQ(Names(arc).size(), 3u);
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(arc.DirManager()->FEntries.ItemRef(i).IsDirectory());
    EXPECT_EQ(ReadFailure(arc, i), u"");
  }
}

TEST_F(CutBackup, CutInsideTheOlderBackupNamesItAndFindsNothingInsideIt) {
  const auto& older = view.entries[IndexOf("older.swk")];
  OpenCut(older.dataPos + older.packedSize - 30);  // its own directory is still there
  EXPECT_TRUE(arc.DirectoryRebuilt());
  const auto names = Names(arc);
  const auto cut = arc.CutEntries();
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_TRUE(cut[0].ends_with(u"older.swk"));
  EXPECT_EQ(names.back(), cut[0]);
  for (const auto& n : names) EXPECT_EQ(n.find(u"hosts"), std::u16string::npos);
  const auto failure = ReadFailure(arc, static_cast<int32_t>(names.size() - 1));
  EXPECT_NE(failure, u"");
  for (int32_t i = 0; i + 1 < static_cast<int32_t>(names.size()); ++i)
    EXPECT_EQ(ReadFailure(arc, i), u"");
}

TEST_F(CutBackup, WholeArchiveIsNotRebuilt) {
  OpenCut(whole.size());
  EXPECT_FALSE(arc.DirectoryRebuilt());
  EXPECT_TRUE(arc.CutEntries().empty());
  arc.CloseStore();
  EXPECT_FALSE(arc.DirectoryRebuilt());
}

// Bytes appended after an archive: its empty files are still files, and read back empty.
TEST(DamagedArchive, EmptyFileBehindTrailingBytesIsAFile) {
  TempDir tmp;
  auto built = BuildZip({{"empty.txt", ""}, {"a", "aaaa"}});
  built.Archive.insert(built.Archive.end(), 100, 'J');
  WriteFileBytes(tmp.Host("t.zip"), built.Archive);
  TZipArchiver arc;
  arc.FileName = EnginePath(tmp.Host("t.zip"));
  arc.OpenStore(kModeReadOnly);
  EXPECT_FALSE(arc.DirectoryRebuilt());
  EXPECT_FALSE(arc.DirManager()->FEntries.ItemRef(0).IsDirectory());
  EXPECT_EQ(ReadFailure(arc, 0), u"");
  EXPECT_EQ(ReadFailure(arc, 1), u"");
}

TEST(DamagedArchive, StrongEncryptionFailsTheItemSayingSo) {
  // Its flag bit, or only its encryption header block (tag 0x0017) in the central header.
  const Bytes block = {0x17, 0x00, 0x08, 0x00, 2, 0, 0x10, 0x66, 128, 0, 1, 0};
  for (bool byFlag : {true, false}) {
    SCOPED_TRACE(byFlag ? "flag bit 6" : "0x0017 block");
    TempDir tmp;
    TTestEntry secret{"secret", "cipher"};
    if (!byFlag) secret.CentralExtra = block;
    auto built = BuildZip({secret, {"plain", "p"}});
    if (byFlag) {
      const uint16_t flags = kFlagEncrypted | kFlagStrongEncryption;
      Put16(built.Archive, built.LocalPositions[0] + 6, flags);
      Put16(built.Archive, built.DirStart + 8, flags);
    }
    WriteFileBytes(tmp.Host("s.zip"), built.Archive);
    TZipArchiver arc;
    arc.FileName = EnginePath(tmp.Host("s.zip"));
    arc.OpenStore(kModeReadOnly);
    const auto failure = ReadFailure(arc, 0);
    EXPECT_NE(failure.find(u"PKWARE strong encryption"), std::u16string::npos);
    EXPECT_NE(failure.find(u"00008"), std::u16string::npos);
    EXPECT_EQ(ReadFailure(arc, 1), u"");
  }
}

// An entry with an empty name (made by other tools) does not stop an archive taking more.
TEST(DamagedArchive, ArchiveWithAnEmptyNameCanBeAddedTo) {
  TempDir tmp;
  const auto built = BuildZip({{"", "nameless"}, {"a", "aaaa"}});
  WriteFileBytes(tmp.Host("e.zip"), built.Archive);
  std::filesystem::create_directories(tmp.Host("src"));
  WriteFileBytes(tmp.Host("src/new.txt"), MakeData(500, 3, true));
  TZipArchiver arc;
  arc.Options.StorePath = TZAStorePathMode::spRelativePath;
  AddFolder(arc, tmp.Host("e.zip"), tmp.Host("src"));
  arc.CloseStore();
  arc.OpenStore(kModeReadOnly);
  EXPECT_EQ(Names(arc), (std::vector<std::u16string>{u"", u"a", u"new.txt"}));
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(ReadFailure(arc, i), u"") << i;
}

}  // namespace
}  // namespace engine::test
