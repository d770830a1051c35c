// stashwick-cli as a script sees it: exit statuses, output rows, help, usage errors and the
// summary line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>

#include "platform/host_paths.h"
#include "platform/text.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RegexQuoted;
using testing_support::TempDir;

// Each test runs the built program as a child process through testing_support::Run and judges it
// by exit status, captured output and the files left in a TempDir. The statuses expected here are
// 0 for success, 1 when test finds a damaged item, 2 when a well-formed command cannot be carried
// out and 64 for a usage error. SmallBackup, further down, makes the archive for the tests on
// patterns and on wrong kinds of path.
const std::string kCli = STASHWICK_CLI;

TEST(Cli, HelpAndVersion) {
  for (const char* command : {"backup", "restore", "list", "extract", "test"}) {
    SCOPED_TRACE(command);
    // No archive or folder is given, so --help has to win over the check for missing arguments: a
    // bare "restore" exits with 64 in the next test, "restore --help" with 0.
    auto r = testing_support::Run({kCli, command, "--help"});
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_NE(r.Output.find("usage: stashwick-cli"), std::string::npos);
  }
  const auto r = testing_support::Run({kCli, "--version"});
  EXPECT_EQ(r.ExitCode, 0);
  // regex_match must cover the whole output and "." does not match a newline, so a second line
  // after the version fails the test.
  EXPECT_TRUE(std::regex_match(r.Output, std::regex("stashwick-cli [0-9]+\\.[0-9]+.*\n")))
      << r.Output;
}

TEST(Cli, UsageErrorsSayWhatIsWrongBeforeTheUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string what;  // the first line, in full
  };
  // The test creates none of the archives or folders named here, so each mistake must be found
  // from the arguments alone. Where two complaints are possible the row fixes which one wins:
  // "backup folder -o" is told that -o lacks its name, not that no archive was given.
  const std::vector<Case> cases = {
      {{}, "stashwick-cli: no command given"},
      {{"frobnicate"}, "stashwick-cli: unknown command 'frobnicate'"},
      {{"backup", "folder"}, "stashwick-cli backup: no archive given (-o ARCHIVE)"},
      {{"backup", "folder", "-o"}, "stashwick-cli backup: -o needs an archive name"},
      {{"backup", "--fast", "-o", "a.swk", "f"}, "stashwick-cli backup: unknown option '--fast'"},
      {{"restore"}, "stashwick-cli restore: no archive given"},
      {{"restore", "a.swk", "--to"}, "stashwick-cli restore: --to needs a folder"},
      {{"restore", "a.swk", "--newer"}, "stashwick-cli restore: unknown option '--newer'"},
      {{"list", "--wide", "a.swk"}, "stashwick-cli list: unknown option '--wide'"},
      {{"extract", "a.swk", "--to"}, "stashwick-cli extract: --to needs a folder"},
      {{"test"}, "stashwick-cli test: no archive given"},
      {{"backup", "--threads", "all", "-o", "a.swk", "f"},
       "stashwick-cli backup: --threads needs a number from 0 (every core) to 1024"},
      {{"test", "a.swk", "--threads"},
       "stashwick-cli test: --threads needs a number from 0 (every core) to 1024"},
      {{"backup", "-o", "a.swk"}, "stashwick-cli backup: no folder given to back up"},
      {{"test", "a.swk", "--fast"}, "stashwick-cli test: unknown option '--fast'"},
      {{"extract", "--all", "a.swk"}, "stashwick-cli extract: unknown option '--all'"},
  };
  for (const auto& c : cases) {
    // The program's own path goes first, so the row with empty args runs it with no command at
    // all.
    std::vector<std::string> argv = {kCli};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.what);
    const auto r = testing_support::Run(argv);
    EXPECT_EQ(r.ExitCode, 64);
    // If the output has no newline, find returns npos and substr yields the whole text, so the
    // comparison still works and shows what was printed.
    EXPECT_EQ(r.Output.substr(0, r.Output.find('\n')), c.what) << r.Output;
    // The leading newline in the search text makes the usage start on a later line; a usage
    // printed first would not count.
    EXPECT_NE(r.Output.find("\nusage: stashwick-cli"), std::string::npos) << r.Output;
  }
}

