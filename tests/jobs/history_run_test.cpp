// The catalogue entry of a set's run is deflated in either mode (it is mostly the same words
// line after line), and a set whose catalogue was stored as it is, as earlier versions wrote it
// in the fast mode, is read as before: a run over it knows every file unchanged.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "engine/catalogue/dir_array.h"
#include "engine/component/base_archiver.h"
#include "engine/directory/dir_manager.h"
#include "jobs/history/history_backup.h"
#include "jobs/history/set_reader.h"
#include "platform/host_paths.h"
#include "platform/streams.h"
#include "platform/text.h"
#include "tests/support/test_support.h"

namespace jobs::history {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::WriteFileText;

class HistoryRun : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.Host("home/docs"));
    fs::create_directories(dir_.Host("set"));
    for (int i = 0; i < 20; ++i)
      WriteFileText(dir_.Host("home/docs/f" + std::to_string(i) + ".txt"), "text " + std::to_string(i));
    setenv("XDG_STATE_HOME", dir_.Host("state").c_str(), 1);
  }
  void TearDown() override { unsetenv("XDG_STATE_HOME"); }

  std::u16string Set() { return platform::HostToEnginePath(dir_.Host("set/home.swk")); }
  TJobResult Run() {
    TBackupRequest request;
    request.Folders = {platform::HostToEnginePath(dir_.Host("home") + "/")};
    request.ArchivePath = Set();
    request.History = true;
    return RunHistoryBackup(request);
  }
  // The method of the catalogue entry of the archive at path.
  static uint16_t CatalogueMethod(const std::u16string& path) {
    engine::TZipArchiver zip;
    zip.FileName = path;
    zip.OpenStore(engine::kModeReadOnly);
    engine::TZADirArray& entries = zip.DirManager()->FEntries;
    const auto at = entries.FindExactName(kCatalogueEntryName);
    EXPECT_TRUE(at);
    return at ? entries.ItemRef(*at).Header.Method : 0xFFFF;
  }

  TempDir dir_;
};

TEST_F(HistoryRun, CatalogueIsDeflatedAndAStoredOneIsStillRead) {
  ASSERT_TRUE(Run().Completed);
  EXPECT_EQ(CatalogueMethod(Set()), 8) << "the fast mode's catalogue is deflated too";

  // The catalogue as earlier versions stored it: the same text, method 0.
  {
    engine::TZipArchiver zip;
    zip.FileName = Set();
    zip.OpenStore(engine::kModeReadWrite);
    platform::TMemoryStream text;
    zip.ExtractItemToStream(*zip.DirManager()->FEntries.FindExactName(kCatalogueEntryName), text);
    zip.SetCompressionLevel(engine::TZACompressionLevel::clNone);
    zip.BeginUpdate();
    zip.AddBytesItem(kCatalogueEntryName, text.Bytes(), true);
    zip.EndUpdate();
    zip.CloseStore();
  }
  ASSERT_EQ(CatalogueMethod(Set()), 0);
  std::u16string why;
  const auto first = ReadArchiveCatalogue(Set(), "", why);
  ASSERT_TRUE(first) << platform::Utf16ToUtf8(why);
  EXPECT_EQ(first->Records.size(), 21u);  // docs and its 20 files

  const TJobResult second = Run();
  ASSERT_TRUE(second.Completed);
  ASSERT_FALSE(second.Notes.empty());
  EXPECT_NE(platform::Utf16ToUtf8(second.Notes.back()).find("0 stored, 21 unchanged"),
            std::string::npos)
      << platform::Utf16ToUtf8(second.Notes.back());
  const TSetContents set = ReadSet(Set(), "");
  ASSERT_EQ(set.Runs.size(), 2u);
  EXPECT_TRUE(set.Problems.empty());
  EXPECT_EQ(CatalogueMethod(set.Runs[1].Path), 8);
  const TSetState latest = ResolveState(set.Catalogues, 2);
  EXPECT_TRUE(latest.Lost.empty());
  EXPECT_EQ(latest.Entries.size(), 21u);
  EXPECT_EQ(latest.Entries.size(), ResolveState(set.Catalogues, 1).Entries.size());
}

}  // namespace
}  // namespace jobs::history
