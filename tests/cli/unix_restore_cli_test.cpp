// A restored Linux tree is the same tree: modes, owners, links, hard links, exact times and
// extended attributes (ACLs among them) come back from archives python's zipfile writes in
// our layout (an independent writer), from zip -y and bsdtar archives, and from today's
// host-0 backups; and no restore writes through a link it did not make.
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tools.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileText;

const std::string kCli = STASHWICK_CLI;
const std::string kTreeTool = std::string(STASHWICK_SOURCE_DIR) + "/tests/cli/unix_tree.py";

testing_support::CommandResult Exec(const std::vector<std::string>& argv) {
  return testing_support::Run(argv);
}

// Runs a shell line for the fixture (chown, setfacl, ...); fails the test when it fails.
void Shell(const std::string& line) {
  const auto r = Exec({"/bin/sh", "-c", line});
  ASSERT_EQ(r.ExitCode, 0) << line << "\n" << r.Output;
}

std::string Text(const std::string& path) {
  const auto bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

struct stat Lstat(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

class UnixRestore : public ::testing::Test {
 protected:
  void SetUp() override {
    auto python = testing_support::Python();
    if (!python) GTEST_SKIP() << "python3 is not installed";
    python_ = *python;
  }
  testing_support::CommandResult Tree(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {python_, kTreeTool};
    argv.insert(argv.end(), args.begin(), args.end());
    return Exec(argv);
  }
  // An archive of the entries a JSON list describes.
  std::string Entries(const std::string& name, const std::string& described) {
    WriteFileText(dir_.Host(name + ".json"), described);
    const auto r = Tree({"entries", dir_.Host(name), dir_.Host(name + ".json")});
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    return dir_.Host(name);
  }
  // Everything a home folder holds: private and set-id modes, another owner, links of every
  // kind, a hard-link pair, a sparse file, attributes, an access and a default ACL, ns times
  // everywhere.
  void BuildHome(const std::string& root) {
    const std::string h = root;
    Shell("mkdir -p " + h + "/.ssh " + h + "/shared " + h + "/tmp " + h + "/ro " + h +
          "/docs && cd " + h + " && printf key > .ssh/id_ed25519 && chmod 600 .ssh/id_ed25519 &&"
          " chmod 700 .ssh && printf '#!/bin/sh\\n' > run.sh && chmod 4755 run.sh &&"
          " chmod 2775 shared && chmod 1777 tmp && printf data > ro/f && chmod 444 ro/f &&"
          " printf same > docs/h1 && ln docs/h1 docs/h2 && printf acl > docs/acl.txt &&"
          " ln -s run.sh rel && ln -s /etc/hostname abs && ln -s nowhere dangling &&"
          " ln -s shared dirlink && chown 1234:2345 .ssh/id_ed25519 docs/h1 &&"
          " chown -h 1234:2345 rel && setfattr -n user.note -v hello docs/acl.txt &&"
          " setfacl -m u:1234:r docs/acl.txt && setfacl -d -m u:1234:rx shared &&"
          " truncate -s 16M disk.img && printf data | dd of=disk.img bs=1 seek=8192"
          " conv=notrunc status=none && chmod 500 ro");
    // Times with nanoseconds, links and folders included, deepest first.
    Shell("cd " + h + " && for p in .ssh/id_ed25519 run.sh ro/f docs/h1 docs/acl.txt rel abs"
          " dangling dirlink .ssh shared tmp ro docs; do touch -h -d '2021-03-04 05:06:07.123456789'"
          " \"$p\"; done");
  }

  TempDir dir_;
  std::string python_;
};

TEST_F(UnixRestore, AHomeFolderComesBackWholeBelowAFolderAndInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "owners need root";
  BuildHome(dir_.Host("home"));
  const std::string archive = dir_.Host("home.swk");
  ASSERT_EQ(Tree({"pack", dir_.Host("home"), archive}).ExitCode, 0);
  for (const char* threads : {"1", "0"}) {
    SCOPED_TRACE(threads);
    const std::string out = dir_.Host(std::string("out") + threads);
    const auto r = Exec({kCli, "restore", "-q", "--threads", threads, archive, "--to", out});
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    const auto same = Tree({"compare", dir_.Host("home"), out + dir_.Host("home")});
    EXPECT_EQ(same.ExitCode, 0) << same.Output;
    // The 16 MiB disk image with 4 bytes of data takes a few blocks, not 16 MiB.
    EXPECT_LT(Lstat(out + dir_.Host("home/disk.img")).st_blocks * 512, 1 << 20);
  }
  // In place over a changed tree: loosened modes, new data, a link turned file, a lost
  // attribute, an ACL gone.
  Shell("cp -a " + dir_.Host("home") + " " + dir_.Host("reference"));
  Shell("cd " + dir_.Host("home") + " && chmod 644 .ssh/id_ed25519 && printf x > run.sh &&"
        " rm rel && printf file > rel && setfattr -x user.note docs/acl.txt &&"
        " setfacl -b docs/acl.txt && chown 0:0 docs/h1 && rm docs/h2 && chmod 755 .ssh");
  Shell("cp -a " + dir_.Host("home") + " " + dir_.Host("changed"));
  const auto r = Exec({kCli, "restore", "-q", archive});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  // What it replaced waits in its holding folder, which the tree did not have.
  const std::string held = dir_.Host("home/.stashwick-replaced");
  ASSERT_TRUE(fs::is_directory(held));
  fs::rename(held, dir_.Host("held"));
  const auto same = Tree({"compare", dir_.Host("reference"), dir_.Host("home")});
  EXPECT_EQ(same.ExitCode, 0) << same.Output;
  // The undo gives every file and link of the changed tree back, owners, modes, attributes
  // and ACLs included; folders keep what the restore gave them (and their times move on as
  // names come and go).
  fs::rename(dir_.Host("held"), held);
  const auto undo = Exec({kCli, "undo-restore", "-q", dir_.Host("home")});
  EXPECT_EQ(undo.ExitCode, 0) << undo.Output;
  fs::remove_all(held);
  const auto undone = Tree({"compare", dir_.Host("changed"), dir_.Host("home")});
  std::istringstream lines(undone.Output);
  for (std::string line; std::getline(lines, line);) {
    const std::string name = line.substr(0, line.find(':'));
    EXPECT_TRUE(fs::is_directory(dir_.Host("changed/" + name)) &&
                !fs::is_symlink(dir_.Host("changed/" + name)))
        << line;
  }
}

TEST_F(UnixRestore, NothingIsWrittenThroughALinkTheRestoreDidNotMake) {
  const std::string victim = dir_.Host("victim");
  fs::create_directories(victim);
  WriteFileText(dir_.Host("victim.txt"), "victim");
  struct Case {
    const char* what;
    std::string prefix;  // of the stored names
    std::vector<std::string> command;
    std::string out;     // where the entries land
  };
  const std::string in = dir_.Host("in");
  const std::string to = dir_.Host("x/y");
  for (const Case& c : {Case{"extract --to", "", {"extract", "--to", to}, to},
                        Case{"restore in place", "C:" + in + "/", {"restore"}, in}}) {
    SCOPED_TRACE(c.what);
    // The design's attacks: a link then a file through it (A, absolute; C, climbing), a file
    // over a link (B).
    const std::string archive = Entries(
        "attacks.zip",
        R"([{"name": ")" + c.prefix + R"(a/escape", "kind": "link", "target": ")" + victim + R"("},
            {"name": ")" + c.prefix + R"(a/escape/pwned.txt", "data": "A"},
            {"name": ")" + c.prefix + R"(b/f", "kind": "link", "target": ")" +
            dir_.Host("victim.txt") + R"("},
            {"name": ")" + c.prefix + R"(b/f", "data": "B"},
            {"name": ")" + c.prefix + R"(c/up", "kind": "link", "target": "../../victim"},
            {"name": ")" + c.prefix + R"(c/up/pwned2.txt", "data": "C"}])");
    std::vector<std::string> argv = {kCli, c.command[0], archive};
    argv.insert(argv.end(), c.command.begin() + 1, c.command.end());
    const auto r = Exec(argv);
    EXPECT_EQ(r.ExitCode, 1) << r.Output;
    EXPECT_TRUE(fs::is_empty(victim));
    EXPECT_EQ(Text(dir_.Host("victim.txt")), "victim");
    for (const char* link : {"/a/escape\" is a symbolic link", "/c/up\" is a symbolic link"}) {
      EXPECT_NE(r.Output.find(c.out + link), std::string::npos) << r.Output;
    }
    // B: the link, made last, took the place of the file; every target is kept verbatim.
    EXPECT_EQ(fs::read_symlink(c.out + "/b/f").string(), dir_.Host("victim.txt"));
    EXPECT_EQ(fs::read_symlink(c.out + "/a/escape").string(), victim);
    EXPECT_EQ(fs::read_symlink(c.out + "/c/up").string(), "../../victim");
  }
}

TEST_F(UnixRestore, AnExistingLinkedFolderIsFollowedOnlyWhereTheBackupHoldsThatLink) {
  const std::string victim = dir_.Host("victim");
  const std::string src = dir_.Host("src");
  fs::create_directories(victim);
  fs::create_directories(src);
  // d: planted, not in the backup; m: the user's own layout, held by the backup.
  fs::create_directory_symlink(victim, src + "/d");
  fs::create_directory_symlink(victim, src + "/m");
  // above: a link on the way to the backup's folders (/home -> /var/home), holding none of
  // its items itself.
  fs::create_directories(dir_.Host("real/inner"));
  fs::create_directory_symlink(dir_.Host("real"), dir_.Host("above"));
  const std::string archive = Entries(
      "linked.zip", R"([{"name": "C:)" + src + R"(/d/f.txt", "data": "D"},
                        {"name": "C:)" + src + R"(/m", "kind": "link", "target": ")" + victim +
                        R"("}, {"name": "C:)" + src + R"(/m/g.txt", "data": "M"},
                        {"name": "C:)" + dir_.Host("above/inner/h.txt") + R"(", "data": "H"}])");
  struct Case {
    const char* what;
    std::vector<std::string> to;
    bool followed;
  };
  const std::string out = dir_.Host("out");
  fs::create_directories(out + src);
  fs::create_directory_symlink(victim, out + src + "/d");
  fs::create_directory_symlink(victim, out + src + "/m");
  for (const Case& c : {Case{"in place", {}, true}, Case{"--to", {"--to", out}, false}}) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> argv = {kCli, "restore", archive};
    argv.insert(argv.end(), c.to.begin(), c.to.end());
    const auto r = Exec(argv);
    EXPECT_EQ(r.ExitCode, 1) << r.Output;
    EXPECT_FALSE(fs::exists(victim + "/f.txt"));
    EXPECT_NE(r.Output.find("/d\" is a symbolic link"), std::string::npos) << r.Output;
    EXPECT_EQ(fs::exists(victim + "/g.txt"), c.followed) << r.Output;
    EXPECT_EQ(fs::exists(dir_.Host("real/inner/h.txt")), c.followed) << r.Output;
    fs::remove(victim + "/g.txt");
    fs::remove(dir_.Host("real/inner/h.txt"));
  }
}

