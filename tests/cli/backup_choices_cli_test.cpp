// The backup's choices on the command line: a password (AES-256 that 7-Zip opens, asked once
// per archive, a wrong one failing with status 2 and the archive named, never written to a
// file), leave-out rules counted in the summary, one file system on a real mount, and the
// dry run that lists exactly what the backup then stores.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "platform/file_facts.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::WriteFileText;

// Drives the built command-line program as a child process and judges it from outside, by exit
// status, by the text it prints and by the files it leaves. Listed and Would turn the program's
// own listings into sets of host paths, so what a dry run promised can be compared with what an
// archive holds. TypeOnTerminal replaces the plain run where a prompt has to be answered. The
// tests each work in a temporary folder of their own, and most first make an archive that the
// later steps read, so an ASSERT guards the steps on which the rest depends.
const std::string kCli = STASHWICK_CLI;
// Content for a CACHEDIR.TAG file, so that --exclude-caches has a folder to recognise. The
// signature comes from the platform code and not from a copy here, so the two cannot drift apart.
const std::string kTag = std::string(platform::kCacheTagSignature) + "\n";

// Stored files of an archive as `list` shows them (host paths), sorted.
std::set<std::string> Listed(const std::string& archive) {
  // The exit status is not looked at: a failed `list` yields few or no names, and the callers
  // compare with sets that are not empty, so it still shows up as a mismatch.
  const auto r = testing_support::Run({kCli, "list", archive});
  std::set<std::string> names;
  std::istringstream in(r.Output);
  for (std::string line; std::getline(in, line);) {
    // The path starts at the first slash that follows two blanks. For "9 B  /tmp/x/a.txt" the find
    // stops at the blanks, and adding 2 leaves "/tmp/x/a.txt". Lines without such a column are
    // passed over, and a name ending in a slash is a folder, which the callers do not expect in
    // the set.
    const size_t name = line.find("  /");
    if (name != std::string::npos && line.back() != '/') names.insert(line.substr(name + 2));
  }
  return names;
}

// "would back up   PATH" lines of a dry run, the paths sorted.
std::set<std::string> Would(const std::string& output, const std::string& verb) {
  std::set<std::string> names;
  std::istringstream in(output);
  // The path is cut at the fixed column 16, so a verb must be passed with its padding: "would back
  // up   " and "would leave out " are both 16 characters long. A shorter prefix would still match
  // but leave blanks or letters in front of the path.
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(verb)) names.insert(line.substr(16));
  return names;
}

