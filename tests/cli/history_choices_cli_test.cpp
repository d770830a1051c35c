// A backup set's choices: a password protects every archive of the set and its catalogue, the
// whole set restores, lists and verifies with it, and a run with another password (or none,
// or one for a set without) is refused before anything is written; the dry run of a set's
// run lists exactly what that run then stores.
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tools.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::WriteFileText;

const std::string kCli = STASHWICK_CLI;
const std::string kPython = STASHWICK_PYTHON3;
// The same password is used two ways: through the file that SetUp writes and directly on the 7z
// command line, so both must give the same key.
constexpr char kPassword[] = "Set-Passw0rd-for-all";

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Goes through a string so that a restored file can be compared with the literal that was written
// to the source file.
std::string Text(const std::string& path) {
  const auto bytes = testing_support::ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Each test gets its own temporary folder with the source tree in "home" and the set's archives in
// "set". The two are kept apart, so the set's own archives are never part of what is backed up.
class HistoryChoicesCli : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Tree());
    // Archives() iterates over this folder, and the iterator throws when the folder is missing.
    // One test calls it after nothing but a dry run, so the folder has to exist from the start.
    fs::create_directories(dir_.Host("set"));
    WriteFileText(Tree("/a.txt"), "alpha");
    WriteFileText(Tree("/b.txt"), "bravo");
    WriteFileText(Tree("/skip.log"), "log lines");
    // The file ends with a newline while 7z later gets the password without one, so the tests pass
    // only if the line end is not taken as part of the password.
    WriteFileText(dir_.Host("pw"), std::string(kPassword) + "\n");
    WriteFileText(dir_.Host("other-pw"), "another password\n");
  }

  // rel carries its own leading slash, since it is appended to "home" as it stands; without an
  // argument the result is the root of the tree.
  std::string Tree(const std::string& rel = "") { return dir_.Host("home" + rel); }
  std::string Set() { return dir_.Host("set/home.swk"); }

  testing_support::CommandResult Cli(std::vector<std::string> args,
                                     const std::vector<std::string>& env = {}) {
    // A STASHWICK_PASSWORD in the developer's environment would turn the runs meant to have no
    // password into protected ones, so it is unset. The two XDG folders keep the caller's own
    // settings and state out of the test.
    std::vector<std::string> argv = {"/usr/bin/env", "-u", "STASHWICK_PASSWORD",
                                     "XDG_CONFIG_HOME=" + dir_.Host("config"),
                                     "XDG_STATE_HOME=" + dir_.Host("state")};
    // Extra variables go before the program name, because env reads NAME=VALUE words as
    // assignments only until it meets the command to start.
    argv.insert(argv.end(), env.begin(), env.end());
    argv.push_back(kCli);
    argv.insert(argv.end(), args.begin(), args.end());
    return testing_support::Run(argv);
  }
  // One run of the set, with the options placed before the output and the tree. Inside the class
  // this name hides testing_support::Run, so calls to the helper must stay qualified.
  testing_support::CommandResult Run(std::vector<std::string> options) {
    std::vector<std::string> args = {"backup", "--history"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-o", Set(), Tree()});
    return Cli(args);
  }

  // Full paths of whatever lies in the set folder, so a stray file would also upset the counts the
  // tests make. Directory order is unspecified, hence the sort.
  std::vector<std::string> Archives() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.Host("set")))
      names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // name<TAB>encrypted for every entry that is not a folder.
  std::string Entries(const std::string& archive) {
    // Bit 0 of a ZIP entry's flags marks it as encrypted. The names and flags come from the
    // central directory, so no password is needed even for a protected archive.
    return testing_support::Run({kPython, "-c",
                                 "import sys, zipfile\n"
                                 "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                                 "  if not i.is_dir(): print(i.filename, i.flag_bits & 1, sep='\\t')\n",
                                 archive})
        .Output;
  }
  // The backed-up files an archive holds, as host paths.
  std::set<std::string> FilesIn(const std::string& archive) {
    std::set<std::string> files;
    std::istringstream in(Entries(archive));
    // Entries without the drive prefix, such as the catalogue and the checksums, are skipped. The
    // cut drops the drive and the flag: in "C:/home/a.txt<TAB>0" the tab is at 13, so 11
    // characters from position 2 give "/home/a.txt".
    for (std::string line; std::getline(in, line);)
      if (line.rfind("C:", 0) == 0) files.insert(line.substr(2, line.find('\t') - 2));
    return files;
  }

  TempDir dir_;
};

