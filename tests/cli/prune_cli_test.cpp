// Pruning a backup set from the command line: which runs each rule removes, every kept state
// restoring exactly as the tree was at its run (before and after, and after the next run),
// the entries that move copied byte for byte, every archive clean for the peers, a run whose
// entry cannot move kept, usage errors, and a prune or a run killed or out of room at any
// moment leaving a set whose every state still restores.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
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

// Every data entry of every archive given: "name crc" -> the SHA-256 of its stored bytes
// (local header's data as it lies in the file, compressed and all) with method and size.
const char kStoredBytes[] = R"(
import hashlib, struct, sys, zipfile
for path in sys.argv[1:]:
    z = zipfile.ZipFile(path)
    with open(path, 'rb') as f:
        for i in z.infolist():
            if not i.filename.startswith('C:') or i.is_dir():
                continue
            f.seek(i.header_offset)
            h = f.read(30)
            n, e = struct.unpack('<HH', h[26:30])
            f.seek(i.header_offset + 30 + n + e)
            data = f.read(i.compress_size)
            print(i.filename, '%08x' % i.CRC, i.compress_type, i.compress_size,
                  hashlib.sha256(data).hexdigest())
)";

// A moment in 2026 as seconds since 1970 (UTC).
int64_t At(int month, int day, int hour) {
  using namespace std::chrono;
  return sys_seconds{sys_days{year{2026} / month / day} + hours{hour}}.time_since_epoch().count();
}

class PruneCli : public ::testing::Test {
 protected:
  std::string Tree(const std::string& rel = "") { return dir_.Host(base_ + "home" + rel); }
  std::string Set() { return dir_.Host(base_ + "set/home.swk"); }

  // The command line as the test's clock has it: the wall clock at when (0: as it is), days
  // counted in UTC.
  std::vector<std::string> Cli(const std::vector<std::string>& args, int64_t when = 0) {
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    std::vector<std::string> argv = {"env", "TZ=UTC", std::string("LD_PRELOAD=") + CLOCK_SHIM,
                                     "ASAN_OPTIONS=verify_asan_link_order=0",
                                     "SWK_CLOCK_SHIFT=" + std::to_string(when ? when - now : 0),
                                     kCli};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

  void Backup(int64_t when) {
    const auto r = Exec(Cli({"backup", "--history", "-o", Set(), Tree()}, when));
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    states_.push_back(Facts(Tree()));
  }
  std::vector<std::string> Archives() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.Host(base_ + "set")))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> ArchivePaths() {
    std::vector<std::string> paths;
    for (const std::string& name : Archives()) paths.push_back(dir_.Host(base_ + "set/" + name));
    return paths;
  }
  // The state of run restored below a fresh folder, as facts of the tree there; the exit
  // code in *code.
  std::string Restored(int run, int* code = nullptr) {
    const std::string folder = dir_.Host("r" + std::to_string(++restores_));
    const auto r = Exec({kCli, "restore", "-q", Set(), "--at", std::to_string(run), "--to", folder});
    if (code) *code = r.ExitCode;
    else EXPECT_EQ(r.ExitCode, 0) << r.Output;
    return r.ExitCode == 0 ? Facts(folder + Tree()) : r.Output;
  }
  std::set<std::string> StoredEntries() {
    std::vector<std::string> argv = {kPython, "-c", kStoredBytes};
    for (const std::string& p : ArchivePaths()) argv.push_back(p);
    const auto r = Exec(argv);
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    std::set<std::string> lines;
    std::istringstream in(r.Output);
    for (std::string line; std::getline(in, line);) lines.insert(line);
    return lines;
  }

  // Five runs of a changing tree: run 1 in January; runs 2 and 3 on Monday 2 March (ISO week
  // 10); run 4 on Monday 9 March, run 5 on Tuesday 10 March (week 11).
  void MakeHistory() {
    fs::create_directories(Tree("/docs"));
    fs::create_directories(dir_.Host(base_ + "set"));
    WriteFileText(Tree("/a.txt"), "alpha");
    WriteFileText(Tree("/b.txt"), "bravo");
    WriteFileText(Tree("/docs/c.txt"), "charlie, a file that will move");
    WriteFileText(Tree("/same.bin"), "0123456789");
    WriteFileText(Tree("/run.sh"), "#!/bin/sh\n");
    chmod(Tree("/run.sh").c_str(), 0755);
    fs::create_symlink("a.txt", Tree("/link"));
    Backup(At(1, 15, 12));

    WriteFileText(Tree("/a.txt"), std::string(3000, 'a') + " changed and longer");  // changed
    fs::remove(Tree("/b.txt"));                                                        // deleted
    fs::create_directories(Tree("/moved"));
    fs::rename(Tree("/docs/c.txt"), Tree("/moved/c2.txt"));  // renamed: data stays in run 1
    WriteFileText(Tree("/new.txt"), "november");
    chmod(Tree("/run.sh").c_str(), 0700);  // mode only
    Backup(At(3, 2, 12));

    WriteFileText(Tree("/same.bin"), "9876543210");
    Backup(At(3, 2, 13));

    Backup(At(3, 9, 12));  // nothing changed

    WriteFileText(Tree("/a.txt"), "alpha again, as in January?");
    Backup(At(3, 10, 12));
  }

  // Every archive of the set an ordinary ZIP for the peers.
  void ExpectPeersTestClean() {
    REQUIRE_TOOL(unzip, "unzip");
    REQUIRE_TOOL(sevenZip, "7z");
    for (const std::string& path : ArchivePaths()) {
      SCOPED_TRACE(path);
      EXPECT_EQ(Exec({unzip, "-tq", path}).ExitCode, 0);
      EXPECT_EQ(Exec({sevenZip, "t", path}).ExitCode, 0);
      EXPECT_EQ(Exec({kPython, "-c",
                      "import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)",
                      path})
                    .ExitCode,
                0);
    }
  }

  TempDir dir_;
  std::string base_;                 // the folder of the tree and the set below dir_
  std::vector<std::string> states_;  // facts of the tree after each run
  int restores_ = 0;
};

