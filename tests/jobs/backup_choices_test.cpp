// A backup's choices: leave-out rules (patterns, cache tags, size, file system), the dry run
// that predicts the real run, and a password that encrypts every file with AES-256 and is
// checked once per archive before a restore.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "jobs/archive_tools.h"
#include "jobs/backup_job.h"
#include "jobs/backup_notes.h"
#include "jobs/backup_rules.h"
#include "jobs/password_check.h"
#include "jobs/restore_job.h"
#include "jobs/settings.h"
#include "platform/file_facts.h"
#include "platform/host_paths.h"
#include "tests/jobs/leave_out_support.h"
#include "tests/support/test_support.h"

namespace jobs {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::WriteFileText;

using testing_leave_out::Folder;
using testing_leave_out::kTag;

// data/ with a cache folder, a folder whose tag is not valid, an object file, a large file
// and a folder pattern to leave out.
void MakeTree(const TempDir& dir) {
  for (const char* f : {"data/src", "data/build/tmp", "data/cache/deep", "data/fake", "data/keep"})
    fs::create_directories(dir.Host(f));
  WriteFileText(dir.Host("data/src/main.c"), "int main;");
  WriteFileText(dir.Host("data/src/main.o"), "object");
  WriteFileText(dir.Host("data/build/tmp/x.txt"), "built");
  WriteFileText(dir.Host("data/cache/CACHEDIR.TAG"), kTag);
  WriteFileText(dir.Host("data/cache/deep/c.bin"), std::string(100, 'c'));
  WriteFileText(dir.Host("data/fake/CACHEDIR.TAG"), "Signature: not the right one");
  WriteFileText(dir.Host("data/keep/big.bin"), std::string(5000, 'b'));
  WriteFileText(dir.Host("data/keep/small.txt"), "small");
}

// Stored names of an archive's files, host form, sorted.
std::set<std::string> Stored(const std::u16string& archive) {
  std::set<std::string> names;
  for (const TListedItem& item : ListArchive(archive).Items) {
    if (item.Name.back() == u'/' || IsBackupNote(item.Name)) continue;
    names.insert(*platform::EngineToHostPath(item.Name));
  }
  return names;
}

std::set<std::string> HostSet(const std::vector<std::u16string>& paths) {
  std::set<std::string> names;
  for (const std::u16string& path : paths) names.insert(*platform::EngineToHostPath(path));
  return names;
}

TEST(LeaveOutRules, SizesParseInBinaryUnits) {
  const std::vector<std::pair<std::string, int64_t>> good = {
      {"0", 0},          {"750", 750},       {"10K", 10240},        {"10k", 10240},
      {"1.5M", 1572864}, {"2G", 2147483648}, {"1T", 1099511627776}, {"3KiB", 3072},
      {"4MB", 4194304},  {"12B", 12}};
  for (const auto& [text, bytes] : good) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseSize(text), bytes);
  }
  for (const char* bad : {"", "K", "-1", "1.2.3", "10X", "10 K", "1e3", "iB", "99999999999T"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ParseSize(bad), std::nullopt);
  }
}

TEST(LeaveOutRules, EachRuleLeavesOutWhatItNamesAndFoldersTakeTheirContentsAlong) {
  TempDir dir;
  MakeTree(dir);
  TLeaveOutRules rules;
  rules.Patterns = {u"*.o", platform::HostToEnginePath(dir.Host("data/build/")) + u"*"};
  for (char16_t& c : rules.Patterns[1]) c = c == u'\\' ? u'/' : c;
  rules.Caches = true;
  rules.LargerThan = 4096;
  TLeaveOut leaveOut(rules);
  leaveOut.BeginFolder(Folder(dir, "data"));
  const auto file = [&](const std::string& rel) {
    return leaveOut.Decide(platform::HostToEnginePath(dir.Host(rel)), false).LeftOut;
  };
  const auto folder = [&](const std::string& rel) {
    return leaveOut.Decide(Folder(dir, rel), true).LeftOut;
  };
  EXPECT_FALSE(file("data/src/main.c"));
  EXPECT_TRUE(file("data/src/main.o"));
  EXPECT_TRUE(folder("data/build"));  // the pattern names it, not only what it holds
  EXPECT_TRUE(file("data/build/tmp/x.txt"));
  EXPECT_TRUE(folder("data/cache"));
  EXPECT_TRUE(folder("data/cache/deep"));
  EXPECT_TRUE(file("data/cache/deep/c.bin"));
  EXPECT_FALSE(folder("data/fake"));  // a tag without the signature marks nothing
  EXPECT_FALSE(folder("data/keep"));
  EXPECT_TRUE(file("data/keep/big.bin"));
  EXPECT_FALSE(file("data/keep/small.txt"));
  const auto decision =
      leaveOut.Decide(platform::HostToEnginePath(dir.Host("data/keep/big.bin")), false);
  EXPECT_EQ(decision.Size, 5000);
}

