// restore, extract and list with their choices: another folder, patterns, --keep-newer,
// --dry-run and --tree, as a person or a script sees them.
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>

#include "platform/host_paths.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileText;

const std::string kCli = STASHWICK_CLI;

// testing_support::Run under a name the fixtures' own Run() does not hide.
testing_support::CommandResult Exec(const std::vector<std::string>& argv,
                                    const std::string& workDir = "") {
  return testing_support::Run(argv, workDir);
}

// Every file below root with its bytes and modification time; folders with nothing.
std::map<std::string, std::pair<std::string, int64_t>> Snapshot(const std::string& root) {
  std::map<std::string, std::pair<std::string, int64_t>> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    if (!e.is_regular_file()) {
      out[rel] = {};
      continue;
    }
    const auto bytes = ReadFileBytes(e.path().string());
    out[rel] = {std::string(bytes.begin(), bytes.end()),
                fs::last_write_time(e.path()).time_since_epoch().count()};
  }
  return out;
}

void SetMTime(const std::string& path, int64_t seconds) {
  testing_support::SetModifiedTime(path, seconds);
}

class RestoreCli : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.Host("data/docs/old"));
    WriteFileText(dir_.Host("data/a.txt"), "alpha");
    WriteFileText(dir_.Host("data/docs/b.txt"), "bravo!");
    WriteFileText(dir_.Host("data/docs/old/c.txt"), "charlie");
    for (const char* f : {"a.txt", "docs/b.txt", "docs/old/c.txt"}) {
      SetMTime(dir_.Host(std::string("data/") + f), 1600000000);
    }
    archive_ = dir_.Host("backup.swk");
    const auto r = Exec({kCli, "backup", "-q", "-o", archive_, dir_.Host("data")});
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
  }
  // Where a file of data/ lands below folder.
  std::string Below(const std::string& folder, const std::string& rel) const {
    return testing_support::RestoredBelow(dir_.Host(folder), dir_.Host("data/" + rel));
  }
  std::string Text(const std::string& path) const {
    const auto bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
  }

  TempDir dir_;
  std::string archive_;
};