TEST_F(PruneCli, EachRuleRemovesItsRunsAndEveryKeptStateRestoresExactly) {
  const struct {
    const char* Name;
    std::vector<std::string> Rule;
    std::set<int> Keep;
  } cases[] = {
      {"the first run", {"--keep-last", "4"}, {2, 3, 4, 5}},
      {"a middle run", {"--keep-daily", "4"}, {1, 3, 4, 5}},
      {"the middle runs", {"--keep-monthly", "2"}, {1, 5}},
      {"first, middle and last but one", {"--keep-weekly", "2"}, {3, 5}},
      {"all but the latest", {"--keep-last", "1"}, {5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    base_ = "case" + std::to_string(&c - cases) + "/";
    states_.clear();
    ASSERT_NO_FATAL_FAILURE(MakeHistory());
    const std::set<std::string> storedBefore = StoredEntries();
    const std::vector<std::string> before = Archives();

    // A dry run says what would go and changes nothing.
    std::vector<std::string> args = {"prune", Set(), "--dry-run"};
    args.insert(args.end(), c.Rule.begin(), c.Rule.end());
    auto r = Exec(Cli(args));
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_NE(r.Output.find("Would remove " + std::to_string(5 - c.Keep.size()) + " of 5 runs"),
              std::string::npos)
        << r.Output;
    EXPECT_EQ(Archives(), before);
    EXPECT_EQ(StoredEntries(), storedBefore);

    args.erase(args.begin() + 2);
    r = Exec(Cli(args));
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_NE(r.Output.find("Removed " + std::to_string(5 - c.Keep.size()) + " of 5 runs"),
              std::string::npos)
        << r.Output;
    EXPECT_EQ(Archives().size(), c.Keep.size());
    EXPECT_TRUE(fs::exists(Set())) << "the set keeps its name";
    for (int run = 1; run <= 5; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      int code = 0;
      const std::string restored = Restored(run, &code);
      if (c.Keep.contains(run)) {
        EXPECT_EQ(code, 0) << restored;
        EXPECT_EQ(restored, states_[static_cast<size_t>(run - 1)]);
      } else {
        EXPECT_EQ(code, 2) << restored;
        EXPECT_NE(restored.find("The set has no run " + std::to_string(run)), std::string::npos)
            << restored;
      }
    }
    // Without --at: the latest state, even from a set pruned to its first archive alone.
    const std::string latestFolder = dir_.Host(base_ + "latest");
    const auto latest = Exec({kCli, "restore", "-q", Set(), "--to", latestFolder});
    EXPECT_EQ(latest.ExitCode, 0) << latest.Output;
    EXPECT_EQ(Facts(latestFolder + Tree()), states_.back());

    // Not one entry was packed again: every entry the set holds now lies in it byte for byte
    // as one of the entries it held before.
    for (const std::string& entry : StoredEntries())
      EXPECT_TRUE(storedBefore.contains(entry)) << entry;
    const auto test = Exec({kCli, "test", Set()});
    EXPECT_EQ(test.ExitCode, 0) << test.Output;
    ExpectPeersTestClean();

    // The next run follows the last one and needs nothing of what went.
    WriteFileText(Tree("/after.txt"), "after the prune");
    Backup(At(3, 11, 12));
    EXPECT_EQ(Restored(6), states_.back());
    const auto listed = Exec({kCli, "list", Set(), "--at", "6"});
    EXPECT_EQ(listed.ExitCode, 0) << listed.Output;
    EXPECT_NE(listed.Output.find("of run 6"), std::string::npos) << listed.Output;
    const int earliest = *c.Keep.begin();
    EXPECT_EQ(Restored(earliest), states_[static_cast<size_t>(earliest - 1)]);
    if (HasFatalFailure()) return;
  }
}

TEST_F(PruneCli, VersionsAndVerifySeeThePrunedSet) {
  ASSERT_NO_FATAL_FAILURE(MakeHistory());
  auto r = Exec(Cli({"prune", Set(), "--keep-weekly", "2"}));
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  // The table says which rule kept what.
  EXPECT_NE(r.Output.find("weekly 2"), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find("no rule keeps it"), std::string::npos) << r.Output;
  r = Exec({kCli, "versions", Set(), Tree("/a.txt")});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(r.Output.find("\n   1 "), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find("\n   3 "), std::string::npos) << r.Output;
  r = Exec({kCli, "verify", Set(), "--at", "3"});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  r = Exec({kCli, "verify", Set()});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  // Pruning again with the same rule has nothing left to do.
  const std::set<std::string> stored = StoredEntries();
  r = Exec(Cli({"prune", Set(), "--keep-weekly", "2"}));
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(r.Output.find("Removed 0 of 2 runs"), std::string::npos) << r.Output;
  EXPECT_EQ(StoredEntries(), stored);
}

TEST_F(PruneCli, ARunWhoseEntryCannotMoveIsKeptAndSaysWhy) {
  ASSERT_NO_FATAL_FAILURE(MakeHistory());
  // Run 6 renames new.txt (its data stays in run 2's archive under the old name) and writes a
  // new new.txt of its own: run 2's entry cannot move into run 6's archive.
  fs::rename(Tree("/new.txt"), Tree("/n2.txt"));
  WriteFileText(Tree("/new.txt"), "a different november");
  Backup(At(3, 11, 12));
  const auto r = Exec(Cli({"prune", Set(), "--keep-last", "1"}));
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(r.Output.find("cannot move"), std::string::npos) << r.Output;
  EXPECT_EQ(Restored(6), states_[5]);
  EXPECT_EQ(Restored(2), states_[1]);
  EXPECT_EQ(Archives().size(), 2u);
  ExpectPeersTestClean();
}

TEST_F(PruneCli, UsageAndSetErrors) {
  ASSERT_NO_FATAL_FAILURE(MakeHistory());
  const std::vector<std::string> before = Archives();
  const struct {
    std::vector<std::string> Args;
    int Code;
    const char* Says;
  } cases[] = {
      {{"prune", Set()}, 64, "no keep rule given"},
      {{"prune", Set(), "--keep-last", "0"}, 64, "at least 1"},
      {{"prune", Set(), "--keep-daily"}, 64, "needs a number"},
      {{"prune", Set(), "--keep-hourly", "2"}, 64, "unknown option"},
      {{"prune", "--keep-last", "2"}, 64, "one backup set"},
      {{"prune", dir_.Host("set/none.swk"), "--keep-last", "2"}, 2, "no backup set"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {kCli};
    argv.insert(argv.end(), c.Args.begin(), c.Args.end());
    const auto r = Exec(argv);
    EXPECT_EQ(r.ExitCode, c.Code) << r.Output;
    EXPECT_NE(r.Output.find(c.Says), std::string::npos) << r.Output;
  }
  // A damaged archive: nothing can be known of what the runs need, so nothing is pruned.
  fs::resize_file(dir_.Host("set/" + before[1]), 100);  // run 3's: its catalogue cut off
  const auto r = Exec({kCli, "prune", Set(), "--keep-last", "1"});
  EXPECT_EQ(r.ExitCode, 2) << r.Output;
  EXPECT_NE(r.Output.find(before[1]), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find("left as it was"), std::string::npos) << r.Output;
  EXPECT_EQ(Archives(), before);
}

// The prune and the next run under the call-fault shim: killed (as by kill -9 or a power
// cut) just before a spread of their writes, renames, flushes and deletions, or out of room.
class PruneKill : public PruneCli {
 protected:
  struct TShimmed {
    int Code = -1;
    std::string Output;
    long Calls = 0;
  };
  TShimmed Shimmed(const std::string& family, long nth, const char* mode,
                   const std::vector<std::string>& args) {
    const std::string countFile = dir_.Host("count");
    fs::remove(countFile);
    std::vector<std::string> argv = {"env",
                                     std::string("LD_PRELOAD=") + CALL_FAULT_SHIM,
                                     "ASAN_OPTIONS=verify_asan_link_order=0",
                                     "SWK_FAIL_CALL=" + family,
                                     "SWK_FAIL_PATH=" + dir_.Host(base_ + "set"),
                                     "SWK_FAIL_NTH=" + std::to_string(nth),
                                     "SWK_FAIL_COUNT_FILE=" + countFile,
                                     std::string(mode),
                                     kCli};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r = Exec(argv);
    long calls = 0;
    std::ifstream(countFile) >> calls;
    return {r.ExitCode, r.Output, calls};
  }
  // Up to n call numbers spread over 1..calls.
  static std::set<long> Spread(long calls, long n) {
    std::set<long> picks;
    for (long k = 0; k < n && calls > 0; ++k) picks.insert(1 + k * (calls - 1) / (n - 1));
    return picks;
  }
  // Puts the set back as MakeHistory left it.
  void ResetSet() {
    fs::remove_all(dir_.Host(base_ + "set"));
    fs::copy(dir_.Host("pristine"), dir_.Host(base_ + "set"), fs::copy_options::recursive);
  }
  // Every run of the set still there restores as the tree was at it; the runs in must are
  // there. The runs found.
  std::set<int> ExpectStatesAsBefore(int runs, const std::set<int>& must) {
    std::set<int> found;
    for (int run = 1; run <= runs; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      int code = 0;
      const std::string restored = Restored(run, &code);
      if (code == 2 && restored.find("The set has no run") != std::string::npos) {
        EXPECT_FALSE(must.contains(run)) << restored;
        continue;
      }
      found.insert(run);
      EXPECT_EQ(code, 0) << restored;
      EXPECT_EQ(restored, states_[static_cast<size_t>(run - 1)]);
    }
    return found;
  }
  std::vector<std::string> Leftovers() {
    std::vector<std::string> found;
    for (const std::string& name : Archives())
      if (name[0] == '.') found.push_back(name);
    return found;
  }
};

TEST_F(PruneKill, APruneKilledAtAnyMomentLeavesEveryStateAndRunningItAgainFinishes) {
  ASSERT_NO_FATAL_FAILURE(MakeHistory());
  fs::copy(dir_.Host("set"), dir_.Host("pristine"), fs::copy_options::recursive);
  const std::vector<std::string> prune = {"prune", Set(), "--keep-weekly", "2"};
  for (const std::string family : {"write", "fsync", "rename", "unlink"}) {
    ResetSet();
    const TShimmed counted = Shimmed(family, 0, "SWK_FAIL_KILL=1", prune);
    ASSERT_EQ(counted.Code, 0) << counted.Output;
    for (const long nth : Spread(counted.Calls, 5)) {
      SCOPED_TRACE(family + " call " + std::to_string(nth) + " of " + std::to_string(counted.Calls));
      ResetSet();
      const TShimmed killed = Shimmed(family, nth, "SWK_FAIL_KILL=1", prune);
      EXPECT_NE(killed.Code, 0) << killed.Output;
      ExpectStatesAsBefore(5, {3, 5});
      const auto again = Exec({kCli, "prune", Set(), "--keep-weekly", "2"});
      EXPECT_EQ(again.ExitCode, 0) << again.Output;
      EXPECT_EQ(ExpectStatesAsBefore(5, {3, 5}), (std::set<int>{3, 5}));
      EXPECT_EQ(Archives().size(), 2u);
      EXPECT_EQ(Leftovers(), std::vector<std::string>{});
      if (HasFatalFailure()) return;
    }
  }
}

TEST_F(PruneKill, APruneOutOfRoomFailsByNameAndChangesNoState) {
  ASSERT_NO_FATAL_FAILURE(MakeHistory());
  fs::copy(dir_.Host("set"), dir_.Host("pristine"), fs::copy_options::recursive);
  const std::vector<std::string> prune = {"prune", Set(), "--keep-weekly", "2"};
  ResetSet();
  const TShimmed counted = Shimmed("write", 0, "SWK_FAIL_ERRNO=ENOSPC", prune);
  ASSERT_EQ(counted.Code, 0) << counted.Output;
  for (const long nth : Spread(counted.Calls, 3)) {
    SCOPED_TRACE("write " + std::to_string(nth) + " of " + std::to_string(counted.Calls));
    ResetSet();
    const TShimmed full = Shimmed("write", nth, "SWK_FAIL_ERRNO=ENOSPC", prune);
    EXPECT_EQ(full.Code, 2) << full.Output;
    EXPECT_TRUE(full.Output.find("No space left") != std::string::npos ||
                full.Output.find("disk is full") != std::string::npos)
        << full.Output;
    EXPECT_EQ(ExpectStatesAsBefore(5, {}), (std::set<int>{1, 2, 3, 4, 5})) << "nothing removed";
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  }
}

TEST_F(PruneKill, ARunKilledAtAnyMomentLeavesTheSetAsItWas) {
  ASSERT_NO_FATAL_FAILURE(MakeHistory());
  fs::copy(dir_.Host("set"), dir_.Host("pristine"), fs::copy_options::recursive);
  WriteFileText(Tree("/a.txt"), "changed once more for run 6");
  WriteFileText(Tree("/more.txt"), std::string(200000, 'm'));
  const std::string after = Facts(Tree());
  const std::vector<std::string> run = {"backup", "--history", "-o", Set(), Tree()};
  for (const std::string family : {"write", "rename"}) {
    ResetSet();
    const TShimmed counted = Shimmed(family, 0, "SWK_FAIL_KILL=1", run);
    ASSERT_EQ(counted.Code, 0) << counted.Output;
    for (const long nth : Spread(counted.Calls, 4)) {
      SCOPED_TRACE(family + " call " + std::to_string(nth) + " of " + std::to_string(counted.Calls));
      ResetSet();
      Shimmed(family, nth, "SWK_FAIL_KILL=1", run);
      ExpectStatesAsBefore(5, {1, 2, 3, 4, 5});
      int code = 0;
      const std::string sixth = Restored(6, &code);
      if (code == 0) EXPECT_EQ(sixth, after);
      else EXPECT_NE(sixth.find("The set has no run 6"), std::string::npos) << sixth;
    }
  }
}

}  // namespace