TEST(LeaveOutRules, OneFileSystemLeavesOutFoldersOnAnotherDevice) {
  TempDir dir;
  fs::create_directories(dir.Host("data/here"));
  fs::create_directories(dir.Host("data/mounted/inner"));
  const std::u16string mounted = Folder(dir, "data/mounted");
  // Devices injected: data/mounted and below lie on device 2, the rest on device 1.
  const auto facts = [&](const std::u16string& path) -> std::optional<platform::TFileFacts> {
    platform::TFileFacts f;
    f.Folder = path.back() == u'\\';
    f.Device = path.starts_with(mounted) ? 2 : 1;
    return f;
  };
  TLeaveOutRules rules;
  rules.OneFileSystem = true;
  TLeaveOut leaveOut(rules, facts);
  leaveOut.BeginFolder(Folder(dir, "data"));
  EXPECT_FALSE(leaveOut.Decide(Folder(dir, "data/here"), true).LeftOut);
  EXPECT_TRUE(leaveOut.Decide(mounted, true).LeftOut);
  EXPECT_TRUE(leaveOut.Decide(Folder(dir, "data/mounted/inner"), true).LeftOut);
  EXPECT_TRUE(leaveOut.BelowLeftOut(Folder(dir, "data/mounted/inner")));
  // Chosen itself, the mounted folder is the file system the rule keeps to.
  leaveOut.BeginFolder(mounted);
  EXPECT_FALSE(leaveOut.Decide(Folder(dir, "data/mounted/inner2"), true).LeftOut);
}

TEST(BackupChoices, DryRunPredictsExactlyWhatTheRealRunStoresAndWritesNothing) {
  TempDir dir;
  MakeTree(dir);
  TBackupRequest request;
  request.Folders = {Folder(dir, "data"), Folder(dir, "data/keep")};  // keep/ reached twice
  request.ArchivePath = platform::HostToEnginePath(dir.Host("out.swk"));
  request.LeaveOut.Patterns = {u"*.o"};
  request.LeaveOut.Caches = true;
  request.LeaveOut.LargerThan = 4096;
  request.DryRun = true;
  const TJobResult dry = RunBackup(request);
  ASSERT_TRUE(dry.Completed) << std::string(dry.FatalMessage.begin(), dry.FatalMessage.end());
  EXPECT_TRUE(dry.Skipped.empty());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Host()), fs::directory_iterator()), 1)
      << "the dry run wrote something";

  request.DryRun = false;
  const TJobResult real = RunBackup(request);
  ASSERT_TRUE(real.Completed);
  const std::set<std::string> stored = Stored(request.ArchivePath);
  EXPECT_EQ(HostSet(dry.WouldBackUp), stored);
  const std::set<std::string> expected = {
      dir.Host("data/src/main.c"), dir.Host("data/build/tmp/x.txt"),
      dir.Host("data/fake/CACHEDIR.TAG"), dir.Host("data/keep/small.txt")};
  EXPECT_EQ(stored, expected);
  EXPECT_EQ(
      HostSet(dry.WouldLeaveOut),
      (std::set<std::string>{dir.Host("data/src/main.o"), dir.Host("data/cache/CACHEDIR.TAG"),
                             dir.Host("data/cache/deep/c.bin"), dir.Host("data/keep/big.bin")}));
  // Counted, not reported: the real run counts what the dry run listed.
  EXPECT_TRUE(real.Skipped.empty());
  EXPECT_EQ(real.LeftOutFiles, 4);
  EXPECT_EQ(dry.LeftOutFiles, 4);
  EXPECT_EQ(real.LeftOutBytes, static_cast<int64_t>(6 + kTag.size() + 100 + 5000));
  EXPECT_EQ(dry.LeftOutBytes, real.LeftOutBytes);
  EXPECT_EQ(dry.FilesDone, real.FilesDone);
  EXPECT_EQ(dry.BytesDone, real.BytesDone);
}

