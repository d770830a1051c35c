// End to end: a generated tree is backed up in each mode, checked by the peer tools, deleted
// and restored; then the jobs' edge cases.

#include <gtest/gtest.h>
#include <filesystem>
#include <map>

#include "jobs/backup_job.h"
#include "jobs/restore_job.h"
#include "platform/host_paths.h"
#include "platform/text.h"
#include "tests/support/classic_headers.h"
#include "tests/support/test_support.h"

namespace jobs {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::TempDir;

struct TTree {
  std::vector<std::string> files;  // relative to data/
};

// Nested folders, an empty folder, an empty file, odd and non-ASCII names, a hidden dot
// file, a read-only file and a file of several MiB.
TTree MakeTree(const TempDir& dir) {
  const std::string d = dir.Host("data");
  fs::create_directories(d + "/nested/deeper");
  fs::create_directories(d + "/empty");
  TTree t;
  auto put = [&](const std::string& rel, const std::vector<uint8_t>& bytes) {
    testing_support::WriteFileBytes(d + "/" + rel, bytes);
    t.files.push_back(rel);
  };
  put("a.txt", testing_support::MakeData(1000, 1, true));
  put("empty.bin", {});
  put("nested/deeper/b.dat", testing_support::MakeData(70000, 2));
  put("nested/caf\xC3\xA9 \xE2\x82\xAC.txt", testing_support::MakeData(300, 3, true));
  put("nested/odd name; (1) #.txt", testing_support::MakeData(10, 4, true));
  put(".hidden", testing_support::MakeData(20, 5, true));
  put("readonly.txt", testing_support::MakeData(50, 6, true));
  put("big.bin", testing_support::MakeData(3 * 1048576 + 17, 7, true));
  testing_support::SetReadOnly(d + "/readonly.txt");
  return t;
}

int64_t MTime(const std::string& path) {
  return testing_support::ModifiedTime(path);
}

std::u16string Folder(const TempDir& dir, const std::string& rel) {
  return platform::HostToEnginePath(dir.Host(rel) + "/");
}

class BackupRestore : public ::testing::TestWithParam<bool> {};

TEST_P(BackupRestore, EveryFileComesBackWithItsBytesTimeAndReadOnlyBit) {
  const bool small = GetParam();
  TempDir dir;
  const TTree tree = MakeTree(dir);
  std::map<std::string, std::pair<std::vector<uint8_t>, int64_t>> before;
  for (const auto& f : tree.files) {
    before[f] = {ReadFileBytes(dir.Host("data/" + f)), MTime(dir.Host("data/" + f))};
  }
  TBackupRequest request;
  request.SmallMode = small;
  request.Folders = {Folder(dir, "data")};
  request.ArchivePath = dir.Engine("backup.swk");
  const TJobResult backup = RunBackup(request);
  ASSERT_TRUE(backup.Completed) << platform::Utf16ToUtf8(backup.FatalMessage);
  EXPECT_TRUE(backup.Skipped.empty());

  const std::string archive = dir.Host("backup.swk");
  if (auto unzip = testing_support::FindTool("unzip")) {
    auto r = testing_support::Run({*unzip, "-t", archive});
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
  }
  if (auto sevenZip = testing_support::FindTool("7z")) {
    auto r = testing_support::Run({*sevenZip, "t", archive});
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
  }
  if (auto python = testing_support::Python()) {
    // Every file listed once, with method 0 (fast) or 8 (small, non-empty files).
    const std::string script =
        "import sys, zipfile, collections\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "assert z.testzip() is None\n"
        "notes = {'SHA256SUMS', 'RESTORE.txt'}\n"
        "assert notes <= set(z.namelist())\n"
        "names = [i.filename for i in z.infolist() if not i.is_dir() and i.filename not in notes]\n"
        "dups = [n for n, c in collections.Counter(names).items() if c > 1]\n"
        "assert not dups, dups\n"
        "for i in z.infolist():\n"
        "    if i.is_dir(): continue\n"
        "    want = 8 if (sys.argv[2] == '1' and i.file_size > 0) else 0\n"
        "    assert i.compress_type == want, (i.filename, i.compress_type)\n"
        "print(len(names))\n";
    auto r = testing_support::Run({*python, "-c", script, archive, small ? "1" : "0"});
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_EQ(std::stoi(r.Output), static_cast<int>(tree.files.size())) << r.Output;
  }

  fs::permissions(dir.Host("data/readonly.txt"), fs::perms::owner_write, fs::perm_options::add);
  fs::remove_all(dir.Host("data"));
  TRestoreRequest restore;
  restore.ArchivePath = dir.Engine("backup.swk");
  const TJobResult restored = RunRestore(restore, TSettings{});
  ASSERT_TRUE(restored.Completed);
  EXPECT_TRUE(restored.Skipped.empty());
  for (const auto& [rel, content] : before) {
    SCOPED_TRACE(rel);
    const std::string path = dir.Host("data/" + rel);
    EXPECT_EQ(ReadFileBytes(path), content.first);
    EXPECT_LE(std::llabs(MTime(path) - content.second), 2);
  }
  EXPECT_TRUE(fs::is_directory(dir.Host("data/empty")));
  EXPECT_TRUE(testing_support::IsReadOnly(dir.Host("data/readonly.txt")));
}

INSTANTIATE_TEST_SUITE_P(BothModes, BackupRestore, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Small" : "Fast"; });

TEST(BackupJob, EdgeCasesOfTheFolderList) {
  TempDir dir;
  fs::create_directories(dir.Host("data/sub"));
  testing_support::WriteFileText(dir.Host("data/sub/x.txt"), "x");

  TBackupRequest empty;
  empty.ArchivePath = dir.Engine("empty.swk");
  ASSERT_TRUE(RunBackup(empty).Completed);
  EXPECT_EQ(fs::file_size(dir.Host("empty.swk")), 22u);

  TBackupRequest twice;  // a missing folder adds nothing; a folder listed twice gives one copy
  twice.Folders = {Folder(dir, "missing"), Folder(dir, "data"), Folder(dir, "data/sub")};
  twice.ArchivePath = dir.Engine("twice.swk");
  ASSERT_TRUE(RunBackup(twice).Completed);
  if (auto python = testing_support::Python()) {
    auto r = testing_support::Run(
        {*python, "-c",
         "import sys, zipfile\n"
         "n = [i.filename for i in zipfile.ZipFile(sys.argv[1]).infolist()]\n"
         "print(sum(1 for x in n if x.endswith('x.txt')), len(n) == len(set(n)))\n",
         dir.Host("twice.swk")});
    EXPECT_EQ(r.Output, "1 True\n");
  }
}

TEST(RestoreJob, AMissingArchiveIsReportedAndNothingIsCreated) {
  TempDir dir;
  TRestoreRequest request;
  request.ArchivePath = dir.Engine("nothing.swk");
  const TJobResult r = RunRestore(request, TSettings{});
  EXPECT_FALSE(r.Completed);
  EXPECT_EQ(platform::Utf16ToUtf8(r.FatalMessage),
            "The backup file \"" + dir.Host("nothing.swk") + "\" was not found.");
  EXPECT_FALSE(fs::exists(dir.Host("nothing.swk")));
}

TEST(RestoreJob, EncryptedArchivesUseTheConfiguredPasswordOnceAndSkipOthers) {
  REQUIRE_TOOL(sevenZip, "7z");
  TempDir dir;
  fs::create_directories(dir.Host("data"));
  testing_support::WriteFileText(dir.Host("data/good.txt"), "good");
  TSettings settings;
  auto r = testing_support::Run({sevenZip, "a", "-tzip", "-p" + settings.RestorePassword,
                                 "-mem=AES256", dir.Host("good.zip"), dir.Host("data/good.txt")});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  // A fresh random header until the configured password is plainly wrong for it.
  do {
    fs::remove(dir.Host("other.zip"));
    r = testing_support::Run(
        {sevenZip, "a", "-tzip", "-pother", dir.Host("other.zip"), dir.Host("data/good.txt")});
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
  } while (
      testing_support::AnyClassicHeaderAccepts(dir.Host("other.zip"), settings.RestorePassword));
  fs::remove(dir.Host("data/good.txt"));
  // 7z stores names relative to the working folder; extract into the current folder.
  const auto cwd = fs::current_path();
  fs::current_path(dir.Host("data"));
  TRestoreRequest good;
  good.ArchivePath = dir.Engine("good.zip");
  const TJobResult ok = RunRestore(good, settings);
  TRestoreRequest other;
  other.ArchivePath = dir.Engine("other.zip");
  const TJobResult skipped = RunRestore(other, settings);
  // No password at all is reported as such, not as a wrong one.
  TSettings none = settings;
  none.RestorePassword.clear();
  const TJobResult unasked = RunRestore(other, none);
  fs::current_path(cwd);
  EXPECT_TRUE(ok.Completed);
  EXPECT_TRUE(ok.Skipped.empty());
  EXPECT_TRUE(skipped.Completed);
  ASSERT_EQ(skipped.Skipped.size(), 1u);
  EXPECT_NE(platform::Utf16ToUtf8(skipped.Skipped[0]).find("the password was not accepted"),
            std::string::npos);
  ASSERT_EQ(unasked.Skipped.size(), 1u);
  EXPECT_NE(platform::Utf16ToUtf8(unasked.Skipped[0]).find("no password was given"),
            std::string::npos);
}

}  // namespace
}  // namespace jobs
