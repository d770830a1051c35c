// stashwick-cli verify as a script sees it: a good backup passes, a flipped byte, a changed
// file on disk and usage mistakes are named with their exit status; the restore drill runs a
// fresh process with no saved password in a private folder it removes; and the guide every
// backup carries, followed word for word with unzip, 7z and sha256sum, gives the tree back.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "engine/component/base_archiver.h"
#include "engine/crypto/sha256.h"
#include "jobs/history/catalogue.h"
#include "jobs/verify/drill.h"
#include "platform/host_paths.h"
#include "platform/text.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileText;

const std::string kCli = STASHWICK_CLI;
// Used in three ways: written to the pw file, handed to RunDrill, and pasted unquoted into shell
// scripts. Keep it free of spaces, quotes and other characters the shell would interpret.
constexpr char kPassword[] = "drill-pass-1";

// testing_support::Run under a name the fixture's own members do not hide.
testing_support::CommandResult Exec(const std::vector<std::string>& argv,
                                    const std::string& workDir = "") {
  return testing_support::Run(argv, workDir);
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Every file below root (relative path -> bytes).
std::map<std::string, std::string> Files(const std::string& root) {
  // A sorted map lets two trees be compared with ==, names and bytes at once. Empty folders leave
  // no trace in it.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    const auto bytes = ReadFileBytes(e.path().string());
    // fs::relative resolves symbolic links before it forms the path. A link docs/link to b.txt is
    // therefore keyed docs/b.txt, with the same bytes, and adds no entry of its own. A test that
    // cares about a link has to check it with read_symlink.
    out[fs::relative(e.path(), root).string()] = std::string(bytes.begin(), bytes.end());
  }
  return out;
}

// Each test starts with a fresh folder holding three data files, an empty tmp, an empty config and
// a password file. archive_ is only a path until Backup() writes it, and a second Backup() writes
// to that same path.
class VerifyCli : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.Host("data/docs"));
    fs::create_directories(dir_.Host("tmp"));
    fs::create_directories(dir_.Host("config"));
    WriteFileText(dir_.Host("data/a.txt"), "alpha-data-in-a\n");
    WriteFileText(dir_.Host("data/docs/b.txt"), "bravo-data-in-b\n");
    WriteFileText(dir_.Host("data/docs/with space.txt"), "charlie\n");
    // The newline ends the line and is not part of the password: the guide test opens an archive
    // made with this file by giving 7z kPassword alone.
    WriteFileText(dir_.Host("pw"), std::string(kPassword) + "\n");
    archive_ = dir_.Host("b.swk");
  }
  // The CLI with no password in its environment, its own settings and temporary folder.
  testing_support::CommandResult Cli(std::vector<std::string> args) {
    // env wants its options first, then the assignments, then the program, so the caller's
    // arguments can simply be appended after kCli. Because TMPDIR points into the fixture,
    // LeftInTmp() sees what a run leaves behind.
    std::vector<std::string> argv = {"env", "-u", "STASHWICK_PASSWORD",
                                     "XDG_CONFIG_HOME=" + dir_.Host("config"),
                                     "TMPDIR=" + dir_.Host("tmp"), kCli};
    argv.insert(argv.end(), args.begin(), args.end());
    return Exec(argv);
  }
  // Has to return void for ASSERT_EQ to compile. A failed assertion leaves this helper only; the
  // calling test goes on.
  void Backup(bool encrypted = false) {
    std::vector<std::string> args = {"backup", "-q", "-o", archive_, dir_.Host("data")};
    // begin() + 1 puts the option just behind the subcommand: backup --password-file PW -q -o
    // ARCHIVE DATA.
    if (encrypted) args.insert(args.begin() + 1, {"--password-file", dir_.Host("pw")});
    const auto r = Cli(args);
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
  }
  // Looks at the top level only, which is enough: a folder left behind shows up as one name,
  // whatever it holds.
  std::vector<std::string> LeftInTmp() {
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir_.Host("tmp")))
      left.push_back(e.path().filename().string());
    return left;
  }
  TempDir dir_;
  std::string archive_;
};

