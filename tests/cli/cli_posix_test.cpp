// stashwick-cli as a person sees it on a terminal (the progress line), and failures on cue
// through a preloaded library: Linux only, as they need a pseudo-terminal and LD_PRELOAD.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

const std::string kCli = STASHWICK_CLI;

// Runs argv on a pseudo-terminal (stdin, stdout and stderr) with extra environment settings
// and returns everything it wrote there.
testing_support::CommandResult RunOnTerminal(const std::vector<std::string>& argv,
                                             const std::vector<std::string>& env) {
  testing_support::CommandResult result;
  int master = -1;
  winsize size{};
  size.ws_col = 160;
  size.ws_row = 24;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return result;
  if (pid == 0) {
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the child has closed the terminal
    result.Output.append(buffer, static_cast<size_t>(n));
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST(Cli, ProgressOnATerminalCoversTheWholeBackupAcrossFolders) {
  TempDir dir;
  // The third name is too long for the line: it is shortened in the middle to fit.
  const std::string longName = "three" + std::string(150, 'x') + "end";
  for (const std::string& folder : {std::string("one"), std::string("two"), longName}) {
    fs::create_directories(dir.Host(folder));
    testing_support::WriteFileBytes(dir.Host(folder + "/data.bin"),
                                    testing_support::MakeData(1 << 20, 7));
  }
  fs::create_directories(dir.Host("slow"));
  // Writes to the archive are slowed so the line is drawn many times (at most ten a second);
  // entries reach the archive in few large writes, so each write is slow.
  const auto r = RunOnTerminal(
      {kCli, "backup", "-o", dir.Host("slow/out.swk"), dir.Host("one"), dir.Host("two"),
       dir.Host(longName)},
      {std::string("LD_PRELOAD=") + FAULT_SHIM, "ASAN_OPTIONS=verify_asan_link_order=0",
       "SWK_WRITE_PATH=" + dir.Host("slow/"), "SWK_WRITE_DELAY_US=250000"});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(r.Output.find("counting files..."), std::string::npos) << r.Output;
  // Every drawing of the line: percent, files done of the whole job's three.
  const std::regex line("([0-9]+)%  ([0-9])/([0-9]) files  ([0-9.]+ [KMG]?i?B) of 3\\.0 MiB");
  std::vector<int> percents, files;
  for (std::sregex_iterator it(r.Output.begin(), r.Output.end(), line), end; it != end; ++it) {
    percents.push_back(std::stoi((*it)[1]));
    files.push_back(std::stoi((*it)[2]));
    EXPECT_EQ((*it)[3], "3") << r.Output;
  }
  ASSERT_GE(percents.size(), 4u) << r.Output;
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << r.Output;
  EXPECT_TRUE(std::is_sorted(files.begin(), files.end())) << r.Output;
  EXPECT_EQ(percents.back(), 100) << r.Output;
  EXPECT_EQ(files.back(), 3) << r.Output;
  // The second and third folders are shown part-way, not from 0% again.
  EXPECT_TRUE(std::any_of(percents.begin(), percents.end(), [](int p) {
    return p > 40 && p < 100;
  })) << r.Output;
  EXPECT_NE(r.Output.find("Backed up 3 files (3.0 MiB)"), std::string::npos) << r.Output;
  EXPECT_TRUE(std::regex_search(r.Output, std::regex("/threex+\\.\\.\\.x+end/data\\.bin")))
      << r.Output;
  // Each drawing fits the terminal's 160 columns.
  for (size_t start = 0; (start = r.Output.find("\033[K", start)) != std::string::npos;) {
    start += 3;
    const size_t end = r.Output.find_first_of("\r\n", start);
    EXPECT_LE(std::min(end, r.Output.size()) - start, 160u);
  }
}

// A destination where no folder can be made: each item's line names the item, not only the
// folder that could not be made.
TEST(Cli, EachItemThatCannotBeWrittenIsNamed) {
  TempDir dir;
  fs::create_directories(dir.Host("data/one"));
  fs::create_directories(dir.Host("data/two"));
  for (const char* name : {"one/a.txt", "one/b.txt", "two/c.txt"})
    testing_support::WriteFileText(dir.Host(std::string("data/") + name), name);
  const std::string archive = dir.Host("out.swk");
  ASSERT_EQ(testing_support::Run({kCli, "backup", "-q", "-o", archive, dir.Host("data")}).ExitCode,
            0);
  fs::create_directories(dir.Host("ro"));
  const auto r = testing_support::Run(
      {"env", std::string("LD_PRELOAD=") + FAULT_SHIM, "ASAN_OPTIONS=verify_asan_link_order=0",
       "SWK_FAIL_MKDIR=" + dir.Host("ro/"), kCli, "extract", archive, "--to", dir.Host("ro")});
  EXPECT_EQ(r.ExitCode, 1) << r.Output;
  // Each named as it is in the backup, then why: the folder it needs, and the cause.
  for (const char* name : {"one/a.txt", "one/b.txt", "two/c.txt"}) {
    const std::string item = dir.Host(std::string("data/") + name);
    const std::string folder = dir.Host("ro") + fs::path(item).parent_path().string() + "/";
    EXPECT_NE(r.Output.find("skipped: Cannot restore \"" + item + "\": the folder \"" + folder +
                            "\" cannot be created: The disk is read-only.\n"),
              std::string::npos)
        << item << "\n"
        << r.Output;
  }
}

// test on a terminal counts against the archive's totals and redraws at most ten times a
// second, the line at 100% included.
TEST(Cli, TestOnATerminalShowsTheArchivesTotals) {
  TempDir dir;
  fs::create_directories(dir.Host("data"));
  for (int i = 0; i < 40; ++i) {
    testing_support::WriteFileBytes(dir.Host("data/f" + std::to_string(i) + ".bin"),
                                    testing_support::MakeData(64 << 10, static_cast<uint32_t>(i)));
  }
  const std::string archive = dir.Host("out.swk");
  ASSERT_EQ(testing_support::Run({kCli, "backup", "-q", "-o", archive, dir.Host("data")}).ExitCode,
            0);
  const auto started = std::chrono::steady_clock::now();
  const auto r = RunOnTerminal({kCli, "test", "--threads", "1", archive}, {});
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  const std::regex line("([0-9]+)%  ([0-9]+)/([0-9]+) files  ");
  int drawn = 0;
  for (std::sregex_iterator it(r.Output.begin(), r.Output.end(), line), end; it != end; ++it) {
    ++drawn;
    EXPECT_EQ((*it)[3], "42") << r.Output;  // the backup's checksum list and guide too
  }
  EXPECT_GE(drawn, 1) << r.Output;
  EXPECT_LE(drawn, 2 + static_cast<int>(seconds * 10)) << r.Output;
  EXPECT_NE(r.Output.find("OK: 42 files (2.5 MiB) checked"), std::string::npos) << r.Output;
}

}  // namespace