TEST_F(RestoreCli, ExtractAndRestoreToAFolderWriteBelowItOnly) {
  WriteFileText(dir_.Host("data/a.txt"), "changed since the backup");
  const auto originals = Snapshot(dir_.Host("data"));
  struct Case {
    std::vector<std::string> args;
    std::string summary;
  } cases[] = {
      // extract takes the backup's checksum list and guide too; a restore leaves them out.
      {{"extract", archive_, "--to", dir_.Host("x")}, "Extracted 5 files"},
      {{"restore", archive_, "--to", dir_.Host("r")}, "Restored 3 files"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> argv = {kCli};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto r = Exec(argv);
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_EQ(r.Output.rfind(c.summary, 0), 0u) << r.Output;
    const std::string to = c.args[3].substr(dir_.Host().size() + 1);
    EXPECT_EQ(Text(Below(to, "a.txt")), "alpha");
    EXPECT_EQ(Text(Below(to, "docs/old/c.txt")), "charlie");
    EXPECT_EQ(Snapshot(dir_.Host("data")), originals);
  }
  // extract's folder defaults to the current one.
  fs::create_directories(dir_.Host("here"));
  const auto r = Exec({kCli, "extract", "-q", archive_, "*.txt"}, dir_.Host("here"));
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(Text(Below("here", "docs/b.txt")), "bravo!");
  EXPECT_EQ(Snapshot(dir_.Host("data")), originals);
}

TEST_F(RestoreCli, PatternsChooseASubtreeForRestoreListAndExtract) {
  const std::string docs = dir_.Host("data/docs/");
  auto r = Exec({kCli, "restore", "-q", archive_, "--to", dir_.Host("r"), docs});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_FALSE(fs::exists(Below("r", "a.txt")));
  EXPECT_EQ(Text(Below("r", "docs/b.txt")), "bravo!");
  EXPECT_EQ(Text(Below("r", "docs/old/c.txt")), "charlie");

  r = Exec({kCli, "extract", "-q", archive_, "--to", dir_.Host("x"), "*/old/*",
            dir_.Host("data/a.txt")});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_TRUE(fs::exists(Below("x", "a.txt")));
  EXPECT_FALSE(fs::exists(Below("x", "docs/b.txt")));
  EXPECT_TRUE(fs::exists(Below("x", "docs/old/c.txt")));

  r = Exec({kCli, "list", archive_, docs + "*"});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(r.Output.find("a.txt"), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find(dir_.Host("data/docs/old/c.txt")), std::string::npos) << r.Output;
}

TEST_F(RestoreCli, ListTreeShowsEachFolderWithItsTotals) {
  const auto r = Exec({kCli, "list", "--tree", archive_});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  const std::string expected =
      "   Files         Size  Folder\n"
      "       3           18  " +
      platform::HostJoin(dir_.Host("data"), "") +
      "\n"
      "       2           13    " +
      platform::HostJoin(dir_.Host("data/docs"), "") +
      "\n"
      "       1            7      " +
      platform::HostJoin(dir_.Host("data/docs/old"), "") +
      "\n"
      "       3           18  3 folders\n";
  EXPECT_EQ(r.Output, expected);
}

TEST_F(RestoreCli, KeepNewerKeepsANewerFileAndListsIt) {
  ASSERT_EQ(Exec({kCli, "restore", "-q", archive_, "--to", dir_.Host("r")}).ExitCode, 0);
  WriteFileText(Below("r", "docs/b.txt"), "edited after the backup");
  SetMTime(Below("r", "docs/b.txt"), 1700000000);
  const auto r = Exec({kCli, "restore", archive_, "--to", dir_.Host("r"), "--keep-newer"});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(Text(Below("r", "docs/b.txt")), "edited after the backup");
  EXPECT_TRUE(std::regex_search(
      r.Output, std::regex("^Restored 2 files \\(12 B\\) from .* Kept 1 file newer on disk than in "
                           "the archive:\nkept      " +
                           testing_support::RegexQuoted(Below("r", "docs/b.txt")) +
                           " \\(newer on disk\\)\n$")))
      << r.Output;
}

TEST_F(RestoreCli, DryRunsWriteNothingAndSayWhatWouldHappen) {
  ASSERT_EQ(Exec({kCli, "restore", "-q", archive_, "--to", dir_.Host("r")}).ExitCode, 0);
  WriteFileText(Below("r", "docs/b.txt"), "newer");
  SetMTime(Below("r", "docs/b.txt"), 1700000000);
  fs::remove(Below("r", "a.txt"));
  const auto before = Snapshot(dir_.Host());
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;
  } cases[] = {
      {{"restore", archive_, "--to", dir_.Host("r"), "--keep-newer", "--dry-run"},
       {"would create  " + Below("r", "a.txt"),
        "would keep    " + Below("r", "docs/b.txt") + " (newer on disk)",
        "would replace " + Below("r", "docs/old/c.txt"),
        "Dry run: would create 1, replace 1 and keep 1 files below " +
            platform::HostJoin(dir_.Host("r"), "") + "; nothing was written."}},
      // A file newer on disk that would be replaced comes first, marked.
      {{"extract", "--dry-run", archive_, "--to", dir_.Host("r"), "*.txt"},
       {"would replace " + Below("r", "docs/b.txt") + " (newer on disk)",
        "would create  " + Below("r", "a.txt"), "would replace " + Below("r", "docs/old/c.txt"),
        "would create  " + dir_.Host("r/RESTORE.txt"),
        "Dry run: would create 2, replace 2 and keep 0 files below " +
            platform::HostJoin(dir_.Host("r"), "") + "; nothing was written."}},
      {{"restore", "--dry-run", archive_},
       {"would replace " + dir_.Host("data/a.txt"), "would replace " + dir_.Host("data/docs/b.txt"),
        "would replace " + dir_.Host("data/docs/old/c.txt"),
        "Dry run: would create 0, replace 3 and keep 0 files to the folders they came from; "
        "nothing was written."}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {kCli};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const auto r = Exec(argv);
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    std::string expected;
    for (const auto& l : c.lines) expected += l + "\n";
    EXPECT_EQ(r.Output, expected);
    EXPECT_EQ(Snapshot(dir_.Host()), before);
  }
}

TEST(RestoreCliDrives, ItemsOfTwoDrivesExtractSideBySide) {
  auto python = testing_support::Python();
  if (!python) GTEST_SKIP() << "python3 is not installed";
  TempDir dir;
  const auto made = Exec({*python, "-c",
                          "import sys, zipfile\n"
                          "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                          "    z.writestr('C:/Users/ann/a.txt', b'from C')\n"
                          "    z.writestr('D:/Users/ann/a.txt', b'from D')\n",
                          dir.Host("drives.zip")});
  ASSERT_EQ(made.ExitCode, 0) << made.Output;
  for (const char* command : {"extract", "restore"}) {
    SCOPED_TRACE(command);
    const std::string out = dir.Host(std::string("out-") + command);
    const auto r = Exec({kCli, command, "-q", dir.Host("drives.zip"), "--to", out});
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    const auto c = ReadFileBytes(out + "/C/Users/ann/a.txt");
    const auto d = ReadFileBytes(out + "/D/Users/ann/a.txt");
    EXPECT_EQ(std::string(c.begin(), c.end()), "from C");
    EXPECT_EQ(std::string(d.begin(), d.end()), "from D");
  }
}

}  // namespace