TEST_F(VerifyCli, AGoodBackupPassesAndAFlippedByteIsNamed) {
  Backup();
  auto r = Cli({"verify", archive_});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  // The count exceeds the three data files because the archive also carries entries of its own,
  // such as RESTORE.txt and SHA256SUMS.
  EXPECT_TRUE(Has(r.Output, "OK: " + archive_ + " verified, 5 entries in 1 archive read"))
      << r.Output;

  std::vector<uint8_t> bytes = ReadFileBytes(archive_);
  const std::string data = "bravo-data-in-b";
  // The text can be found in the raw archive only while so small a file is stored neither
  // compressed nor encrypted; the assertion below stops the test if that changes. Flipping bit
  // 0x20 turns the first 'b' into 'B', so the length and the zip structure stay intact and only
  // the content is wrong.
  auto at = std::search(bytes.begin(), bytes.end(), data.begin(), data.end());
  ASSERT_NE(at, bytes.end());
  *at ^= 0x20;
  testing_support::WriteFileBytes(archive_, bytes);
  r = Cli({"verify", archive_});
  EXPECT_EQ(r.ExitCode, 1) << r.Output;
  EXPECT_TRUE(Has(r.Output, "damaged: " + dir_.Host("data/docs/b.txt") + " (")) << r.Output;
  EXPECT_TRUE(Has(r.Output, "Problems: 1 found in " + archive_)) << r.Output;
}

TEST_F(VerifyCli, UsageMistakesAndWhatCannotBeCheckedHaveTheirStatus) {
  Backup();
  struct Case {
    std::vector<std::string> Args;
    int Status;
    // Text the output must contain; it also labels the case when an expectation fails.
    const char* Says;
  };
  // Status 64 is for a command line that makes no sense, 2 for a well-formed request that cannot
  // be carried out. Status 1 is kept for checks that ran and found something, as the other tests
  // show. For --drill, 0 and 150 lie outside the range, while 1 and 100 are accepted further down.
  const std::vector<Case> cases = {
      {{"verify"}, 64, "no backup given"},
      {{"verify", archive_, "--at"}, 64, "--at needs a run number"},
      {{"verify", archive_, "--at", "0"}, 64, "--at needs a run number"},
      {{"verify", archive_, "--drill", "0"}, 64, "--drill needs a percentage"},
      {{"verify", archive_, "--drill", "150"}, 64, "--drill needs a percentage"},
      {{"verify", archive_, "--against"}, 64, "--against needs a folder"},
      {{"verify", archive_, "--against", "x", "--drill", "5"}, 64, "give one"},
      {{"verify", archive_, "--fast"}, 64, "unknown option '--fast'"},
      {{"verify", archive_, archive_}, 64, "only one backup"},
      {{"verify", dir_.Host("none.swk")}, 2, "does not exist"},
      {{"verify", archive_, "--at", "2"}, 2, "is a single backup"},
      {{"verify", archive_, "--against", dir_.Host("nowhere")}, 2, "does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Says);
    const auto r = Cli(c.Args);
    EXPECT_EQ(r.ExitCode, c.Status) << r.Output;
    EXPECT_TRUE(Has(r.Output, c.Says)) << r.Output;
  }
  const auto help = Cli({"verify", "--help"});
  EXPECT_EQ(help.ExitCode, 0);
  EXPECT_TRUE(Has(help.Output, "usage: stashwick-cli verify DEST"));
  EXPECT_TRUE(Has(Cli({"--help"}).Output, "verify DEST"));
}

TEST_F(VerifyCli, AgainstTheDiskNamesAChangedFile) {
  Backup();
  auto r = Cli({"verify", archive_, "--against", dir_.Host("data")});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_TRUE(Has(r.Output, "Same: 0 new, 0 changed, 0 deleted")) << r.Output;
  // The new text is exactly as long as the old one, 16 bytes, so the size cannot give the change
  // away; the report must name the SHA-256 as what differs.
  WriteFileText(dir_.Host("data/docs/b.txt"), "BRAVO-data-in-b\n");
  r = Cli({"verify", archive_, "--against", dir_.Host("data")});
  EXPECT_EQ(r.ExitCode, 1) << r.Output;
  EXPECT_TRUE(Has(r.Output, "changed: " + dir_.Host("data/docs/b.txt") + " (content: SHA-256)\n"))
      << r.Output;
  EXPECT_TRUE(Has(r.Output, "Differences: 0 new, 1 changed, 0 deleted")) << r.Output;
}

TEST_F(VerifyCli, TheDrillRestoresIntoAPrivateFolderAndRemovesIt) {
  // The encrypted round comes second on purpose: its archive is the one left for the one percent
  // drill after the loop, which is why that call passes the password file.
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted);
    Backup(encrypted);
    std::vector<std::string> args = {"verify", archive_, "--drill", "100"};
    if (encrypted) args.insert(args.end(), {"--password-file", dir_.Host("pw")});
    const auto r = Cli(args);
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_TRUE(Has(r.Output, "Drill OK: 3 of 3 files sampled (of 3)")) << r.Output;
    EXPECT_FALSE(Has(r.Output, kPassword));
    EXPECT_TRUE(LeftInTmp().empty());
  }
  // A sample of one in a hundred is still one file.
  const auto one = Cli({"verify", archive_, "--drill", "1", "--password-file", dir_.Host("pw")});
  EXPECT_TRUE(Has(one.Output, "Drill OK: 1 of 1 file sampled (of 3)")) << one.Output;
}