TEST_F(UnixRestore, TodaysBackupRestoredInPlaceKeepsTheFilesModeOwnerAclAndAttributes) {
  const std::string data = dir_.Host("data");
  fs::create_directories(data);
  WriteFileText(data + "/key", "old");
  WriteFileText(data + "/new", "new");
  const std::string archive = dir_.Host("today.swk");
  ASSERT_EQ(Tree({"pack", data, archive, "--host0"}).ExitCode, 0);
  fs::remove(data + "/new");
  Shell("chmod 600 " + data + "/key && setfattr -n user.k -v v " + data + "/key" +
        " && setfacl -m u:1234:r " + data + "/key" +
        (geteuid() == 0 ? " && chown 1234:2345 " + data + "/key" : std::string()));
  const std::string acl = Exec({"getfacl", "-c", data + "/key"}).Output;
  const auto r = Exec({kCli, "restore", "-q", "--threads", "1", archive});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  const struct stat key = Lstat(data + "/key");
  // The ACL's mask shows in the group bits: the mode is what it was, the ACL too.
  EXPECT_EQ(key.st_mode & 07777, 0640u);
  EXPECT_EQ(Exec({"getfacl", "-c", data + "/key"}).Output, acl);
  if (geteuid() == 0) {
    EXPECT_EQ(key.st_uid, 1234u);
  }
  char value[8] = {};
  EXPECT_EQ(lgetxattr((data + "/key").c_str(), "user.k", value, sizeof value), 1);
  // A file that was not there gets what a new file gets.
  EXPECT_EQ(Lstat(data + "/new").st_mode & 07777, 0666u & ~[] {
    const mode_t m = umask(0);
    umask(m);
    return static_cast<unsigned>(m);
  }());
}

