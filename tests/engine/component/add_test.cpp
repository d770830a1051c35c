// AddMatching: what the folder search takes (attribute mask, hidden and empty folders,
// recursion, exclusions, the archive itself), the overwrite modes, no-compression masks,
// Zip64 marking, and the failure path.

#include <algorithm>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "engine/catalogue/dir_array.h"
#include "engine/directory/dir_manager.h"
#include "engine/errors/za_exception.h"
#include "tests/engine/component/archive_test_util.h"

namespace engine {
namespace {

using namespace engine::test;
using testing_support::MakeData;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// Builds a tree of six files and five folders below src, with the archive inside the same folder.
// The archive is open once SetUp ends, in a mode that lets a test read its bytes between two adds.
class AddFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"src/sub/deep", "src/.hidden", "src/empty", "src/skipme"})
      std::filesystem::create_directories(tmp.Host(d));
    // f[4] is the character after "src/": 'a' for a.txt, but the same 's' for the files under sub
    // and skipme.
    for (const char* f : {"src/a.txt", "src/b.jpg", "src/sub/c.txt", "src/sub/deep/d.txt",
                          "src/.hidden/h.txt", "src/skipme/s.txt"})
      WriteFileBytes(tmp.Host(f), MakeData(3000, f[4], true));
    arc.FileName = EnginePath(tmp.Host("src/archive.zip"));  // inside the searched folder
    arc.Options.StorePath = TZAStorePathMode::spRelativePath;
    OpenForReadingAlongside(arc);
    arc.BaseDir = EnginePath(tmp.Host("src"));
  }
  std::set<std::u16string> Names() {
    // A set hides duplicates, so a test that must notice a name stored twice has to count in
    // another way.
    std::set<std::u16string> names;
    const TZADirArray& items = arc.DirManager()->FEntries;
    for (int32_t i = 0; i < items.CountItems(); ++i) names.insert(items.ItemRef(i).StoredName);
    return names;
  }
  // The name must be in the catalogue, because the result of FindName is dereferenced directly.
  // The result refers to the catalogue's own entry, so read it before the next change.
  const TDirItem& Item(const std::u16string& name) {
    TZADirArray& items = arc.DirManager()->FEntries;
    return items.ItemRef(*items.FindName(name));
  }
  // The offset is relative to the moment of the call; a negative one lies in the past.
  void Touch(const std::string& rel, int64_t secondsFromNow) {
    testing_support::SetModifiedTime(tmp.Host(rel), time(nullptr) + secondsFromNow);
  }

  // Declared before arc, so it is destroyed after it: the archiver goes first, then the directory
  // object its archive lives in.
  TempDir tmp;
  TZipArchiver arc;
};

// The eleven names are the whole tree. archive.zip also matches the mask and lies in the searched
// folder, but must not appear.
TEST_F(AddFixture, MaskSixtyThreeTakesEveryFileAndEveryFolder) {
  arc.AddMatching(u"*.*", 63, u"");
  EXPECT_EQ(Names(), (std::set<std::u16string>{
                         u"a.txt", u"b.jpg", u"sub/", u"sub/c.txt", u"sub/deep/", u"sub/deep/d.txt",
                         u".hidden/", u".hidden/h.txt", u"empty/", u"skipme/", u"skipme/s.txt"}));
  EXPECT_NE(Item(u"empty/").Header.ExternalAttr & 0x10, 0u);
  // Compares the whole field, so the encryption bit (0x1) and the UTF-8 name bit (0x800) must both
  // be clear.
  EXPECT_EQ(Item(u"empty/").Header.Flags, 2);
  arc.CloseStore();
  ExpectToolsAccept(tmp.Host("src/archive.zip"));
}