TEST_F(VerifyCli, ADrillOfADamagedBackupFailsAndStillRemovesItsFolder) {
  Backup();
  std::vector<uint8_t> bytes = ReadFileBytes(archive_);
  const std::string data = "alpha-data-in-a";
  auto at = std::search(bytes.begin(), bytes.end(), data.begin(), data.end());
  ASSERT_NE(at, bytes.end());
  *at ^= 0x20;
  testing_support::WriteFileBytes(archive_, bytes);
  const auto r = Cli({"verify", archive_, "--drill", "100"});
  EXPECT_EQ(r.ExitCode, 1) << r.Output;
  EXPECT_TRUE(Has(r.Output, "not restored: " + dir_.Host("data/a.txt"))) << r.Output;
  // Only a.txt was damaged, so the other two sampled files must still be restored and matched: one
  // bad entry does not end the drill.
  EXPECT_TRUE(Has(r.Output, "Drill failed: 2 of 3 files")) << r.Output;
  EXPECT_TRUE(LeftInTmp().empty());
}

TEST_F(VerifyCli, FilesKeptFromThePreviousBackupAreInItsChecksumList) {
  Backup();
  // The next run cannot list docs/: its files are kept from this backup, copied unread, and
  // the new SHA256SUMS must still cover them.
  std::vector<std::string> argv = {"env", "-u", "STASHWICK_PASSWORD",
                                   std::string("LD_PRELOAD=") + FAULT_SHIM,
                                   "ASAN_OPTIONS=verify_asan_link_order=0",
                                   "SWK_FAIL_DIR=" + dir_.Host("data/docs"), kCli, "backup",
                                   "-q", "-o", archive_, dir_.Host("data")};
  // env sets LD_PRELOAD for the CLI alone, not for itself or the test. AddressSanitizer normally
  // refuses to start when another library is loaded ahead of its runtime, hence the ASAN_OPTIONS
  // entry. Status 1 is expected here, because the run reports the folder it could not list and
  // still writes the archive.
  auto r = Exec(argv);
  ASSERT_EQ(r.ExitCode, 1) << r.Output;
  ASSERT_TRUE(Has(r.Output, "files below it were kept from the backup of")) << r.Output;
  r = Cli({"verify", archive_});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_FALSE(Has(r.Output, "unlisted")) << r.Output;
  REQUIRE_TOOL(unzip, "unzip");
  const auto sums = Exec({unzip, "-p", archive_, "SHA256SUMS"});
  // The leading slash is dropped so that only the rest of the path has to match, however the list
  // begins it. The newline ties the match to the end of a line, so a longer name cannot satisfy
  // it.
  EXPECT_TRUE(Has(sums.Output, dir_.Host("data/docs/b.txt").substr(1) + "\n")) << sums.Output;
}