// Runs argv on a pseudo-terminal and answers each prompt in turn once it has been shown;
// returns everything the terminal showed.
testing_support::CommandResult TypeOnTerminal(
    const std::vector<std::string>& argv,
    const std::vector<std::pair<std::string, std::string>>& answers) {
  testing_support::CommandResult result;
  int master = -1;
  // forkpty makes the new terminal the child's standard input, output and error, so prompts, error
  // messages and any echoed typing all arrive through master.
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return result;
  if (pid == 0) {
    unsetenv("STASHWICK_PASSWORD");  // the answers typed are the only password
    std::vector<char*> args;
    // execv takes pointers to non-const characters but does not change them. The strings belong to
    // argv, which stays alive until the new program replaces this one.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // No search through PATH takes place, so argv[0] has to be a path to the program.
    execv(args[0], args.data());
    // Reached only when execv failed. _exit skips the exit handlers and stream buffers inherited
    // from the test process, which would otherwise run or be flushed a second time; 127 is the
    // shell's status for a command that could not be started.
    _exit(127);
  }
  // Index of the answer still to be given. It moves on only after a line was written, so prompts
  // are answered strictly in the order of the list.
  size_t next = 0;
  size_t seen = 0;  // output up to here already answered
  char buffer[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    // Ten seconds without output end the conversation, so a program waiting for input nobody will
    // type does not hang the test.
    if (poll(&p, 1, 10000) <= 0) break;
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the child has closed the terminal
    result.Output.append(buffer, static_cast<size_t>(n));
    // The search covers all output since the last answered prompt and not just the latest piece,
    // because one read may end in the middle of a prompt.
    const size_t at =
        next < answers.size() ? result.Output.find(answers[next].first, seen) : std::string::npos;
    if (at != std::string::npos) {
      // Give the program the moment it needs to switch the echo off after its prompt.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const std::string line = answers[next].second + "\n";
      if (write(master, line.data(), line.size()) < 0) break;
      // Moves past the answered prompt, so its text cannot match again. With "Password: " at
      // offset 0 the next search starts at 10.
      seen = at + answers[next].first.size();
      ++next;
    }
  }
  // Closing comes before waiting: a child still reading from the terminal gets a hangup, where
  // waiting first could block for good.
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status and is reported as -1, which none of the expected
  // statuses equals.
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The parameter chooses the backup mode: true adds --small, false leaves the default.
class CliPassword : public ::testing::TestWithParam<bool> {};

// Makes one protected archive, then has separate readers open it: 7-Zip with the right and the
// wrong password, bsdtar where it is installed, unzip for the names, and last the program's own
// restore. The extracted bytes are compared with the source, since an exit status alone would not
// show damaged content.
TEST_P(CliPassword, SevenZipOpensOurAesBackupWithThePasswordAndOnlyWithIt) {
  REQUIRE_TOOL(sevenZip, "7z");
  TempDir dir;
  fs::create_directories(dir.Host("data/sub"));
  const auto big = testing_support::MakeData(300000, 3, true);
  testing_support::WriteFileBytes(dir.Host("data/sub/big.bin"), big);
  WriteFileText(dir.Host("data/a.txt"), "private words");
  // The line end closes the line and is not part of the password, while the blank inside is: 7-Zip
  // is given "s3cret pass" below and must open the archive with it.
  WriteFileText(dir.Host("pw"), "s3cret pass\n");
  const std::string archive = dir.Host("out.swk");
  std::vector<std::string> argv = {kCli, "backup", "--password-file", dir.Host("pw"),
                                   "-o", archive,  dir.Host("data")};
  // Position 2 lies just behind the program and the word "backup", so the option lands among the
  // options of that command.
  if (GetParam()) argv.insert(argv.begin() + 2, "--small");
  auto r = testing_support::Run(argv);
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  // regex_match has to cover the whole output, so an extra warning or progress line fails the test
  // too.
  EXPECT_TRUE(std::regex_match(r.Output, std::regex("Backed up 2 files .*\\), protected with a "
                                                    "password, in [0-9.]+ s\\.\n")))
      << r.Output;

  r = testing_support::Run({sevenZip, "t", "-ps3cret pass", archive});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(r.Output.find("Everything is Ok"), std::string::npos) << r.Output;
  // Without this check an archive that was never encrypted would pass the step above as well.
  r = testing_support::Run({sevenZip, "t", "-pwrong", archive});
  EXPECT_NE(r.ExitCode, 0) << r.Output;
  // 7-Zip keeps the drive of a stored name as a folder of its own.
  r = testing_support::Run({sevenZip, "x", "-ps3cret pass", "-o" + dir.Host("7z"), archive});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(testing_support::ReadFileBytes(dir.Host("7z") + "/C:" + dir.Host("data/sub/big.bin")),
            big);
  // libarchive is a second, independent reader of WinZip AES.
  if (const auto bsdtar = testing_support::FindTool("bsdtar")) {
    // bsdtar changes into the -C folder and does not create it.
    fs::create_directories(dir.Host("bsdtar"));
    r = testing_support::Run(
        {*bsdtar, "-x", "--passphrase", "s3cret pass", "-f", archive, "-C", dir.Host("bsdtar")});
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    // Unlike 7-Zip, bsdtar drops the drive, so the host path follows directly below the target
    // folder.
    EXPECT_EQ(testing_support::ReadFileBytes(dir.Host("bsdtar") + dir.Host("data/sub/big.bin")),
              big);
    // Extracts into the folder already filled by the right password, so only the status can tell
    // the outcome here; the files present prove nothing.
    r = testing_support::Run(
        {*bsdtar, "-x", "--passphrase", "wrong", "-f", archive, "-C", dir.Host("bsdtar")});
    EXPECT_NE(r.ExitCode, 0) << r.Output;
  }
  // The names stay readable to anyone: the help and the wizard say so.
  REQUIRE_TOOL(unzip, "unzip");
  r = testing_support::Run({unzip, "-l", archive});
  EXPECT_NE(r.Output.find("data/a.txt"), std::string::npos) << r.Output;

  // Our own reader: the right password restores every byte.
  r = testing_support::Run(
      {kCli, "restore", "--password-file", dir.Host("pw"), archive, "--to", dir.Host("back")});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(testing_support::ReadFileBytes(dir.Host("back") + dir.Host("data/sub/big.bin")), big);
}

// Bool() runs the test with false and true; the lambda makes the names end in Fast and Small in
// place of 0 and 1.
INSTANTIATE_TEST_SUITE_P(BothModes, CliPassword, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Small" : "Fast"; });

// Runs each reading command with a wrong password and with none, expecting the exact message,
// status 2 and no output folder. The suite name may be shared with the parameterized test above
// because gtest puts BothModes/ in front of that one.
TEST(CliPassword, AWrongOrMissingPasswordFailsWithStatusTwoNamingTheArchive) {
  TempDir dir;
  fs::create_directories(dir.Host("data"));
  WriteFileText(dir.Host("data/a.txt"), "a");
  const std::string archive = dir.Host("out.swk");
  // The status of a pipeline is that of its last command, so ExitCode is the backup's and not
  // printf's. The single quotes keep the paths whole in the shell.
  auto r = testing_support::Run({"/bin/sh", "-c",
                                 "printf 'right\\n' | '" + kCli + "' backup --password-stdin -o '" +
                                     archive + "' '" + dir.Host("data") + "'"});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  WriteFileText(dir.Host("wrong"), "wrong\n");
  const std::string wrong = "stashwick-cli: " + archive + ": the password is wrong\n";
  const std::string missing = "stashwick-cli: " + archive +
                              ": the archive is protected with a password; give it with "
                              "--password-file FILE or --password-stdin\n";
  struct Case {
    std::vector<std::string> args;
    std::string output;
  };
  const std::vector<Case> cases = {
      {{"restore", "--password-file", dir.Host("wrong"), archive}, wrong},
      {{"restore", archive, "--to", dir.Host("out"), "--dry-run"}, missing},
      {{"extract", "--password-file", dir.Host("wrong"), archive, "--to", dir.Host("out")}, wrong},
      {{"extract", archive, "--to", dir.Host("out")}, missing},
      {{"test", "--password-file", dir.Host("wrong"), archive}, wrong},
      {{"test", archive}, missing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    // A password variable inherited from the caller's environment would be picked up and change
    // the outcome of the cases that give none, so env removes it first.
    std::vector<std::string> argv = {"/usr/bin/env", "-u", "STASHWICK_PASSWORD", kCli};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    r = testing_support::Run(argv);
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.Output, c.output);
    // Both the refusal and the dry run have to come before the target folder is created.
    EXPECT_FALSE(fs::exists(dir.Host("out")));
  }
  // The environment variable and standard input serve the same.
  r = testing_support::Run({"/usr/bin/env", "STASHWICK_PASSWORD=right", kCli, "test", archive});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  r = testing_support::Run(
      {"/bin/sh", "-c",
       "printf 'right\\n' | '" + kCli + "' test --password-stdin '" + archive + "'"});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
}

// With standard input on a terminal, --password-stdin prompts and asks a second time. Two
// different answers must leave no archive; then the same command with equal answers succeeds.
TEST(CliPassword, OnATerminalThePasswordIsTypedTwiceWithoutEcho) {
  TempDir dir;
  fs::create_directories(dir.Host("data"));
  WriteFileText(dir.Host("data/a.txt"), "a");
  const std::string archive = dir.Host("out.swk");
  const std::vector<std::string> argv = {kCli, "backup", "--password-stdin",
                                         "-o", archive,  dir.Host("data")};
  auto r = TypeOnTerminal(argv,
                          {{"Password: ", "Typed-0nce"}, {"Repeat the password: ", "Typed-Twice"}});
  EXPECT_EQ(r.ExitCode, 2) << r.Output;
  EXPECT_NE(r.Output.find("stashwick-cli: the two passwords are not the same"), std::string::npos)
      << r.Output;
  EXPECT_FALSE(fs::exists(archive));
  r = TypeOnTerminal(argv, {{"Password: ", "Typed-0nce"}, {"Repeat the password: ", "Typed-0nce"}});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  // The terminal output holds whatever was echoed, so finding the password there would mean the
  // echo was still on while it was typed.
  EXPECT_EQ(r.Output.find("Typed-0nce"), std::string::npos) << r.Output;
  // Reading asks once, without echo, and takes the right answer.
  r = TypeOnTerminal({kCli, "test", archive}, {{"Password for " + archive + ": ", "Typed-0nce"}});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(r.Output.find("Typed-0nce"), std::string::npos) << r.Output;
}

// Sends the program's home and its config, state and cache folders into the temporary folder, runs
// a backup, a test and a restore with a password, then searches the files found there for its
// text.
TEST(CliPassword, NoFileTheProgramWritesHoldsThePassword) {
  TempDir dir;
  fs::create_directories(dir.Host("home"));
  fs::create_directories(dir.Host("data"));
  WriteFileText(dir.Host("data/a.txt"), "a");
  const std::string password = "Unmistakable-Passw0rd";
  WriteFileText(dir.Host("pw"), password);
  const std::string archive = dir.Host("out.swk");
  const std::vector<std::string> env = {"/usr/bin/env",
                                        "HOME=" + dir.Host("home"),
                                        "XDG_CONFIG_HOME=" + dir.Host("home/config"),
                                        "XDG_STATE_HOME=" + dir.Host("home/state"),
                                        "XDG_CACHE_HOME=" + dir.Host("home/cache"),
                                        kCli};
  // Puts the env prefix before every command; a run without it would write to the real home, where
  // the scan does not look.
  const auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), env.begin(), env.end());
    return testing_support::Run(args);
  };
  ASSERT_EQ(
      run({"backup", "--password-file", dir.Host("pw"), "-o", archive, dir.Host("data")}).ExitCode,
      0);
  ASSERT_EQ(run({"test", "--password-file", dir.Host("pw"), archive}).ExitCode, 0);
  ASSERT_EQ(run({"restore", "--password-file", dir.Host("pw"), archive, "--to", dir.Host("back")})
                .ExitCode,
            0);
  // Proves that the redirection took effect: the settings were written inside the folder scanned
  // next.
  ASSERT_TRUE(fs::exists(dir.Host("home/config/stashwick/stashwick.conf")));
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir.Host())) {
    // The password file was written by the test itself and is the one place where the text
    // belongs.
    if (!entry.is_regular_file() || entry.path() == dir.Host("pw")) continue;
    ++files;
    const auto bytes = testing_support::ReadFileBytes(entry.path().string());
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.find(password), std::string::npos) << entry.path();
  }
  // Keeps the scan from passing on an empty folder. The source file, the archive, the restored
  // copy and the settings file already make four.
  EXPECT_GE(files, 3);
}

