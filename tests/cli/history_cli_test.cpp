// A backup set over several runs of a changing tree (new, changed, deleted, renamed files, a
// mode-only change, a file changed without its size or second changing, a run that changes
// nothing): every run's state restores exactly, each later archive holds only what changed,
// every archive is a ZIP the peers test clean, and a deleted archive loses exactly the files
// whose data or description it held.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <filesystem>
#include <regex>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/tree_facts.h"
#include "tools.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::WriteFileText;

const std::string kCli = STASHWICK_CLI;
const std::string kPython = STASHWICK_PYTHON3;

testing_support::CommandResult Exec(const std::vector<std::string>& argv) {
  return testing_support::Run(argv);
}

std::string Facts(const std::string& root) {
  return testing_support::TreeFactsWithoutAtimes(root);
}

// Sets a file's modification time to the second and nanosecond given.
void SetTime(const std::string& path, time_t seconds, long nanos) {
  const timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class HistoryCli : public ::testing::Test {
 protected:
  std::string Tree(const std::string& rel = "") { return dir_.Host("home" + rel); }
  std::string Set() { return dir_.Host("set/home.swk"); }

  // One run; the archives of the set afterwards, in name order.
  std::vector<std::string> Backup() {
    const auto r = Exec({kCli, "backup", "--history", "-o", Set(), Tree()});
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    states_.push_back(Facts(Tree()));
    return Archives();
  }
  std::vector<std::string> Archives() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.Host("set")))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The files (not folders, not the notes) an archive holds.
  std::set<std::string> FilesIn(const std::string& archive) {
    const auto r = Exec({kPython, "-c",
                         "import sys, zipfile\n"
                         "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                         "  if not i.is_dir() and i.filename.startswith('C:'): print(i.filename[2:])\n",
                         dir_.Host("set/" + archive)});
    std::set<std::string> files;
    std::istringstream in(r.Output);
    for (std::string line; std::getline(in, line);) files.insert(line);
    return files;
  }
  // The state of run restored below a fresh folder, as facts of the tree there.
  std::string Restored(int run, const std::string& folder) {
    const auto r = Exec({kCli, "restore", "-q", Set(), "--at", std::to_string(run), "--to",
                         dir_.Host(folder)});
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    return Facts(dir_.Host(folder) + Tree());
  }

  // Runs 1-4 of the tree, as the test's cases describe them.
  void MakeHistory() {
    fs::create_directories(Tree("/docs"));
    fs::create_directories(dir_.Host("set"));
    WriteFileText(Tree("/a.txt"), "alpha");
    WriteFileText(Tree("/b.txt"), "bravo");
    WriteFileText(Tree("/docs/c.txt"), "charlie, a file that will move");
    fs::create_directories(Tree("/docs/deep"));
    WriteFileText(Tree("/docs/deep/gone.txt"), "deleted below a folder that keeps its run 1 entry");
    WriteFileText(Tree("/same.bin"), "0123456789");
    WriteFileText(Tree("/run.sh"), "#!/bin/sh\n");
    chmod(Tree("/run.sh").c_str(), 0755);
    fs::create_symlink("a.txt", Tree("/link"));
    SetTime(Tree("/same.bin"), 1700000000, 100);
    runs_.push_back(Backup());

    WriteFileText(Tree("/a.txt"), "alpha, changed and longer");  // changed
    fs::remove(Tree("/b.txt"));                                    // deleted
    fs::create_directories(Tree("/moved"));
    fs::rename(Tree("/docs/c.txt"), Tree("/moved/c2.txt"));  // renamed: not stored again
    WriteFileText(Tree("/new.txt"), "november");              // new
    chmod(Tree("/run.sh").c_str(), 0700);                     // mode only
    runs_.push_back(Backup());

    // Same size, same second: only the nanoseconds (and ctime) tell.
    WriteFileText(Tree("/same.bin"), "9876543210");
    SetTime(Tree("/same.bin"), 1700000000, 200);
    fs::remove(Tree("/docs/deep/gone.txt"));
    runs_.push_back(Backup());

    runs_.push_back(Backup());  // nothing changed
  }

  TempDir dir_;
  std::vector<std::string> states_;             // facts of the tree after each run
  std::vector<std::vector<std::string>> runs_;  // archives after each run
};