// A set of three runs written by hand (the archives with the engine, each with its catalogue):
// run 1 holds a.txt, run 2 b.txt, run 3 c.txt; run 3's catalogue refers to the others.
TEST_F(VerifyCli, ASetIsCheckedStateByStateAndAMissingArchiveIsNamed) {
  // Run 1 has the plain name, and that is the path given to verify below; the expected answer is
  // nevertheless the state of run 3, so the later archives have to be found from it.
  const std::map<uint32_t, std::string> names = {{1, "home.swk"},
                                                 {2, "home.0002.2026-12-16T10-00-00.swk"},
                                                 {3, "home.0003.2026-12-17T10-00-00.swk"}};
  // Slot 0 is a filler so that the run number, which starts at 1, can serve as the index.
  const std::string files[] = {"", "/home/ann/a.txt", "/home/ann/b.txt", "/home/ann/c.txt"};
  for (uint32_t run = 1; run <= 3; ++run) {
    jobs::history::TCatalogue catalogue;
    catalogue.Run = run;
    catalogue.Started = "2026-12-17T10:00:00.000000000Z";
    // Each catalogue lists the whole state at its run. For run 3 this gives a.txt referring to run
    // 1, b.txt referring to run 2, and c.txt with its own size and hash and 0 as the reference.
    for (uint32_t r = 1; r <= run; ++r) {
      catalogue.ArchiveNames[r] = names.at(r);
      if (r < run) {
        catalogue.Records.push_back({files[r], std::nullopt, r});
        continue;
      }
      jobs::history::TFileVersion v;
      v.DataRun = run;
      v.Size = files[run].size();
      v.Mode = 0100644;
      engine::TSha256 sha;
      sha.Update(files[run].data(), files[run].size());  // each file holds its own path
      v.Sha256 = sha.Final();
      catalogue.Records.push_back({files[run], v, 0});
    }
    // The catalogue is itself an item of the archive, so it has to be complete before the update
    // begins. The file item takes the name a backup would give it, C: followed by the path, and
    // its bytes must be those hashed above or verify would report damage.
    engine::TZipArchiver zip;
    zip.FileName = dir_.Engine(names.at(run));
    zip.OpenStore(engine::kModeCreate);
    zip.BeginUpdate();
    const std::string text = jobs::history::WriteCatalogue(catalogue);
    zip.AddBytesItem(jobs::history::kCatalogueEntryName, {text.begin(), text.end()}, false);
    zip.AddBytesItem(u"C:" + platform::Utf8ToUtf16(files[run]),
                     {files[run].begin(), files[run].end()}, false);
    zip.EndUpdate();
    zip.CloseStore();
  }
  const std::string dest = dir_.Host("home.swk");
  auto r = Cli({"verify", dest});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_TRUE(Has(r.Output, "OK: " + dest + " (state of run 3) verified")) << r.Output;
  // Run 3's own archive and catalogue are still there, so its state can be checked except for
  // b.txt: status 1. State 1 needs only home.swk and still passes. State 2 has lost the very
  // archive that describes it, so nothing can be checked: status 2.
  fs::remove(dir_.Host(names.at(2)));
  r = Cli({"verify", dest});
  EXPECT_EQ(r.ExitCode, 1) << r.Output;
  EXPECT_TRUE(Has(r.Output, "missing archive: " + names.at(2) + " (its 1 file cannot be checked)"))
      << r.Output;
  r = Cli({"verify", dest, "--at", "1"});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  r = Cli({"verify", dest, "--at", "2"});
  EXPECT_EQ(r.ExitCode, 2) << r.Output;
  EXPECT_TRUE(Has(r.Output, "Run 2 of the backup set")) << r.Output;
}