// Seven files meet five rules and only main.c stays. Left out are main.o by *.o, out.bin by its
// folder, CACHEDIR.TAG and c.bin with the tagged cache, big.bin with 5000 bytes against a limit of
// 4K, and notes.tmp by the pattern file: six in all.
TEST(CliLeaveOut, RulesAreCountedInTheSummaryAndTheDryRunListsWhatTheBackupStores) {
  TempDir dir;
  for (const char* f : {"data/src", "data/build", "data/cache/deep", "data/keep"})
    fs::create_directories(dir.Host(f));
  WriteFileText(dir.Host("data/src/main.c"), "int main;");
  WriteFileText(dir.Host("data/src/main.o"), "object");
  WriteFileText(dir.Host("data/build/out.bin"), "built");
  WriteFileText(dir.Host("data/cache/CACHEDIR.TAG"), kTag);
  WriteFileText(dir.Host("data/cache/deep/c.bin"), std::string(100, 'c'));
  WriteFileText(dir.Host("data/keep/big.bin"), std::string(5000, 'b'));
  WriteFileText(dir.Host("data/keep/notes.tmp"), "tmp");
  // The comment and the blank line must not count as patterns; only *.tmp is a rule.
  WriteFileText(dir.Host("patterns"), "# scratch files\n\n*.tmp\n");
  const std::string archive = dir.Host("out.swk");
  const std::vector<std::string> rules = {"--exclude",
                                          "*.o",
                                          "--exclude",
                                          dir.Host("data/build/"),
                                          "--exclude-from",
                                          dir.Host("patterns"),
                                          "--exclude-caches",
                                          "--exclude-larger-than",
                                          "4K"};
  std::vector<std::string> argv = {kCli, "backup", "--dry-run"};
  argv.insert(argv.end(), rules.begin(), rules.end());
  argv.insert(argv.end(), {"-o", archive, dir.Host("data")});
  auto r = testing_support::Run(argv);
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_FALSE(fs::exists(archive));
  const std::set<std::string> would = Would(r.Output, "would back up   ");
  const std::set<std::string> leftOut = Would(r.Output, "would leave out ");
  EXPECT_EQ(would, (std::set<std::string>{dir.Host("data/src/main.c")}));
  EXPECT_EQ(leftOut.size(), 6u) << r.Output;
  // The 9 bytes are the length of "int main;". The closing $ demands that the summary is the last
  // thing printed.
  EXPECT_TRUE(std::regex_search(
      r.Output, std::regex("\nDry run: would back up 1 file \\(9 B\\) into " + archive +
                           ", leaving out 6 files, [0-9.]+ KiB by your rules; nothing was "
                           "written\\.\n$")))
      << r.Output;

  // Removes --dry-run, which stands at index 2, so the real backup runs with exactly the same
  // rules and paths.
  argv.erase(argv.begin() + 2);
  r = testing_support::Run(argv);
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_TRUE(std::regex_match(r.Output, std::regex("Backed up 1 file .* in [0-9.]+ s; left out "
                                                    "6 files, [0-9.]+ KiB by your rules\\.\n")))
      << r.Output;
  // The point of the test: the archive holds the very set of files the dry run announced.
  EXPECT_EQ(Listed(archive), would);
}