TEST(Cli, SuccessEndsWithOneSummaryLineUnlessQuiet) {
  TempDir dir;
  fs::create_directories(dir.Host("data/sub"));
  // 3000 bytes here and 1 in b.txt make 3001, and 3001 / 1024 = 2.93, which is the "2.9 KiB" in
  // both summaries below.
  testing_support::WriteFileText(dir.Host("data/a.txt"), std::string(3000, 'a'));
  testing_support::WriteFileText(dir.Host("data/sub/b.txt"), "b");
  const std::string archive = dir.Host("out.swk");
  auto r = testing_support::Run({kCli, "backup", "-o", archive, dir.Host("data")});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  const std::string size = std::to_string(fs::file_size(archive));
  // The archive path is quoted because its dots would otherwise match any character. The closing
  // newline belongs to the pattern, so nothing may follow the summary.
  EXPECT_TRUE(
      std::regex_match(r.Output, std::regex("Backed up 2 files \\(2\\.9 KiB\\) into " +
                                            RegexQuoted(archive) + " \\(" +
                                            "[0-9.]+ KiB\\) in [0-9.]+ s\\.\n")))
      << r.Output;

  // Without --to the files go back to where they came from. Both originals are still there, which
  // is why the summary must count 2 replaced files.
  r = testing_support::Run({kCli, "restore", archive});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  // The files it replaced wait for an undo: said in the same line.
  EXPECT_TRUE(std::regex_match(
      r.Output, std::regex("Restored 2 files \\(2\\.9 KiB\\) from " + RegexQuoted(archive) +
                           " .* in [0-9.]+ s\\. The 2 files it replaced were moved to .*"
                           "[/\\\\]\\.stashwick-replaced[/\\\\][-0-9T]+[/\\\\]; "
                           "'stashwick-cli undo-restore' "
                           "puts them back\\.\n")))
      << r.Output;

  for (const char* command : {"backup", "restore", "test"}) {
    SCOPED_TRACE(command);
    // Both spellings and both positions of the option are covered: --quiet before the command for
    // backup, -q after it for the other two.
    const std::vector<std::string> argv =
        std::string(command) == "backup"
            ? std::vector<std::string>{kCli, "--quiet", "backup", "-o", archive, dir.Host("data")}
            : std::vector<std::string>{kCli, command, "-q", archive};
    // These runs repeat work already done: backup writes to an archive name that exists and
    // restore meets files already in place. Neither may cause a word of output.
    r = testing_support::Run(argv);
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_EQ(r.Output, "");
  }
}

TEST(Cli, MessagesNameTheArchiveAndShowTheNativeCodeOnlyWhenVerbose) {
  TempDir dir;
  const std::string archive = dir.Host("junk.swk");
  // The file exists and can be read, so the failure must come from its content and not from
  // opening it.
  testing_support::WriteFileText(archive, "not an archive at all");
  for (const char* command : {"list", "test", "restore"}) {
    SCOPED_TRACE(command);
    auto r = testing_support::Run({kCli, command, archive});
    EXPECT_EQ(r.ExitCode, 2);
    // The whole output is compared, so a usage text or a second line would fail here.
    EXPECT_EQ(r.Output, "stashwick-cli: " + archive + ": Invalid archive file.\n");
    r = testing_support::Run({kCli, command, "--verbose", archive});
    EXPECT_EQ(r.Output,
              "stashwick-cli: " + archive + ": Invalid archive file. - Native error: 00035\n");
  }
}