// The drill's restore process, watched through a wrapper around the command line: what its
// folder's mode is, whether any password reached it other than on standard input, and that
// it found no settings of ours (where a saved password lives).
TEST_F(VerifyCli, TheDrillsProcessGetsThePasswordOnlyOnItsInput) {
  Backup(true);
  const std::string log = dir_.Host("log");
  const std::string wrapper = dir_.Host("wrapper.sh");
  // The folder examined is the parent of the --to target. The script uses up the first input line
  // to compare it, so it has to feed that line to the real CLI again, which then replaces the
  // shell through exec.
  WriteFileText(wrapper,
                "#!/bin/sh\n"
                "target=\"\"; prev=\"\"\n"
                "for a; do [ \"$prev\" = --to ] && target=$a; prev=$a; done\n"
                "stat -c %a \"$(dirname \"$target\")\" >> '" + log + "'\n"
                "[ -z \"$STASHWICK_PASSWORD\" ] && echo no-env-password >> '" + log + "'\n"
                "[ -d \"$XDG_CONFIG_HOME\" ] || echo no-settings >> '" + log + "'\n"
                "read -r line\n"
                "[ \"$line\" = '" + std::string(kPassword) + "' ] && echo stdin-password >> '" + log + "'\n"
                "printf '%s\\n' \"$line\" | exec '" + kCli + "' \"$@\"\n");
  fs::permissions(wrapper, fs::perms::owner_all);
  // A decoy: the drill has to strip it from its child's environment, or the wrapper does not log
  // no-env-password. RunDrill is called in this process so that Program can name the wrapper,
  // which is why the variables are set on the test itself.
  setenv("STASHWICK_PASSWORD", "not-for-the-child", 1);
  setenv("TMPDIR", dir_.Host("tmp").c_str(), 1);
  jobs::verify::TDrillRequest request;
  request.Dest = platform::HostToEnginePath(archive_);
  request.Password = kPassword;
  // Half of three files is 1.5; the drill is expected to round up and sample 2.
  request.Percent = 50;
  request.Program = wrapper;
  request.Seed = 7;
  const jobs::verify::TDrillReport report = jobs::verify::RunDrill(request);
  // Cleared before the first ASSERT, which could leave the test early and let both variables leak
  // into later tests of this process.
  unsetenv("STASHWICK_PASSWORD");
  unsetenv("TMPDIR");
  ASSERT_TRUE(report.Completed);
  // The message is evaluated only when the expectation fails, that is when the list has a first
  // element.
  EXPECT_TRUE(report.Problems.empty()) << report.Problems.front();
  EXPECT_EQ(report.Sampled, 2);
  EXPECT_EQ(report.Matched, 2);
  const auto logged = ReadFileBytes(log);
  // The whole log is compared, and the wrapper appends to it, so a second start of the process
  // would fail here too.
  EXPECT_EQ(std::string(logged.begin(), logged.end()),
            "700\nno-env-password\nno-settings\nstdin-password\n");
  EXPECT_FALSE(fs::exists(report.Folder));
  EXPECT_TRUE(LeftInTmp().empty());
}