class EncryptedBackup : public ::testing::TestWithParam<bool> {};

TEST_P(EncryptedBackup, EveryFileIsAes256AndComesBackOnlyWithThePassword) {
  TempDir dir;
  fs::create_directories(dir.Host("data/sub"));
  const auto big = testing_support::MakeData(200000, 9, true);
  testing_support::WriteFileBytes(dir.Host("data/sub/big.bin"), big);
  WriteFileText(dir.Host("data/a.txt"), "secret text");
  WriteFileText(dir.Host("data/empty"), "");
  TBackupRequest request;
  request.SmallMode = GetParam();
  request.Folders = {Folder(dir, "data")};
  request.ArchivePath = platform::HostToEnginePath(dir.Host("out.swk"));
  request.Password = "correct horse";
  ASSERT_TRUE(RunBackup(request).Completed);

  for (const TListedItem& item : ListArchive(request.ArchivePath).Items) {
    SCOPED_TRACE(std::string(item.Name.begin(), item.Name.end()));
    // The guide to restoring stays readable without the password.
    EXPECT_EQ(item.Encrypted, item.Name.back() != u'/' && item.Name != kRestoreGuideName);
    if (item.Encrypted) {
      EXPECT_EQ(item.Method, request.SmallMode && item.Size > 0 ? 8 : 0);
    }
  }
  const auto bytes = testing_support::ReadFileBytes(dir.Host("out.swk"));
  const std::string raw(bytes.begin(), bytes.end());
  EXPECT_EQ(raw.find("secret text"), std::string::npos);
  EXPECT_EQ(raw.find("correct horse"), std::string::npos);
  // AES extra field 0x9901 with strength 3 (256 bits) after "AE".
  EXPECT_NE(raw.find(std::string("\x01\x99\x07\x00", 4)), std::string::npos);
  EXPECT_NE(raw.find(std::string("AE\x03", 3)), std::string::npos);

  EXPECT_EQ(CheckArchivePassword(request.ArchivePath, "correct horse"), TPasswordFit::Accepted);
  EXPECT_EQ(CheckArchivePassword(request.ArchivePath, "wrong horse"), TPasswordFit::Wrong);
  EXPECT_EQ(CheckArchivePassword(request.ArchivePath, ""), TPasswordFit::Wrong);

  TRestoreRequest restore;
  restore.ArchivePath = request.ArchivePath;
  restore.DestinationRoot = Folder(dir, "back");
  restore.Password = "correct horse";
  TSettings settings;
  const TJobResult result = RunRestore(restore, settings);
  ASSERT_TRUE(result.Completed);
  EXPECT_TRUE(result.Skipped.empty());
  const auto restored = [&](const char* name) {
    return testing_support::ReadFileBytes(
        testing_support::RestoredBelow(dir.Host("back"), dir.Host(name)));
  };
  EXPECT_EQ(restored("data/sub/big.bin"), big);
  EXPECT_EQ(restored("data/a.txt").size(), 11u);

  // A wrong password restores nothing and names every file.
  restore.Password = "wrong horse";
  restore.DestinationRoot = Folder(dir, "wrong");
  const TJobResult wrong = RunRestore(restore, settings);
  ASSERT_EQ(wrong.Skipped.size(), 3u);
  for (const auto& s : wrong.Skipped) {
    EXPECT_TRUE(s.ends_with(u": skipped, the password was not accepted"));
  }
  EXPECT_FALSE(
      fs::exists(testing_support::RestoredBelow(dir.Host("wrong"), dir.Host("data/a.txt"))));
}

INSTANTIATE_TEST_SUITE_P(BothModes, EncryptedBackup, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Small" : "Fast"; });

TEST(BackupChoices, AnUnencryptedArchiveNeedsNoPassword) {
  TempDir dir;
  fs::create_directories(dir.Host("data"));
  WriteFileText(dir.Host("data/a.txt"), "a");
  TBackupRequest request;
  request.Folders = {Folder(dir, "data")};
  request.ArchivePath = platform::HostToEnginePath(dir.Host("out.swk"));
  ASSERT_TRUE(RunBackup(request).Completed);
  EXPECT_EQ(CheckArchivePassword(request.ArchivePath, ""), TPasswordFit::NotNeeded);
  EXPECT_EQ(CheckArchivePassword(request.ArchivePath, "x"), TPasswordFit::NotNeeded);
}

}  // namespace
}  // namespace jobs