TEST(Cli, ListHasAHeaderAndATotalsLine) {
  TempDir dir;
  fs::create_directories(dir.Host("data"));
  testing_support::WriteFileText(dir.Host("data/a.txt"), std::string(2048, 'a'));
  testing_support::WriteFileText(dir.Host("data/b.txt"), std::string(1024, 'b'));
  const std::string archive = dir.Host("out.swk");
  ASSERT_EQ(testing_support::Run({kCli, "backup", "-q", "-o", archive, dir.Host("data")}).ExitCode,
            0);
  // getline drops the newlines and adds no empty row after the last one, so the size of the result
  // is the number of printed lines.
  auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  };
  // The two files, not the backup's notes beside them.
  auto r = testing_support::Run({kCli, "list", archive, "?.txt"});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  auto rows = lines(r.Output);
  ASSERT_EQ(rows.size(), 4u) << r.Output;  // header, two files, totals
  EXPECT_TRUE(
      std::regex_match(rows[0], std::regex(" +Size +Packed Method +Modified +CRC-32 +Name")))
      << rows[0];
  // 2048 + 1024 = 3072. The packed total is the same although runs of one letter would shrink
  // well, so this also pins that a backup without --small stores its data uncompressed.
  EXPECT_TRUE(std::regex_match(rows[3], std::regex(" +3072 +3072 2 items"))) << rows[3];

  r = testing_support::Run({kCli, "list", "--human", archive, "?.txt"});
  rows = lines(r.Output);
  ASSERT_EQ(rows.size(), 4u) << r.Output;
  // The two file rows are joined because their order is not part of the test; 2048 / 1024 gives
  // the "2.0 KiB" of a.txt in whichever row it stands.
  EXPECT_NE((rows[1] + rows[2]).find("2.0 KiB"), std::string::npos) << r.Output;
  EXPECT_TRUE(std::regex_match(rows[3], std::regex(" +3\\.0 KiB +3\\.0 KiB 2 items"))) << rows[3];
}

TEST(Cli, MissingArchivesAreReportedAndNothingIsCreated) {
  TempDir dir;
  const std::string missing = dir.Host("none.swk");
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{"list", missing},
                                             {"test", missing},
                                             {"restore", missing},
                                             {"extract", missing, "--to", dir.Host()}}) {
    // args is a copy made for this round, so it may be changed. The trace is taken before the
    // program's path is inserted, while args[0] is still the command.
    SCOPED_TRACE(args[0]);
    args.insert(args.begin(), kCli);
    auto r = testing_support::Run(args);
    EXPECT_EQ(r.ExitCode, 2) << r.Output;
    // Named as the user typed it, not in the engine's C:\ form.
    EXPECT_NE(r.Output.find("\"" + missing + "\" was not found"), std::string::npos) << r.Output;
    // Opening the archive must not create it as a side effect, or the next command in the loop
    // would find an empty file.
    EXPECT_FALSE(fs::exists(missing));
  }
}

TEST(Cli, FatalErrorsNameHostPaths) {
  TempDir dir;
  fs::create_directories(dir.Host("data"));
  // Only data exists in dir, so the archive's parent folders are missing. The expected failure
  // also pins that backup does not make them itself.
  const std::string target = dir.Host("no/such/folder/b.swk");
  const auto r = testing_support::Run({kCli, "backup", "-o", target, dir.Host("data")});
  EXPECT_EQ(r.ExitCode, 2) << r.Output;
  EXPECT_NE(r.Output.find("Cannot create file \"" + target + "\""), std::string::npos) << r.Output;
  // Not the engine's form of the path, where it differs from the host's.
  const std::u16string engine = platform::HostToEnginePath(target);
  // Where both forms of the path are equal, a correct message may itself contain a drive prefix,
  // so the check is made only where they differ.
  if (platform::Utf16ToUtf8(engine) != target) {
    EXPECT_EQ(r.Output.find("C:\\"), std::string::npos) << r.Output;
  }
}