// RESTORE.txt's commands, as a person would type them: each indented line of its recipe,
// with BACKUP.swk the archive, "(or: ...)" taken as the alternative and other parenthesised
// remarks left out.
std::vector<std::string> GuideCommands(const std::string& guide, bool alternative) {
  // As an example, an indented line "unzip A  (or: 7z x A)" gives "unzip A", or "7z x A" when the
  // alternative is wanted. A line without an alternative gives its plain command in both modes.
  std::vector<std::string> commands;
  std::istringstream lines(guide);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  ", 0) != 0) continue;
    line = line.substr(2);
    const size_t remark = line.find("  (");
    std::string command = line.substr(0, remark);
    if (alternative && remark != std::string::npos && line.find("(or: ", remark) != std::string::npos) {
      // Skips the five characters of "(or: " and takes the rest of the line, so the closing
      // parenthesis must be the last character of the line.
      command = line.substr(line.find("(or: ") + 5);
      command.pop_back();  // ')'
    }
    while (!command.empty() && command.back() == ' ') command.pop_back();
    commands.push_back(command);
  }
  return commands;
}

TEST_F(VerifyCli, TheGuideFollowedWithStockToolsGivesTheTreeBack) {
  REQUIRE_TOOL(unzip, "unzip");
  REQUIRE_TOOL(sevenZip, "7z");
  REQUIRE_TOOL(sha256sum, "sha256sum");
  // A link is restored as a link, which sha256sum -c would read through.
  fs::create_symlink("b.txt", dir_.Host("data/docs/link"));
  struct Case {
    const char* Name;
    bool Encrypted;
    bool SevenZip;
  };
  // The cases share archive_, each Backup() writing it anew, but work in folders of their own:
  // by-unzip, by-7z and by-7z-enc.
  for (const Case c : {Case{"unzip", false, false}, Case{"7z", false, true},
                       Case{"7z with the password", true, true}}) {
    SCOPED_TRACE(c.Name);
    Backup(c.Encrypted);
    const std::string work = dir_.Host(std::string("by-") + (c.SevenZip ? "7z" : "unzip") +
                                       (c.Encrypted ? "-enc" : ""));
    fs::create_directories(work);
    fs::copy_file(archive_, work + "/BACKUP.swk");
    // No password is given even for the encrypted backup: the guide has to be readable by someone
    // who has not yet learnt how to open the rest.
    ASSERT_EQ(Exec({unzip, "-o", "-q", archive_, "RESTORE.txt", "-d", work}).ExitCode, 0);
    const auto text = ReadFileBytes(work + "/RESTORE.txt");
    const std::vector<std::string> commands =
        GuideCommands(std::string(text.begin(), text.end()), c.SevenZip);
    // Guards against a guide whose layout the parser no longer understands, which would yield an
    // empty script that succeeds. A step added to or removed from the recipe changes this number.
    ASSERT_EQ(commands.size(), 4u);
    // Without set -e the script's status would be that of its last command, and a failed step
    // before it would go unnoticed.
    std::string script = "set -e\n";
    // Taken by value because the line may be edited. 7z wants the password joined to its switch,
    // so "7z x" becomes "7z x -pdrill-pass-1" and the rest of the line stays as it was.
    for (std::string command : commands) {
      // 7z asks for the password on the terminal; a script answers it with -p.
      if (c.Encrypted && command.rfind("7z x", 0) == 0)
        command.replace(0, 4, std::string("7z x -p") + kPassword);
      script += command + "\n";
    }
    const auto r = Exec({"sh", "-c", script}, work);
    ASSERT_EQ(r.ExitCode, 0) << script << r.Output;
    // Asks for at least one file reported as good, so a checksum list that covers nothing does not
    // pass.
    EXPECT_TRUE(Has(r.Output, ": OK")) << r.Output;
    EXPECT_FALSE(Has(r.Output, "FAILED")) << r.Output;
    // Entry names begin with C: and the absolute path, so stock tools recreate that whole path
    // below restored.
    EXPECT_EQ(Files(work + "/restored/C:" + dir_.Host("data")), Files(dir_.Host("data")));
    EXPECT_EQ(fs::read_symlink(work + "/restored/C:" + dir_.Host("data/docs/link")), "b.txt");
    // The password file is passed for the unencrypted backups as well, where verify must accept it
    // and still succeed.
    EXPECT_EQ(Cli({"verify", archive_, "--password-file", dir_.Host("pw")}).ExitCode, 0);
  }
}

}  // namespace