TEST_F(HistoryChoicesCli, AProtectedSetHasEveryArchiveAndCatalogueEncryptedAndReadsBackWhole) {
  ASSERT_EQ(Run({"--password-file", dir_.Host("pw")}).ExitCode, 0);
  // The new text is 14 bytes long against 5 before; the versions check below looks for that size.
  WriteFileText(Tree("/a.txt"), "alpha, changed");
  WriteFileText(Tree("/c.txt"), "charlie");
  const auto second = Run({"--password-file", dir_.Host("pw")});
  ASSERT_EQ(second.ExitCode, 0) << second.Output;
  const std::vector<std::string> archives = Archives();
  ASSERT_EQ(archives.size(), 2u);

  REQUIRE_TOOL(sevenZip, "7z");
  for (const std::string& archive : archives) {
    SCOPED_TRACE(archive);
    // Everything but the guide on how to restore is encrypted: the catalogue names the files.
    const std::string entries = Entries(archive);
    EXPECT_TRUE(Has(entries, "stashwick-catalogue.txt\t1\n")) << entries;
    EXPECT_TRUE(Has(entries, "SHA256SUMS\t1\n")) << entries;
    std::istringstream lines(entries);
    for (std::string line; std::getline(lines, line);)
      EXPECT_TRUE(line.back() == '1' || line == "RESTORE.txt\t0") << line;
    EXPECT_EQ(testing_support::Run({sevenZip, "t", std::string("-p") + kPassword, archive}).ExitCode,
              0);
    // The wrong password must fail as well, otherwise the pass above would prove nothing about
    // encryption.
    EXPECT_NE(testing_support::Run({sevenZip, "t", "-pnot-it", archive}).ExitCode, 0);
  }

  // The state of run 1 must have the old a.txt and no c.txt, which was created only after that
  // run. A restore with --to keeps the full source path below the folder, hence r1 followed by the
  // whole Tree() path.
  const auto early = Cli({"restore", "-q", "--password-file", dir_.Host("pw"), Set(), "--at", "1",
                          "--to", dir_.Host("r1")});
  ASSERT_EQ(early.ExitCode, 0) << early.Output;
  EXPECT_EQ(Text(dir_.Host("r1") + Tree("/a.txt")), "alpha");
  EXPECT_FALSE(fs::exists(dir_.Host("r1") + Tree("/c.txt")));
  const auto latest =
      Cli({"restore", "-q", "--password-file", dir_.Host("pw"), Set(), "--to", dir_.Host("r2")});
  ASSERT_EQ(latest.ExitCode, 0) << latest.Output;
  EXPECT_EQ(Text(dir_.Host("r2") + Tree("/a.txt")), "alpha, changed");
  EXPECT_EQ(Text(dir_.Host("r2") + Tree("/c.txt")), "charlie");

  const auto list = Cli({"list", Set(), "--at", "2", "--password-file", dir_.Host("pw")});
  EXPECT_EQ(list.ExitCode, 0) << list.Output;
  EXPECT_TRUE(Has(list.Output, Tree("/c.txt"))) << list.Output;
  const auto versions = Cli({"versions", "--password-file", dir_.Host("pw"), Set(), Tree("/a.txt")});
  EXPECT_EQ(versions.ExitCode, 0) << versions.Output;
  EXPECT_TRUE(Has(versions.Output, " 14 ")) << versions.Output;
  const auto verify = Cli({"verify", "--password-file", dir_.Host("pw"), Set()});
  EXPECT_EQ(verify.ExitCode, 0) << verify.Output;

  // A wrong password reads nothing of the set and names the archive.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"restore", "--password-file", dir_.Host("other-pw"), Set(), "--to", dir_.Host("r3")},
           {"verify", "--password-file", dir_.Host("other-pw"), Set()},
           {"test", "--password-file", dir_.Host("other-pw"), Set()},
           {"list", "--password-file", dir_.Host("other-pw"), Set(), "--at", "1"},
           {"versions", "--password-file", dir_.Host("other-pw"), Set(), Tree("/a.txt")},
           {"prune", "--password-file", dir_.Host("other-pw"), Set(), "--keep-last", "1"}}) {
    const auto wrong = Cli(args);
    EXPECT_EQ(wrong.ExitCode, 2) << args[0] << "\n" << wrong.Output;
    EXPECT_TRUE(Has(wrong.Output, "home.swk")) << wrong.Output;
    EXPECT_TRUE(Has(wrong.Output, "password")) << wrong.Output;
  }
  // The refused restore must not have left the file behind either.
  EXPECT_FALSE(fs::exists(dir_.Host("r3") + Tree("/a.txt")));
}