TEST(Cli, BackupListTestAndExtract) {
  TempDir dir;
  fs::create_directories(dir.Host("data/sub"));
  // The repeated word gives --small something to compress. The CRC-32 looked for further down
  // belongs to exactly this text, so change the two together.
  testing_support::WriteFileText(dir.Host("data/a.txt"), "hello hello hello hello");
  testing_support::WriteFileText(dir.Host("data/sub/b.txt"), "b");
  const std::string archive = dir.Host("out.swk");
  auto r = testing_support::Run({kCli, "backup", "--small", "-o", archive, dir.Host("data")});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  // Off a terminal no progress: the summary line alone.
  EXPECT_EQ(r.Output.find('\r'), std::string::npos) << r.Output;
  EXPECT_EQ(std::count(r.Output.begin(), r.Output.end(), '\n'), 1) << r.Output;

  r = testing_support::Run({kCli, "list", archive});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  // size, packed size, method, date, time, CRC-32 as 8 hex digits, stored name last
  EXPECT_NE(r.Output.find("Deflate"), std::string::npos) << r.Output;
  // Searching for the checksum, two spaces and the full name as one string ties them to the same
  // row; finding each somewhere in the list would prove less.
  EXPECT_NE(r.Output.find("8D3D51E3  " + dir.Host("data/a.txt")), std::string::npos) << r.Output;

  r = testing_support::Run({kCli, "test", archive});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(r.Output.find("OK"), std::string::npos);

  fs::create_directories(dir.Host("out"));
  // A pattern that selects nothing exits with 64, so status 0 here also shows that "*.txt" found
  // something in the archive.
  r = testing_support::Run({kCli, "extract", archive, "--to", dir.Host("out"), "*.txt"});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
}

TEST(Cli, TestNamesEachBadItemAndExitsOne) {
  TempDir dir;
  fs::create_directories(dir.Host("data"));
  testing_support::WriteFileText(dir.Host("data/a.txt"), "some text that will be damaged");
  const std::string archive = dir.Host("bad.swk");
  // --small must stay off: the text has to lie uncompressed in the archive for the search below to
  // find it.
  ASSERT_EQ(testing_support::Run({kCli, "backup", "-o", archive, dir.Host("data")}).ExitCode, 0);
  // Flip one data byte of the stored file (it follows its local header and extra field).
  auto bytes = testing_support::ReadFileBytes(archive);
  const std::string needle = "some text";
  auto it = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
  // This has to stop the test, since the next step writes through the iterator and the end
  // iterator must not be dereferenced.
  ASSERT_NE(it, bytes.end());
  *it ^= 0xFF;
  // The flip turns 's' (0x73) into 0x8C and keeps the length, so the archive's structure and
  // offsets still hold and only the item's content is wrong. That is why the status is 1 and not
  // the 2 of an unreadable archive.
  testing_support::WriteFileBytes(archive, bytes);
  auto r = testing_support::Run({kCli, "test", archive});
  EXPECT_EQ(r.ExitCode, 1) << r.Output;
  EXPECT_NE(r.Output.find("a.txt"), std::string::npos) << r.Output;
}

}  // namespace

namespace {

// A backup of data/a.txt and data/sub/b.txt in dir, as out.swk.
std::string SmallBackup(const TempDir& dir) {
  fs::create_directories(dir.Host("data/sub"));
  testing_support::WriteFileText(dir.Host("data/a.txt"), "a");
  testing_support::WriteFileText(dir.Host("data/sub/b.txt"), "b");
  const std::string archive = dir.Host("out.swk");
  // ASSERT_EQ cannot be used here: it returns without a value, which a function returning a string
  // does not allow. After a failure the caller therefore still gets the path.
  EXPECT_EQ(testing_support::Run({kCli, "backup", "-q", "-o", archive, dir.Host("data")}).ExitCode,
            0);
  return archive;
}

}  // namespace