TEST_F(UnixRestore, ExtractGivesOwnersAndSetIdBitsOnlyWhenAsked) {
  if (geteuid() != 0) GTEST_SKIP() << "owners need root";
  const std::string archive = Entries(
      "foreign.zip",
      R"([{"name": "tool", "data": "x", "mode": 2541, "uid": 1234, "gid": 2345,
           "xattrs": {"security.test": "01"}},
          {"name": "fifo", "kind": "fifo"},
          {"name": "piped", "kind": "fifo", "data": "from a pipe", "mode": 384}])");
  // 2541 = 04755; piped: what zip stores of its standard input (a pipe's mode, with data).
  struct Case {
    std::vector<std::string> flags;
    unsigned mode;
    uid_t uid;
    bool security;  // the security.* attribute given
  };
  int n = 0;
  for (const Case& c : {Case{{}, 0755, 0, false}, Case{{"--keep-setid"}, 04755, 0, false},
                        Case{{"--same-owner"}, 04755, 1234, true}}) {
    const std::string out = dir_.Host("e" + std::to_string(n++));
    std::vector<std::string> argv = {kCli, "extract", archive, "--to", out};
    argv.insert(argv.end(), c.flags.begin(), c.flags.end());
    const auto r = Exec(argv);
    // The FIFO is named and never made.
    EXPECT_EQ(r.ExitCode, 1) << r.Output;
    EXPECT_NE(r.Output.find("fifo\": it is a named pipe"), std::string::npos) << r.Output;
    EXPECT_FALSE(fs::exists(out + "/fifo"));
    EXPECT_EQ(Text(out + "/piped"), "from a pipe");
    EXPECT_EQ(Lstat(out + "/piped").st_mode, S_IFREG | 0600u);
    const struct stat st = Lstat(out + "/tool");
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(st.st_uid, c.uid);
    char value[4] = {};
    EXPECT_EQ(lgetxattr((out + "/tool").c_str(), "security.test", value, sizeof value) == 1,
              c.security);
  }
}

