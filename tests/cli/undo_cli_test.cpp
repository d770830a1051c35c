// stashwick-cli undo-restore, and what restore says of the files it replaces: a warning
// naming each file that was newer on disk, where the replaced files went, and an undo that
// gives every one of them back as it was; a file changed since is named (status 1) unless
// --force keeps it aside; and a restore killed at any step leaves every old file in place or
// in the holding folder, so that the undo still gives each back.
#include <sys/stat.h>
#include <sys/time.h>

#include <gtest/gtest.h>
#include <filesystem>
#include <map>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileText;

const std::string kCli = STASHWICK_CLI;

// testing_support::Run under a name the fixtures' own Run() does not hide.
testing_support::CommandResult Exec(const std::vector<std::string>& argv) {
  return testing_support::Run(argv);
}

void SetMTime(const std::string& path, int64_t seconds) {
  const timeval times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  utimes(path.c_str(), times);
}

struct TFile {
  std::string Content;
  mode_t Mode = 0;
  int64_t Mtime = 0;
  bool operator==(const TFile&) const = default;
};

// Every file and link below root (the holding folders left out): bytes or target, mode and
// modification time to the nanosecond.
std::map<std::string, TFile> Files(const std::string& root) {
  std::map<std::string, TFile> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->path().filename() == ".stashwick-replaced") {
      it.disable_recursion_pending();
      continue;
    }
    struct stat st {};
    lstat(it->path().c_str(), &st);
    if (S_ISDIR(st.st_mode)) continue;
    TFile f;
    f.Mode = st.st_mode;
    f.Mtime = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    if (S_ISLNK(st.st_mode)) {
      f.Content = "-> " + fs::read_symlink(it->path()).string();
    } else {
      const auto bytes = ReadFileBytes(it->path().string());
      f.Content.assign(bytes.begin(), bytes.end());
    }
    out[fs::relative(it->path(), root).string()] = f;
  }
  return out;
}

class UndoCli : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.Host("data/docs"));
    for (int i = 0; i < 12; ++i)
      WriteFileText(dir_.Host("data/docs/f" + std::to_string(i)), "backed up " + std::to_string(i));
    WriteFileText(dir_.Host("data/a.txt"), "alpha as backed up");
    fs::create_symlink("a.txt", dir_.Host("data/link"));
    archive_ = dir_.Host("backup.swk");
    const auto r = Cli({"backup", "-q", "-o", archive_, dir_.Host("data")});
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
  }
  // The tree as the user changed it after the backup: edits (one newer than the backup),
  // another mode, a link turned into a file, a file deleted.
  void Change() {
    fs::remove_all(dir_.Host("data"));
    fs::create_directories(dir_.Host("data/docs"));
    for (int i = 0; i < 11; ++i) {
      const std::string f = dir_.Host("data/docs/f" + std::to_string(i));
      WriteFileText(f, "edited " + std::to_string(i));
      SetMTime(f, 1500000000 + i);
    }
    WriteFileText(dir_.Host("data/a.txt"), "alpha, edited after the backup");
    fs::permissions(dir_.Host("data/a.txt"), fs::perms(0640));
    SetMTime(dir_.Host("data/a.txt"), 2000000000);
    WriteFileText(dir_.Host("data/link"), "a file where the link was");
  }
  testing_support::CommandResult Cli(std::vector<std::string> args,
                                     std::vector<std::string> env = {}) {
    std::vector<std::string> argv = {"env", "XDG_STATE_HOME=" + dir_.Host("state")};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.push_back(kCli);
    argv.insert(argv.end(), args.begin(), args.end());
    return Exec(argv);
  }
  static bool Has(const std::string& output, const std::string& text) {
    return output.find(text) != std::string::npos;
  }

  TempDir dir_;
  std::string archive_;
};