// A pattern that selects nothing is a mistake in the command: nothing is done, and the
// pattern is named.
TEST(Cli, APatternMatchingNothingIsAUsageError) {
  TempDir dir;
  const std::string archive = SmallBackup(dir);
  // With the originals gone, the patterns can be matched only against the names in the archive.
  fs::remove_all(dir.Host("data"));
  for (const char* command : {"restore", "extract"}) {
    SCOPED_TRACE(command);
    const auto r =
        testing_support::Run({kCli, command, archive, "--to", dir.Host("out"), "*.txt", "*.odt"});
    // "*.txt" alone would select both files; the one pattern without a match must stop the whole
    // run, before even the target folder is made.
    EXPECT_EQ(r.ExitCode, 64) << r.Output;
    EXPECT_EQ(
        r.Output.substr(0, r.Output.find('\n')),
        "stashwick-cli " + std::string(command) + ": no item of " + archive + " matches '*.odt'")
        << r.Output;
    EXPECT_FALSE(fs::exists(dir.Host("out")));
  }
  // Every pattern selecting something: the run goes ahead.
  const auto r = testing_support::Run(
      {kCli, "restore", archive, "--to", dir.Host("out"), dir.Host("data") + "/sub/", "a.txt"});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  // The folder pattern with its trailing slash accounts for sub/b.txt and the bare name for
  // data/a.txt, so both files must appear below out.
  EXPECT_TRUE(fs::exists(testing_support::RestoredBelow(dir.Host("out"), dir.Host("data/a.txt"))));
  EXPECT_TRUE(
      fs::exists(testing_support::RestoredBelow(dir.Host("out"), dir.Host("data/sub/b.txt"))));
}

// Paths that cannot serve as what they were given for are refused before anything is done,
// in the words the desktop program uses, each naming the path.
TEST(Cli, AWrongKindOfPathIsNamedBeforeAnythingIsDone) {
  TempDir dir;
  const std::string archive = SmallBackup(dir);
  const std::string file = dir.Host("data/a.txt"), folder = dir.Host("data/sub");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Each message is only the beginning of the expected line, so one may stop in mid-sentence, as
  // "name the" does. The test row passes the folder with a trailing slash and expects it named
  // without one.
  const std::vector<Case> cases = {
      {{"restore", folder}, "\"" + folder + "\" is a folder, not a backup file"},
      {{"list", folder}, "\"" + folder + "\" is a folder, not a backup file"},
      {{"test", folder + "/"}, "\"" + folder + "\" is a folder, not a backup file"},
      {{"extract", folder, "--to", dir.Host("x")},
       "\"" + folder + "\" is a folder, not a backup file"},
      {{"backup", "-o", folder, dir.Host("data")}, "\"" + folder + "\" is a folder: name the"},
      {{"backup", "-o", dir.Host("new.swk"), file},
       "\"" + file + "\" is a file, not a folder: only folders can be backed up."},
      {{"restore", archive, "--to", file},
       "Cannot restore below \"" + file + "\": it is a file, not a folder."},
      {{"extract", archive, "--to", file},
       "Cannot extract below \"" + file + "\": it is a file, not a folder."},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {kCli};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.message);
    const auto r = testing_support::Run(argv);
    EXPECT_EQ(r.ExitCode, 2) << r.Output;
    // rfind with position 0 looks only at the start of the output, so this is a "starts with"
    // check.
    EXPECT_EQ(r.Output.rfind("stashwick-cli: " + c.message, 0), 0u) << r.Output;
    // A single line means that no usage text follows, unlike the errors that exit with 64.
    EXPECT_EQ(std::count(r.Output.begin(), r.Output.end(), '\n'), 1) << r.Output;
  }
  // new.swk and x are the outputs named by two of the refused commands; neither may be left
  // behind.
  EXPECT_FALSE(fs::exists(dir.Host("new.swk")));
  EXPECT_FALSE(fs::exists(dir.Host("x")));
}