TEST_F(HistoryCli, EveryRunsStateRestoresExactlyAndEachRunStoresOnlyWhatChanged) {
  MakeHistory();
  ASSERT_EQ(runs_.back().size(), 4u);
  const std::vector<std::string>& names = runs_.back();
  EXPECT_EQ(names[3], "home.swk");
  for (int run = 2; run <= 4; ++run) {
    EXPECT_TRUE(std::regex_match(
        names[static_cast<size_t>(run - 2)],
        std::regex("home\\.000" + std::to_string(run) +
                   "\\.[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}-[0-9]{2}-[0-9]{2}\\.swk")))
        << names[static_cast<size_t>(run - 2)];
  }
  const std::string home = Tree().substr(1);  // as stored, after "C:/"
  EXPECT_EQ(FilesIn(names[0]), (std::set<std::string>{"/" + home + "/a.txt", "/" + home + "/new.txt"}));
  EXPECT_EQ(FilesIn(names[1]), (std::set<std::string>{"/" + home + "/same.bin"}));
  EXPECT_EQ(FilesIn(names[2]), std::set<std::string>{}) << "a run that changed nothing stored data";

  for (int run = 1; run <= 4; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    EXPECT_EQ(Restored(run, "r" + std::to_string(run)), states_[static_cast<size_t>(run - 1)]);
  }
  // Without --at: the latest state.
  const auto r = Exec({kCli, "restore", "-q", Set(), "--to", dir_.Host("latest")});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(Facts(dir_.Host("latest") + Tree()), states_.back());
  EXPECT_FALSE(fs::exists(dir_.Host("latest/.stashwick-replaced")))
      << "a restore into an empty folder replaced files it had written itself";

  // Every archive of the set is an ordinary ZIP.
  REQUIRE_TOOL(unzip, "unzip");
  REQUIRE_TOOL(sevenZip, "7z");
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string path = dir_.Host("set/" + name);
    EXPECT_EQ(Exec({unzip, "-tq", path}).ExitCode, 0);
    EXPECT_EQ(Exec({sevenZip, "t", path}).ExitCode, 0);
    EXPECT_EQ(Exec({kPython, "-c",
                    "import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)",
                    path})
                  .ExitCode,
              0);
  }
}

TEST_F(HistoryCli, ARunThatChangedNothingIsNotNeededByLaterRuns) {
  MakeHistory();
  fs::remove(dir_.Host("set/" + runs_.back()[2]));  // run 4's archive
  WriteFileText(Tree("/new.txt"), "november, once more");
  Backup();  // run 4 again: the set's last run is 3
  EXPECT_EQ(Archives().size(), 4u);
  EXPECT_EQ(Restored(4, "r4"), states_.back());
  EXPECT_EQ(Restored(3, "r3"), states_[2]);
}

TEST_F(HistoryCli, ADeletedArchiveLosesExactlyItsFilesAndNamesThem) {
  MakeHistory();
  fs::remove(dir_.Host("set/" + runs_.back()[0]));  // run 2's archive and catalogue
  const auto r = Exec({kCli, "restore", Set(), "--at", "3", "--to", dir_.Host("r")});
  EXPECT_EQ(r.ExitCode, 1) << r.Output;
  const std::string below = dir_.Host("r") + Tree();
  // Held or described by run 2: the changed a.txt, the new and the renamed file, the
  // mode-only change and the folders whose times changed.
  for (const char* lost : {"/a.txt", "/new.txt", "/moved/c2.txt", "/run.sh"}) {
    EXPECT_NE(r.Output.find(Tree(lost)), std::string::npos) << lost << "\n" << r.Output;
    EXPECT_FALSE(fs::exists(below + lost)) << lost;
  }
  // The rest of run 3's state is back as it was.
  EXPECT_EQ(testing_support::ReadFileBytes(below + "/same.bin"),
            testing_support::ReadFileBytes(Tree("/same.bin")));
  EXPECT_EQ(fs::read_symlink(below + "/link"), "a.txt");
  // Nothing else is named.
  const auto lines = std::count(r.Output.begin(), r.Output.end(), '\n');
  EXPECT_LE(lines, 9) << r.Output;
  // test of the set's first archive checks the whole set, and finds the gap.
  EXPECT_EQ(Exec({kCli, "test", Set()}).ExitCode, 1);
}

TEST_F(HistoryCli, ListAtAndVersionsShowTheSetsHistory) {
  MakeHistory();
  auto r = Exec({kCli, "list", Set(), "--at", "1"});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(r.Output.find(Tree("/b.txt")), std::string::npos) << r.Output;
  EXPECT_EQ(r.Output.find(Tree("/new.txt")), std::string::npos) << r.Output;
  r = Exec({kCli, "versions", Set(), Tree("/a.txt")});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  // Stored by run 1 (the state of run 1) and by run 2 (the state of runs 2, 3 and 4).
  EXPECT_TRUE(std::regex_search(r.Output, std::regex("\\n +1 .* 5 .* 1\\n"))) << r.Output;
  EXPECT_TRUE(std::regex_search(r.Output, std::regex("\\n +2 .* 25 .* 2 3 4\\n"))) << r.Output;
  r = Exec({kCli, "test", Set()});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(r.Output.find("4 archives"), std::string::npos) << r.Output;
  r = Exec({kCli, "restore", Set(), "--at", "9"});
  EXPECT_EQ(r.ExitCode, 2) << r.Output;
  EXPECT_NE(r.Output.find("The set has no run 9."), std::string::npos) << r.Output;
}

}  // namespace
