// A home folder as a real one is (private keys, set-id tools, shared and sticky folders,
// other owners, links of every kind, a hard-link pair, a sparse image, exact times, xattrs and
// ACLs, a FIFO) comes back from a backup exactly as GNU tar gives it back: restored below
// another folder in both modes, and in place over a tree changed since.
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <filesystem>
#include <string>

#include "tests/support/test_support.h"
#include "tools.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

const std::string kCli = STASHWICK_CLI;

// testing_support::Run under a name the fixture's own Run() does not hide.
testing_support::CommandResult Exec(const std::vector<std::string>& argv,
                                    const std::string& workDir = "") {
  return testing_support::Run(argv, workDir);
}
const std::string kPython = STASHWICK_PYTHON3;
const std::string kSupport = std::string(STASHWICK_SOURCE_DIR) + "/tests/support/";
constexpr char kMarker[] = "OUTSIDE-MARKER-7f3a9c";

// Every property of the tree below root, one JSON object per entry.
std::string Facts(const std::string& root) {
  const auto r = Exec({kPython, kSupport + "tree_facts.py", root});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  return r.Output;
}

// The same facts with the entries named dropped and, when asked, without access times (which
// GNU tar does not restore).
std::string Without(const std::string& facts, const std::vector<std::string>& names,
                    bool atimes = true) {
  const std::string script =
      "import json,sys\n"
      "d=json.loads(sys.argv[1])\n"
      "for n in sys.argv[3:]: d.pop(n,None)\n"
      "if sys.argv[2]=='0':\n"
      "  for e in d.values(): e.pop('atime_ns',None)\n"
      "print(json.dumps(d,indent=1,sort_keys=True))\n";
  std::vector<std::string> argv = {kPython, "-c", script, facts, atimes ? "1" : "0"};
  argv.insert(argv.end(), names.begin(), names.end());
  return Exec(argv).Output;
}

std::string FileText(const std::string& path) {
  const auto bytes = testing_support::ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

class HomeTree : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "owners and set-id bits need root";
    const auto r =
        Exec({kPython, kSupport + "make_home_tree.py", Home(), dir_.Host("outside"), kMarker});
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
  }
  std::string Home() const { return dir_.Host("home"); }

  // Backs up the home folder; the FIFO is named and left out, so the status is 1.
  void BackUp(const std::string& archive, bool small) {
    std::vector<std::string> argv = {kCli, "backup", "-q", "-o", archive, Home()};
    if (small) argv.insert(argv.begin() + 2, "--small");
    const auto r = Exec(argv);
    ASSERT_EQ(r.ExitCode, 1) << r.Output;
    EXPECT_NE(r.Output.find(Home() + "/pipe: left out, a named pipe"), std::string::npos)
        << r.Output;
  }

  TempDir dir_;
};

TEST_F(HomeTree, RestoredBelowAnotherFolderEveryPropertyIsBackInBothModes) {
  // What GNU tar gives back, for the properties it keeps (all but access times).
  const std::string tarFile = dir_.Host("home.tar");
  const std::string tarOut = dir_.Host("tar-out");
  fs::create_directories(tarOut);
  ASSERT_EQ(Exec({"tar", "--format=posix", "--xattrs", "--xattrs-include=*", "--acls", "-S", "-cpf",
                  tarFile, "-C", Home(), "."})
                .ExitCode,
            0);
  ASSERT_EQ(Exec({"tar", "--xattrs", "--xattrs-include=*", "--acls", "-xpf", tarFile, "-C", tarOut})
                .ExitCode,
            0);

  for (const bool small : {false, true}) {
    SCOPED_TRACE(small ? "small" : "fast");
    const std::string archive = dir_.Host(small ? "small.swk" : "fast.swk");
    const std::string out = dir_.Host(small ? "out-small" : "out-fast");
    BackUp(archive, small);
    // Taken after the backup, which must not have moved an access time either.
    const std::string original = Without(Facts(Home()), {"pipe"});

    const auto r = Exec({kCli, "restore", "-q", archive, "--to", out});
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    const std::string restored = Facts(out + Home());
    EXPECT_EQ(restored, original);
    EXPECT_EQ(Without(restored, {}, false), Without(Facts(tarOut), {"pipe"}, false));

    const std::string bytes = FileText(archive);
    EXPECT_EQ(bytes.find(kMarker), std::string::npos) << "a file outside the tree was read";
    EXPECT_LT(fs::file_size(archive), 8u << 20) << "the sparse image filled the archive";
  }
}

TEST_F(HomeTree, AnInPlaceRestoreOverAChangedTreeGivesEveryPropertyBack) {
  const std::string archive = dir_.Host("home.swk");
  BackUp(archive, false);
  const std::string original = Without(Facts(Home()), {"pipe"});

  // Loosened, re-owned, relinked, retimed, stripped and rewritten since the backup.
  const std::string h = Home() + "/";
  fs::permissions(h + ".ssh/id_ed25519", fs::perms(0644));
  ASSERT_EQ(chown((h + "docs/other-owner.txt").c_str(), 0, 0), 0);
  fs::remove(h + "docs/latest");
  testing_support::WriteFileText(h + "docs/latest", "a file where a link was");
  fs::remove(h + "docs/report-link.txt");
  fs::copy_file(h + "docs/report.txt", h + "docs/report-link.txt");
  ASSERT_EQ(removexattr((h + "docs/report.txt").c_str(), "user.origin"), 0);
  testing_support::WriteFileText(h + "bin/run.sh", "#!/bin/sh\necho changed\n");
  fs::permissions(h + "shared", fs::perms(0755));
  fs::remove(h + "music");

  const auto r = Exec({kCli, "restore", "-q", archive});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  // What it replaced waits in its holding folder, which the tree did not have.
  ASSERT_TRUE(fs::is_directory(h + ".stashwick-replaced"));
  fs::remove_all(h + ".stashwick-replaced");
  EXPECT_EQ(Without(Facts(Home()), {"pipe"}), original);
}

}  // namespace