namespace {

// A backup whose copy of data/letter.txt is damaged: without a terminal, restore and extract
// skip it unless --keep-damaged says keep; either way the file on disk stays and the exit
// status is 1.
TEST(DamagedCli, KeepDamagedKeepsTheReadableDataBesideTheFileAndTheStatusIsOne) {
  TempDir dir;
  const std::string text = "a letter whose copy in the backup gets damaged";
  fs::create_directories(dir.Host("data"));
  WriteFileText(dir.Host("data/letter.txt"), text);
  const std::string archive = dir.Host("b.swk");
  ASSERT_EQ(Exec({kCli, "backup", "-q", "-o", archive, dir.Host("data")}).ExitCode, 0);
  auto bytes = ReadFileBytes(archive);
  const auto it = std::search(bytes.begin(), bytes.end(), text.begin(), text.end());
  ASSERT_NE(it, bytes.end());
  it[2] ^= 0xFF;
  const std::vector<uint8_t> damaged(it, it + static_cast<std::ptrdiff_t>(text.size()));
  testing_support::WriteFileBytes(archive, bytes);
  WriteFileText(dir.Host("data/letter.txt"), "edited");
  const std::string letter = dir.Host("data/letter.txt");
  const std::string damagedLine = "skipped: The copy of \"" + letter +
                                  "\" in the backup is damaged (its size or checksum does not "
                                  "match); it was not restored.";

  auto r = Exec({kCli, "restore", "-q", archive});
  EXPECT_EQ(r.ExitCode, 1) << r.Output;
  EXPECT_NE(r.Output.find(damagedLine + "\n"), std::string::npos) << r.Output;
  EXPECT_FALSE(fs::exists(letter + ".corrupted"));

  r = Exec({kCli, "restore", "-q", "--keep-damaged", archive});
  EXPECT_EQ(r.ExitCode, 1) << r.Output;
  EXPECT_NE(
      r.Output.find(damagedLine + " Kept the damaged data as \"" + letter + ".corrupted\".\n"),
      std::string::npos)
      << r.Output;
  EXPECT_EQ(ReadFileBytes(letter + ".corrupted"), damaged);
  EXPECT_EQ(ReadFileBytes(letter), (std::vector<uint8_t>{'e', 'd', 'i', 't', 'e', 'd'}));

  // extract keeps it below --to, beside where the item would go.
  r = Exec({kCli, "extract", "-q", "--keep-damaged", archive, "--to", dir.Host("out")});
  EXPECT_EQ(r.ExitCode, 1) << r.Output;
  EXPECT_EQ(ReadFileBytes(testing_support::RestoredBelow(dir.Host("out"), letter) + ".corrupted"), damaged);
  EXPECT_FALSE(fs::exists(testing_support::RestoredBelow(dir.Host("out"), letter)));
}

}  // namespace