// Runs each rule on a fresh archive outside the searched tree. Mask 0x27 lacks the folder bit 0x10
// that 63 (0x3F) has, so those cases expect files alone, even when subfolders are searched.
TEST_F(AddFixture, SearchRulesTable) {
  const struct {
    const char* what;
    bool recurse;
    int32_t attr;
    std::u16string skip;
    std::set<std::u16string> names;
  } cases[] = {
      {"files only, no recursion", false, 0x27, u"", {u"a.txt", u"b.jpg"}},
      {"files of all subfolders, no folder items",
       true,
       0x27,
       u"",
       {u"a.txt", u"b.jpg", u"sub/c.txt", u"sub/deep/d.txt", u".hidden/h.txt", u"skipme/s.txt"}},
      {"an excluded folder is neither taken nor searched",
       true,
       63,
       u"skipme*",  // a directory mask ends in a star
       {u"a.txt", u"b.jpg", u"sub/", u"sub/c.txt", u"sub/deep/", u"sub/deep/d.txt", u".hidden/",
        u".hidden/h.txt", u"empty/"}},
      {"an exclusion mask for files", false, 0x27, u"*.jpg", {u"a.txt"}},
  };
  // The archivers below write elsewhere, so to them src/archive.zip would be an ordinary file and
  // turn up in the results. It is closed before it is removed because Windows refuses to delete a
  // file held open without delete sharing.
  arc.CloseStore();
  std::filesystem::remove(tmp.Host("src/archive.zip"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir other;
    TZipArchiver local;
    local.FileName = EnginePath(other.Host("x.zip"));
    local.Options.StorePath = TZAStorePathMode::spRelativePath;
    local.Options.Recurse = c.recurse;
    local.OpenStore();
    local.BaseDir = EnginePath(tmp.Host("src"));
    // Turns a failure reported for a single file into a test failure with its code and message,
    // rather than just a missing name.
    local.OnProcessFileFailure = [](TZABaseArchiver&, const std::u16string& n, TZAProcessOperation,
                                    int32_t code, int32_t, const std::u16string& m, TZAAction&) {
      ADD_FAILURE() << code << " " << std::string(n.begin(), n.end())
                    << std::string(m.begin(), m.end());
    };
    local.AddMatching(u"*.*", c.attr, c.skip);
    std::set<std::u16string> names;
    const TZADirArray& items = local.DirManager()->FEntries;
    for (int32_t i = 0; i < items.CountItems(); ++i) names.insert(items.ItemRef(i).StoredName);
    EXPECT_EQ(names, c.names);
  }
}

// Three passes: the first stores 11 relative names, the second adds the 3 entries of sub under
// full paths, and the third meets the first 11 names again and must update them, leaving 14.
TEST_F(AddFixture, OverlappingFoldersGiveEachFileOnce) {
  arc.AddMatching(u"*.*", 63, u"");
  arc.BaseDir = EnginePath(tmp.Host("src/sub"));
  arc.Options.StorePath = TZAStorePathMode::spFullPathWithDrive;
  arc.AddMatching(u"*.*", 63, u"");  // other names: full paths
  // Both settings go back to their first values, so that the third pass produces the same names as
  // the first.
  arc.Options.StorePath = TZAStorePathMode::spRelativePath;
  arc.BaseDir = EnginePath(tmp.Host("src"));
  arc.AddMatching(u"*.*", 63, u"");
  EXPECT_EQ(Item(u"sub/c.txt").PendingOp, TZAProcessOperation::poUpdate);
  arc.CloseStore();
  const ZipView zip = ParseZip(ReadFileBytes(tmp.Host("src/archive.zip")));
  ASSERT_TRUE(zip.ok);
  // A multiset keeps repeats, so an entry written twice would give a count of 2 here.
  std::multiset<std::string> names;
  for (const auto& e : zip.entries) names.emplace(e.centralName.begin(), e.centralName.end());
  EXPECT_EQ(names.count("sub/c.txt"), 1u);
  EXPECT_EQ(names.size(), 11u + 3u);  // the full-path names of sub's three entries
  ExpectToolsAccept(tmp.Host("src/archive.zip"));
}

TEST_F(AddFixture, OverwriteModesNeverAndIfNewer) {
  Touch("src/a.txt", -100);
  arc.AddMatching(u"a.txt", 0x27, u"");
  const auto first = ReadFileBytes(tmp.Host("src/archive.zip"));

  // 4000 bytes instead of 3000, so an overwrite would show both in the archive's bytes and in the
  // stored size.
  WriteFileBytes(tmp.Host("src/a.txt"), MakeData(4000, 77, true));
  // Writing the file has just set its time to now, which would count as newer; this moves it back.
  Touch("src/a.txt", -100);  // same time as the stored item
  // The order matters: omIfNewer comes last and stays set for the add after the loop, where the
  // newer file must replace the item.
  for (TZAOverwriteMode mode : {TZAOverwriteMode::omNever, TZAOverwriteMode::omIfNewer}) {
    arc.Options.OverwriteMode = mode;
    arc.AddMatching(u"a.txt", 0x27, u"");
    EXPECT_EQ(ReadFileBytes(tmp.Host("src/archive.zip")), first);
  }
  Touch("src/a.txt", 0);  // now newer
  arc.AddMatching(u"a.txt", 0x27, u"");
  EXPECT_NE(ReadFileBytes(tmp.Host("src/archive.zip")), first);
  EXPECT_EQ(Item(u"a.txt").Header.UncompressedSize, 4000u);
}

TEST_F(AddFixture, PromptModeAsksWithSourceAndStoredName) {
  // Stores the item before prompting is switched on, so only the second add meets an existing
  // name.
  arc.AddMatching(u"a.txt", 0x27, u"");
  arc.Options.OverwriteMode = TZAOverwriteMode::omPrompt;
  std::vector<std::u16string> asked;
  arc.OnConfirmOverwrite = [&](TZABaseArchiver&, const std::u16string& source, std::u16string& dest,
                               bool& confirm) {
    asked.push_back(source);
    asked.push_back(dest);
    confirm = true;
  };
  arc.AddMatching(u"a.txt", 0x27, u"");
  // Comparing the whole vector also proves that the handler ran exactly once, with the disk path
  // as source and the name in the archive as dest.
  EXPECT_EQ(asked, (std::vector<std::u16string>{EnginePath(tmp.Host("src/a.txt")), u"a.txt"}));
  EXPECT_EQ(Item(u"a.txt").PendingOp, TZAProcessOperation::poUpdate);
}

TEST_F(AddFixture, NoCompressionMasksConfirmAndZip64Marks) {
  arc.NoCompressionMasks = {u"*.jpg"};
  arc.Zip64Mode = TZip64Mode::zmAlways;
  arc.OnConfirmProcessFile = [](TZABaseArchiver&, const std::u16string& name,
                                TZAProcessOperation op, bool& confirm) {
    EXPECT_EQ(op, TZAProcessOperation::poAdd);
    // The handler sees folder names ending in a backslash, while the catalogue stores them with a
    // slash. Only the folder deep is declined; d.txt inside it ends differently and is confirmed.
    confirm = !name.ends_with(u"deep\\");
  };
  arc.AddMatching(u"*.*", 63, u"");
  const auto names = Names();
  EXPECT_EQ(names.count(u"sub/deep/"), 0u);
  EXPECT_EQ(names.count(u"sub/deep/d.txt"), 1u);  // a declined folder is still searched
  // Method 0 is stored and 8 is deflate, so the mask affects b.jpg and leaves a.txt compressed.
  EXPECT_EQ(Item(u"b.jpg").Header.Method, 0);
  EXPECT_EQ(Item(u"b.jpg").PackMode, 0);
  EXPECT_EQ(Item(u"a.txt").Header.Method, 8);
  // With zmAlways the mark does not depend on size: files of 3000 bytes and folders carry it too.
  for (const auto& n : names) EXPECT_TRUE(Item(n).HasZip64) << std::string(n.begin(), n.end());
  arc.CloseStore();
  ExpectToolsAccept(tmp.Host("src/archive.zip"));
}

TEST_F(AddFixture, AutoModeMarksNothingForSmallFiles) {
  arc.Zip64Mode = TZip64Mode::zmAuto;
  arc.AddMatching(u"*.*", 63, u"");
  for (const auto& n : Names()) EXPECT_FALSE(Item(n).HasZip64);
}

// Commits one item, then lets a larger add fail midway. The update depth, the names and the
// archive's bytes must all be as they were before the failing call.
TEST_F(AddFixture, HandlerExceptionRestoresCatalogueAndArchive) {
  arc.AddMatching(u"a.txt", 0x27, u"");
  const auto before = ReadFileBytes(tmp.Host("src/archive.zip"));
  const auto names = Names();
  int seen = 0;
  arc.OnStoreFile = [&](TZABaseArchiver&, std::u16string&, uint32_t&, std::string&,
                        const std::u16string&) {
    // Throws on the third call, after two have returned, so that the add is already under way when
    // it fails.
    if (++seen == 3) throw std::runtime_error("handler failed");
  };
  EXPECT_THROW(arc.AddMatching(u"*.*", 63, u""), std::runtime_error);
  EXPECT_EQ(arc.UpdateDepth(), 0);
  EXPECT_EQ(Names(), names);
  // The failing add matches a.txt again, so a pending update for it must not be left behind.
  EXPECT_FALSE(Item(u"a.txt").Pending && Item(u"a.txt").PendingOp == TZAProcessOperation::poUpdate);
  // Compares after closing, so the close itself must not write anything from the failed add
  // either.
  arc.CloseStore();
  EXPECT_EQ(ReadFileBytes(tmp.Host("src/archive.zip")), before);
}

// The password is set for the whole archiver, yet the last argument decides for each item. Both
// items are added between BeginUpdate and EndUpdate, which AddBytesItem requires.
TEST_F(AddFixture, BytesItemsAreEncryptedOnlyWhenAsked) {
  arc.SetPassword("pw");
  arc.BeginUpdate();
  arc.AddBytesItem(u"notes/plain.txt", {'h', 'e', 'l', 'l', 'o'}, false);
  arc.AddBytesItem(u"secret.txt", {'h', 'u', 's', 'h'}, true);
  arc.EndUpdate();
  arc.CloseStore();
  const std::string archive = tmp.Host("src/archive.zip");
  const auto python = testing_support::Python();
  // The skip ends the test, so without Python the unzip checks below do not run either.
  if (!python) GTEST_SKIP() << "python3 is not installed";
  const auto plain = testing_support::Run(
      {*python, "-c",
       "import sys, zipfile\n"
       "z = zipfile.ZipFile(sys.argv[1])\n"
       "print(z.read('notes/plain.txt').decode(), z.getinfo('secret.txt').flag_bits & 1)",
       archive});
  // "hello" was read without a password, and 1 is the encryption bit of secret.txt.
  EXPECT_EQ(plain.Output, "hello 1\n");
  if (auto unzip = testing_support::FindTool("unzip")) {
    const auto secret = testing_support::Run({*unzip, "-p", "-P", "pw", archive, "secret.txt"});
    EXPECT_EQ(secret.Output, "hush");
    // Tests both items with the password given, which must not disturb the unencrypted one.
    EXPECT_EQ(testing_support::Run({*unzip, "-t", "-P", "pw", archive}).ExitCode, 0);
  }
}

// The fixture's archive is open, so code 22 comes from the missing BeginUpdate and not from a
// closed archive.
TEST_F(AddFixture, BytesItemsNeedAnOpenUpdate) {
  try {
    arc.AddBytesItem(u"x.txt", {}, false);
    // FAIL returns from the test rather than throwing, so the catch below cannot swallow it.
    FAIL();
  } catch (const EZAException& e) {
    EXPECT_EQ(e.NativeError, 22);
  }
}

// Does without the fixture, whose SetUp would already have opened the archive.
TEST(AddMatching, ClosedArchiveIsCode13) {
  TZipArchiver arc;
  try {
    arc.AddMatching(u"*.*", 63, u"");
    FAIL();
  } catch (const EZAException& e) {
    EXPECT_EQ(e.NativeError, 13);
  }
}

}  // namespace
}  // namespace engine