// Backs up the same folder twice with a tmpfs mounted inside it, once crossing into the mount and
// once with --one-file-system. The archives lie outside the mount point, so they can still be
// listed after the mount is gone.
TEST(CliLeaveOut, OneFileSystemStaysOffAMountBelowTheFolder) {
  REQUIRE_TOOL(unshare, "unshare");
  TempDir dir;
  fs::create_directories(dir.Host("data/mnt"));
  WriteFileText(dir.Host("data/a.txt"), "a");
  // A private mount namespace: the tmpfs is seen by this command alone and goes with it.
  const auto backup = [&](const std::string& options, const std::string& archive) {
    return testing_support::Run({unshare, "--mount", "--propagation", "private", "/bin/sh", "-c",
                                 "mount -t tmpfs none '" + dir.Host("data/mnt") +
                                     "' && echo m > '" + dir.Host("data/mnt/m.txt") + "' && '" +
                                     kCli + "' backup " + options + " -o '" + archive + "' '" +
                                     dir.Host("data") + "'"});
  };
  auto r = backup("", dir.Host("all.swk"));
  // Mounting needs rights that not every machine grants. The && chain then stops before the
  // backup, so a failure without an archive is a skip, while a failure that left one goes on to
  // the checks.
  if (r.ExitCode != 0 && !fs::exists(dir.Host("all.swk")))
    GTEST_SKIP() << "cannot mount a tmpfs here: " << r.Output;
  EXPECT_EQ(Listed(dir.Host("all.swk")),
            (std::set<std::string>{dir.Host("data/a.txt"), dir.Host("data/mnt/m.txt")}));
  r = backup("--one-file-system", dir.Host("one.swk"));
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  // The 2 bytes are what echo wrote: the letter m and a line end.
  EXPECT_NE(r.Output.find("left out 1 file, 2 B by your rules"), std::string::npos) << r.Output;
  EXPECT_EQ(Listed(dir.Host("one.swk")), (std::set<std::string>{dir.Host("data/a.txt")}));
  EXPECT_FALSE(fs::exists(dir.Host("data/mnt/m.txt")));  // the mount went with its namespace
}