TEST_F(UndoCli, RestoreWarnsOfNewerFilesAndSaysWhereTheReplacedOnesWentAndUndoGivesThemBack) {
  Change();
  const auto before = Files(dir_.Host("data"));
  const auto r = Cli({"restore", archive_});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_TRUE(Has(r.Output,
                  "warning: 1 file was newer on disk than in the backup and was replaced by the "
                  "older copy:\nreplaced  " +
                      dir_.Host("data/a.txt") + " (newer on disk)\n"))
      << r.Output;
  EXPECT_TRUE(Has(r.Output, "The 13 files it replaced were moved to " + dir_.Host("data") +
                                "/.stashwick-replaced/"))
      << r.Output;
  EXPECT_EQ(Files(dir_.Host("data")).at("a.txt").Content, "alpha as backed up");

  const auto dry = Cli({"undo-restore", "--dry-run"});
  EXPECT_EQ(dry.ExitCode, 0) << dry.Output;
  EXPECT_TRUE(Has(dry.Output, "would put back " + dir_.Host("data/a.txt") + "\n")) << dry.Output;
  EXPECT_TRUE(Has(dry.Output, "would remove   " + dir_.Host("data/docs/f11") + "\n")) << dry.Output;
  EXPECT_TRUE(Has(dry.Output,
                  "would put back 13 files and remove 1 file it had created; "
                  "nothing was changed."))
      << dry.Output;
  EXPECT_NE(Files(dir_.Host("data")), before);

  const auto undo = Cli({"undo-restore"});
  ASSERT_EQ(undo.ExitCode, 0) << undo.Output;
  EXPECT_TRUE(Has(undo.Output, ": put back 13 files and removed 1 file it had created."))
      << undo.Output;
  EXPECT_EQ(Files(dir_.Host("data")), before);

  // Done once: named by its folder it says so; without a folder nothing is left to undo.
  const auto again = Cli({"undo-restore", dir_.Host("data/.stashwick-replaced")});
  EXPECT_EQ(again.ExitCode, 0) << again.Output;
  EXPECT_TRUE(Has(again.Output, "was undone already")) << again.Output;
  const auto none = Cli({"undo-restore"});
  EXPECT_EQ(none.ExitCode, 2) << none.Output;
  EXPECT_TRUE(Has(none.Output, "No restore to undo was found")) << none.Output;
  EXPECT_EQ(Cli({"undo-restore", "--bogus"}).ExitCode, 64);
}

TEST_F(UndoCli, AFileChangedSinceTheRestoreIsNamedAndOnlyForceUndoesItKeepingTheChange) {
  Change();
  const std::string f0 = dir_.Host("data/docs/f0");
  ASSERT_EQ(Cli({"restore", "-q", archive_}).ExitCode, 0);
  WriteFileText(f0, "changed after the restore");
  const auto undo = Cli({"undo-restore", dir_.Host("data")});
  EXPECT_EQ(undo.ExitCode, 1) << undo.Output;
  EXPECT_TRUE(Has(undo.Output, "skipped: Not undone: \"" + f0 +
                                   "\" was changed after the restore; it was left as it is."))
      << undo.Output;
  EXPECT_EQ(Files(dir_.Host("data")).at("docs/f0").Content, "changed after the restore");
  const auto forced = Cli({"undo-restore", "--force", dir_.Host("data")});
  EXPECT_EQ(forced.ExitCode, 0) << forced.Output;
  EXPECT_EQ(Files(dir_.Host("data")).at("docs/f0").Content, "edited 0");
  EXPECT_TRUE(Has(forced.Output, "(changed after the restore) as")) << forced.Output;
}

// Killed at every move and a spread of flushes and writes of the restore: each file the user
// had is in place or held where the manifest says, and the undo gives every one back as it
// was (--force: what a killed run left in place may not be recorded as its own).
TEST_F(UndoCli, ARestoreKilledAtAnyStepLosesNoFileAndIsUndone) {
  const std::string countFile = dir_.Host("count");
  const auto killedAt = [&](const std::string& family, long nth) {
    fs::remove(countFile);
    const auto r = Cli({"restore", "-q", "--threads", "1", archive_},
                       {std::string("LD_PRELOAD=") + CALL_FAULT_SHIM, "ASAN_OPTIONS=verify_asan_link_order=0",
                        "SWK_FAIL_CALL=" + family,
                        "SWK_FAIL_PATH=" + dir_.Host("data"), "SWK_FAIL_KILL=1",
                        "SWK_FAIL_NTH=" + std::to_string(nth), "SWK_FAIL_COUNT_FILE=" + countFile});
    const auto text = ReadFileBytes(countFile);
    return std::make_pair(r, text.empty() ? 0L : std::stol(std::string(text.begin(), text.end())));
  };
  for (const std::string family : {"rename", "fsync", "write", "mkdir"}) {
    Change();
    const long calls = killedAt(family, 0).second;
    ASSERT_GT(calls, 0) << family;
    for (long nth = 1; nth <= calls; nth += family == "write" ? std::max(1L, calls / 12) : 1) {
      SCOPED_TRACE(family + " " + std::to_string(nth) + " of " + std::to_string(calls));
      Change();
      fs::remove_all(dir_.Host("state"));
      const auto before = Files(dir_.Host("data"));
      const auto killed = killedAt(family, nth).first;
      EXPECT_NE(killed.ExitCode, 0) << killed.Output;
      const auto undo = Cli({"undo-restore", "--force", dir_.Host("data")});
      // Killed before anything was set aside there is nothing to undo.
      if (undo.ExitCode == 2) {
        EXPECT_TRUE(Has(undo.Output, "No restore to undo")) << undo.Output;
      }
      auto after = Files(dir_.Host("data"));
      for (const auto& [name, file] : before) {
        const auto it = after.find(name);
        ASSERT_TRUE(it != after.end()) << name << " was lost\n" << undo.Output;
        EXPECT_EQ(it->second, file) << name << "\n" << undo.Output;
      }
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