TEST_F(UnixRestore, OwnersGoByNameWhereTheNameExistsHereElseByNumber) {
  if (geteuid() != 0) GTEST_SKIP() << "owners need root";
  const passwd* daemon = getpwnam("daemon");
  if (!daemon) GTEST_SKIP() << "no user daemon here";
  const std::string d = dir_.Host("o");
  const std::string archive = Entries(
      "owners.zip", R"([{"name": "C:)" + d + R"(/named", "data": "n", "uid": 1234, "gid": 0,
                         "user": "daemon"},
                        {"name": "C:)" + d + R"(/unknown", "data": "u", "uid": 1235, "gid": 0,
                         "user": "no-such-user-sw"}])");
  for (const bool numeric : {false, true}) {
    SCOPED_TRACE(numeric);
    const std::string out = dir_.Host(numeric ? "numeric" : "byname");
    std::vector<std::string> argv = {kCli, "restore", "-q", archive, "--to", out};
    if (numeric) argv.push_back("--numeric-owner");
    const auto r = Exec(argv);
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_EQ(Lstat(out + d + "/named").st_uid, numeric ? 1234u : daemon->pw_uid);
    EXPECT_EQ(Lstat(out + d + "/unknown").st_uid, 1235u);
  }
}

TEST_F(UnixRestore, PeersArchivesGiveBackModesAndLinks) {
  const std::string tree = dir_.Host("tree");
  Shell("mkdir -p " + tree + "/private && cd " + tree + " && printf s > run.sh && chmod 750 "
        "run.sh && chmod 700 private && printf k > private/key && chmod 600 private/key && "
        "ln -s run.sh link && ln -s private dirlink");
  struct Peer {
    const char* tool;
    std::vector<std::string> argv;
  };
  for (const Peer& p : {Peer{"zip", {"zip", "-qry", dir_.Host("peer-zip.zip"), "."}},
                        Peer{"bsdtar", {"bsdtar", "--format", "zip", "-cf",
                                        dir_.Host("peer-bsdtar.zip"), "."}}}) {
    SCOPED_TRACE(p.tool);
    if (!testing_support::FindTool(p.tool)) continue;
    const auto made = testing_support::Run(p.argv, tree);
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
    const std::string out = dir_.Host(std::string("out-") + p.tool);
    const auto r = Exec({kCli, "extract", "-q", p.argv[p.argv.size() - 2], "--to", out});
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_EQ(Lstat(out + "/run.sh").st_mode & 07777, 0750u);
    EXPECT_EQ(Lstat(out + "/private").st_mode & 07777, 0700u);
    EXPECT_EQ(Lstat(out + "/private/key").st_mode & 07777, 0600u);
    EXPECT_EQ(fs::read_symlink(out + "/link").string(), "run.sh");
    EXPECT_EQ(fs::read_symlink(out + "/dirlink").string(), "private");
  }
}

}  // namespace