TEST_F(HistoryChoicesCli, ARunThatWouldMixPasswordsInASetIsRefusedNamingTheArchive) {
  // protectedSet decides how the set's first run is made, options belong to the second run, and
  // says is the end of the message expected from it.
  struct TCase {
    const char* what;
    bool protectedSet;
    std::vector<std::string> options;
    const char* says;
  };
  const std::string pw = dir_.Host("pw");
  const std::string other = dir_.Host("other-pw");
  for (const TCase& c : std::vector<TCase>{
           {"another password", true, {"--password-file", other}, "is protected with another password"},
           {"no password", true, {}, "is protected with a password"},
           {"a dry run without it", true, {"--dry-run"}, "is protected with a password"},
           {"a password for an open set", false, {"--password-file", pw}, "is not protected"}}) {
    SCOPED_TRACE(c.what);
    // The first run settles whether a set is protected, so each case needs an empty folder to
    // start its own set.
    fs::remove_all(dir_.Host("set"));
    fs::create_directories(dir_.Host("set"));
    std::vector<std::string> first;
    if (c.protectedSet) first = {"--password-file", pw};
    ASSERT_EQ(Run(first).ExitCode, 0);
    // Gives the second run something to store, so an unchanged count of archives cannot come from
    // a tree without changes.
    WriteFileText(Tree("/a.txt"), std::string("changed for ") + c.what);
    const auto r = Run(c.options);
    EXPECT_EQ(r.ExitCode, 2) << r.Output;
    EXPECT_TRUE(Has(r.Output, "The backup \"" + Set() + "\" of this set " + c.says)) << r.Output;
    EXPECT_EQ(Archives().size(), 1u) << "nothing was added to the set";
  }
}

TEST_F(HistoryChoicesCli, TheDryRunOfASetsRunListsExactlyWhatThatRunStores) {
  const std::vector<std::string> rules = {"--exclude", "*.log"};
  // The first run: the whole tree would be stored.
  auto dry = Run({"--dry-run", "--exclude", "*.log"});
  ASSERT_EQ(dry.ExitCode, 0) << dry.Output;
  EXPECT_TRUE(Has(dry.Output, "would back up   " + Tree("/a.txt") + "\n")) << dry.Output;
  EXPECT_TRUE(Archives().empty());
  ASSERT_EQ(Run(rules).ExitCode, 0);

  WriteFileText(Tree("/a.txt"), "alpha, longer now");  // changed
  WriteFileText(Tree("/new.txt"), "november");         // new
  WriteFileText(Tree("/copy.txt"), "bravo");           // the set holds its content already
  WriteFileText(Tree("/more.log"), "left out");        // the rules leave it out
  dry = Run({"--dry-run", "--exclude", "*.log"});
  ASSERT_EQ(dry.ExitCode, 0) << dry.Output;
  EXPECT_EQ(Archives().size(), 1u) << "a dry run writes nothing";
  std::set<std::string> predicted;
  std::set<std::string> leftOut;
  std::istringstream lines(dry.Output);
  for (std::string line; std::getline(lines, line);) {
    // Both prefixes are padded to 16 characters, so the path starts at the same column in either
    // kind of line.
    if (line.rfind("would back up   ", 0) == 0) predicted.insert(line.substr(16));
    if (line.rfind("would leave out ", 0) == 0) leftOut.insert(line.substr(16));
  }
  // copy.txt is missing here because its content, "bravo", is already stored for b.txt; b.txt
  // itself did not change.
  EXPECT_EQ(predicted, (std::set<std::string>{Tree("/a.txt"), Tree("/new.txt")})) << dry.Output;
  // skip.log dates from SetUp and is left out again on this run, next to the new more.log.
  EXPECT_EQ(leftOut, (std::set<std::string>{Tree("/more.log"), Tree("/skip.log")})) << dry.Output;
  EXPECT_TRUE(Has(dry.Output, "Dry run: would back up 2 files")) << dry.Output;
  EXPECT_TRUE(Has(dry.Output, "leaving out 2 files")) << dry.Output;

  // Nothing touches the tree between the dry run and this one, so the two must agree on the files.
  const auto real = Run(rules);
  ASSERT_EQ(real.ExitCode, 0) << real.Output;
  EXPECT_TRUE(Has(real.Output, "left out 2 files")) << real.Output;
  const std::vector<std::string> archives = Archives();
  ASSERT_EQ(archives.size(), 2u);
  EXPECT_EQ(FilesIn(archives[0]), predicted);  // the run's archive sorts before home.swk
}

}  // namespace