// Wrong usage gives status 64 and a first line naming the command and the option, whereas an empty
// password file, found only when it is read, gives status 2.
TEST(CliLeaveOut, UsageErrorsNameTheOption) {
  TempDir dir;
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"backup", "-o", "a.swk", "f", "--password-file"}, "--password-file needs a file"},
      {{"backup", "--password-stdin", "--password-file", "p", "-o", "a.swk", "f"},
       "give --password-file or --password-stdin, not both"},
      {{"backup", "--exclude-larger-than", "big", "-o", "a.swk", "f"},
       "--exclude-larger-than needs a size (750, 10K, 1.5M, 2G)"},
      {{"backup", "-o", "a.swk", "f", "--exclude"}, "--exclude needs a pattern"},
      {{"backup", "--exclude-from", dir.Host("none"), "-o", "a.swk", "f"},
       "cannot read the pattern file " + dir.Host("none")},
      {{"restore", "a.swk", "--password-file"}, "--password-file needs a file"},
  };
  for (const auto& [args, what] : cases) {
    SCOPED_TRACE(what);
    std::vector<std::string> argv = {kCli};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r = testing_support::Run(argv, dir.Host());
    EXPECT_EQ(r.ExitCode, 64);
    // Only the first line is compared, so the program may print further help below it.
    EXPECT_EQ(r.Output.substr(0, r.Output.find('\n')), "stashwick-cli " + args[0] + ": " + what)
        << r.Output;
  }
  // Without its line end nothing is left of this line, so it counts as an empty password, which
  // must be refused before an archive appears.
  WriteFileText(dir.Host("empty"), "\n");
  const auto r = testing_support::Run(
      {kCli, "backup", "--password-file", dir.Host("empty"), "-o", "a.swk", "."}, dir.Host());
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_EQ(r.Output, "stashwick-cli: the password file " + dir.Host("empty") + " is empty\n");
  EXPECT_FALSE(fs::exists(dir.Host("a.swk")));
}

}  // namespace
