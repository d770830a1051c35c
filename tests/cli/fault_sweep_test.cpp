// Every failure point of stashwick-cli, swept: a preload library fails the N-th call of one
// libc function family (only calls on the test's own folder), and after every run the
// promises are checked. Exit 0 only when the work is complete and correct; the previous
// archive byte-identical unless the new one is whole and right; every existing file old or
// new, never missing or partial; a failure named with its cause; no temporary file left.
// Where a family makes many calls, a spread of them is failed, so the sweep stays short.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>

#include "engine/component/base_archiver.h"
#include "engine/catalogue/dir_array.h"
#include "engine/directory/dir_manager.h"
#include "jobs/backup_notes.h"
#include "platform/host_paths.h"
#include "platform/streams.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;
using TBytes = std::vector<uint8_t>;
using TTree = std::map<std::string, TBytes>;  // host path -> content

const std::string kCli = STASHWICK_CLI;

struct TFamily {
  const char* name;
  const char* error;
};
constexpr TFamily kFamilies[] = {
    {"write", "EIO"},   {"write", "ENOSPC"}, {"pwrite", "EIO"},   {"read", "EIO"},
    {"pread", "EIO"},   {"open", "EACCES"},  {"rename", "EIO"},   {"fsync", "EIO"},
    {"mkdir", "EACCES"}, {"ftruncate", "EIO"}, {"futimens", "EIO"}, {"fchmod", "EIO"},
    {"close", "EIO"},   {"lseek", "EIO"},    {"opendir", "EACCES"}, {"readdir", "EIO"},
    {"fstatat", "EIO"}, {"fstat", "EIO"},    {"unlink", "EIO"},
};
constexpr long kSpread = 5;  // failed calls per family at the most

// The source tree of the backups: a few files of different sizes, a folder that is empty.
TTree Sources(const TempDir& dir, uint32_t seed) {
  return {
      {dir.Host("data/a.txt"), testing_support::MakeData(5000, seed, true)},
      {dir.Host("data/sub/b.bin"), testing_support::MakeData(300000, seed + 1)},
      {dir.Host("data/sub/deep/c.txt"), testing_support::MakeData(100, seed + 2, true)},
      {dir.Host("data/z.bin"), testing_support::MakeData(70000, seed + 3)},
  };
}

void Lay(const TTree& tree) {
  for (const auto& [path, bytes] : tree) {
    fs::create_directories(fs::path(path).parent_path());
    WriteFileBytes(path, bytes);
  }
}

// The files of an archive, read by the engine: stored name without its drive -> content.
// nullopt when it does not open or an item fails its check.
std::optional<TTree> ArchiveFiles(const std::string& archive) {
  engine::TZipArchiver zip;
  zip.FileName = platform::HostToEnginePath(archive);
  TTree files;
  try {
    zip.OpenStore(engine::kModeReadOnly);
    if (zip.DirectoryRebuilt()) return std::nullopt;
    const engine::TZADirArray& entries = zip.DirManager()->FEntries;
    for (int32_t i = 0; i < entries.CountItems(); ++i) {
      const engine::TDirItem& item = entries.ItemRef(i);
      if (item.IsDirectory() || jobs::IsBackupNote(item.StoredName)) continue;
      platform::TMemoryStream out;
      zip.ExtractItemToStream(i, out);
      const std::u16string& name = item.StoredName;
      files[std::string(name.begin() + 2, name.end())] = out.Bytes();
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return files;
}

long ReadCount(const std::string& file) {
  std::ifstream in(file);
  long n = -1;
  in >> n;
  return n;
}

// Every temporary name a run may leave behind, anywhere below root.
std::vector<std::string> Leftovers(const std::string& root) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string name = e.path().filename().string();
    if (name.find(".swtmp-") != std::string::npos || name.find(".partial-") != std::string::npos ||
        name.rfind("FC", 0) == 0)
      found.push_back(e.path().string());
  }
  return found;
}

// A failure must say why: stream errors carry their cause, and some cause is named.
void ExpectCauseNamed(const std::string& output) {
  static const std::regex bare("Stream (read|write|seek) error([^:]|$)");
  EXPECT_FALSE(std::regex_search(output, bare)) << output;
  static const std::regex cause(
      "input/output error|No space left on the disk|disk is full|Permission denied|"
      "could not confirm");
  EXPECT_TRUE(std::regex_search(output, cause)) << output;
}

struct TRun {
  int exitCode = -1;
  std::string output;
  long calls = 0;  // counted calls of the family, as the child saw them
};

class FaultSweep : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir_.Host("tmp")); }

  TRun RunCli(const TFamily& family, long nth, const std::vector<std::string>& args) {
    const std::string countFile = dir_.Host("count");
    std::vector<std::string> argv = {
        "env",
        std::string("LD_PRELOAD=") + CALL_FAULT_SHIM,
        "ASAN_OPTIONS=verify_asan_link_order=0",
        "TMPDIR=" + dir_.Host("tmp"),
        std::string("SWK_FAIL_CALL=") + family.name,
        std::string("SWK_FAIL_ERRNO=") + family.error,
        "SWK_FAIL_PATH=" + dir_.Host(),
        "SWK_FAIL_NTH=" + std::to_string(nth),
        "SWK_FAIL_COUNT_FILE=" + countFile,
        kCli};
    argv.insert(argv.end(), args.begin(), args.end());
    fs::remove(countFile);
    const auto r = testing_support::Run(argv);
    return {r.ExitCode, r.Output, ReadCount(countFile)};
  }

  // For every family: one run that only counts, then runs that fail a spread of its calls,
  // each after prepare() and checked by check(run, nth).
  void Sweep(const std::vector<std::string>& args, const std::function<void()>& prepare,
             const std::function<void(const TRun&, long nth)>& check) {
    for (const TFamily& family : kFamilies) {
      prepare();
      const TRun counted = RunCli(family, 0, args);
      ASSERT_EQ(counted.exitCode, 0) << family.name << "\n" << counted.output;
      std::set<long> picks;
      for (long k = 0; k < kSpread && counted.calls > 0; ++k)
        picks.insert(1 + k * (counted.calls - 1) / std::max<long>(kSpread - 1, 1));
      for (const long nth : picks) {
        SCOPED_TRACE(std::string(family.name) + " " + family.error + " call " +
                     std::to_string(nth) + " of " + std::to_string(counted.calls));
        prepare();
        const TRun run = RunCli(family, nth, args);
        ASSERT_GE(run.exitCode, 0) << run.output;  // never a crash
        EXPECT_NE(run.exitCode, 130) << run.output;
        if (run.exitCode != 0) ExpectCauseNamed(run.output);
        check(run, nth);
        EXPECT_EQ(Leftovers(dir_.Host()), std::vector<std::string>{}) << run.output;
        if (HasFatalFailure()) return;
      }
    }
  }

  std::string Backup(bool small) {
    const std::string archive = dir_.Host("week.swk");
    auto r = testing_support::Run(
        {kCli, "backup", small ? "--small" : "--quiet", "-o", archive, dir_.Host("data")});
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    return archive;
  }

  TempDir dir_;
};

// A backup over an existing archive, both modes, one thread and several: the previous
// archive stays byte for byte unless the new one is whole, and a whole one holds exactly the
// files (exit 0: every file) with their bytes.
TEST_F(FaultSweep, BackupOverAnExistingArchive) {
  const struct {
    const char* mode;
    const char* threads;
  } variants[] = {{"", "1"}, {"", "2"}, {"--small", "2"}};
  for (const auto& v : variants) {
    SCOPED_TRACE(std::string(v.mode) + " threads " + v.threads);
    Lay(Sources(dir_, 1));
    const std::string archive = Backup(false);
    const TBytes previous = ReadFileBytes(archive);
    const TTree before = Sources(dir_, 1);
    const TTree now = Sources(dir_, 2);
    std::vector<std::string> args = {"backup", "--threads", v.threads, "-o", archive,
                                     dir_.Host("data")};
    if (*v.mode) args.insert(args.begin() + 1, v.mode);
    Sweep(
        args,
        [&] {
          WriteFileBytes(archive, previous);
          Lay(now);
        },
        [&](const TRun& run, long) {
          const TBytes bytes = ReadFileBytes(archive);
          if (bytes == previous) {
            EXPECT_NE(run.exitCode, 0) << "success reported, but nothing was replaced\n"
                                       << run.output;
            return;
          }
          EXPECT_NE(run.exitCode, 2) << "a failed backup replaced the previous one\n" << run.output;
          const auto files = ArchiveFiles(archive);
          ASSERT_TRUE(files.has_value()) << "the new archive is not whole\n" << run.output;
          const bool keptSome = run.output.find("Kept from the backup of") != std::string::npos ||
                                run.output.find("kept from the backup of") != std::string::npos;
          for (const auto& [path, content] : *files) {
            ASSERT_TRUE(now.contains(path)) << path;
            // A file that could not be read now may be the previous backup's copy, said so.
            EXPECT_TRUE(content == now.at(path) || (keptSome && content == before.at(path)))
                << path << " holds other bytes\n"
                << run.output;
          }
          if (run.exitCode == 0) {
            EXPECT_EQ(files->size(), now.size()) << run.output;
          }
        });
    if (HasFatalFailure()) return;
  }
}

// A file that cannot be read now, and a folder that cannot be listed, keep what the backup
// being replaced had of them: copied as stored, named, and the run ends with status 1.
TEST_F(FaultSweep, WhatCannotBeReadNowIsKeptFromThePreviousBackup) {
  Lay(Sources(dir_, 1));
  const std::string archive = Backup(false);
  const TTree before = Sources(dir_, 1);
  const TTree now = Sources(dir_, 2);
  const struct {
    TFamily family;
    std::string path;  // whose calls fail
    std::vector<std::string> kept;
  } cases[] = {
      {{"open", "EIO"}, "data/a.txt", {"data/a.txt"}},
      // The folder's own listing fails; its subfolder is still read, and its file is new.
      {{"opendir", "EIO"}, "data/sub", {"data/sub/b.bin"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    WriteFileBytes(archive, ReadFileBytes(archive));
    Lay(now);
    const std::string countFile = dir_.Host("count");
    const auto r = testing_support::Run(
        {"env", std::string("LD_PRELOAD=") + CALL_FAULT_SHIM, "ASAN_OPTIONS=verify_asan_link_order=0",
         std::string("SWK_FAIL_CALL=") + c.family.name, "SWK_FAIL_ERRNO=EIO",
         "SWK_FAIL_PATH=" + dir_.Host(c.path), "SWK_FAIL_NTH=1", kCli, "backup", "--threads", "1",
         "-o", archive, dir_.Host("data")});
    EXPECT_EQ(r.ExitCode, 1) << r.Output;
    EXPECT_NE(r.Output.find("input/output error"), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find("ept from the backup of"), std::string::npos) << r.Output;
    const auto files = ArchiveFiles(archive);
    ASSERT_TRUE(files.has_value());
    EXPECT_EQ(files->size(), now.size());
    for (const auto& [stored, content] : *files) {
      const std::string path = stored;  // named for the lambda below
      ASSERT_TRUE(now.contains(path)) << path << "\n" << r.Output;
      const bool kept = std::any_of(c.kept.begin(), c.kept.end(), [&](const std::string& k) {
        return path == dir_.Host(k);
      });
      EXPECT_TRUE(content == (kept ? before.at(path) : now.at(path))) << path;
    }
    // The next run, with the disk well again, takes every file as it is now.
    ASSERT_EQ(testing_support::Run({kCli, "backup", "-o", archive, dir_.Host("data")}).ExitCode, 0);
    const auto healed = ArchiveFiles(archive);
    ASSERT_TRUE(healed.has_value());
    EXPECT_EQ(*healed, now);
    Lay(before);
    ASSERT_EQ(testing_support::Run({kCli, "backup", "-o", archive, dir_.Host("data")}).ExitCode, 0);
  }
}

// Restores in place (over a changed tree), to another folder, and extraction: every file is
// the old one or the restored one, never missing or partial; exit 0 means every file is back.
TEST_F(FaultSweep, RestoreAndExtract) {
  Lay(Sources(dir_, 1));
  const std::string archive = Backup(true);
  const TTree backedUp = Sources(dir_, 1);
  const TTree changed = Sources(dir_, 7);
  const std::string to = dir_.Host("to");

  const auto checkTree = [](const TTree& expected, const TTree* old, const std::string& from,
                            const std::string& under) {
    return [=](const TRun& run, long) {
      size_t restored = 0;
      for (const auto& [path, content] : expected) {
        const std::string target = under.empty() ? path : under + path.substr(from.size());
        std::error_code ec;
        if (!fs::exists(target, ec)) {
          EXPECT_TRUE(old == nullptr) << target << " went missing\n" << run.output;
          continue;
        }
        const TBytes now = ReadFileBytes(target);
        const bool isNew = now == content;
        EXPECT_TRUE(isNew || (old != nullptr && now == old->at(path)))
            << target << " is neither the old nor the restored file\n"
            << run.output;
        restored += isNew ? 1 : 0;
      }
      if (run.exitCode == 0) {
        EXPECT_EQ(restored, expected.size()) << "success reported for a partial restore\n"
                                             << run.output;
      }
    };
  };

  const struct {
    const char* name;
    std::vector<std::string> args;
    bool inPlace;
  } variants[] = {
      {"in place, one thread", {"restore", "--threads", "1", archive}, true},
      {"in place, several", {"restore", "--threads", "2", archive}, true},
      {"--to", {"restore", "--threads", "2", archive, "--to", to}, false},
      {"extract", {"extract", "--threads", "2", archive, "--to", to}, false},
  };
  for (const auto& v : variants) {
    SCOPED_TRACE(v.name);
    // Restore --to keeps the whole path below DIR; extract does the same for full paths.
    Sweep(
        v.args,
        [&] {
          fs::remove_all(to);
          if (v.inPlace) {
            Lay(changed);
          } else {
            fs::create_directories(to);
          }
        },
        checkTree(backedUp, v.inPlace ? &changed : nullptr, dir_.Host("data"),
                  v.inPlace ? "" : to + dir_.Host("data")));
    if (HasFatalFailure()) return;
  }
}

// Test reads every item: a read that failed can never end in "OK".
TEST_F(FaultSweep, TestNeverPassesAfterAReadError) {
  Lay(Sources(dir_, 1));
  const std::string archive = Backup(true);
  Sweep({"test", "--threads", "2", archive}, [] {}, [](const TRun&, long) {});
  // The reading families in detail: every failed read is a failed test.
  for (const char* family : {"read", "pread"}) {
    const TFamily f{family, "EIO"};
    const TRun counted = RunCli(f, 0, {"test", "--threads", "1", archive});
    ASSERT_EQ(counted.exitCode, 0) << counted.output;
    for (long nth = 1; nth <= counted.calls; nth += std::max<long>(1, counted.calls / kSpread)) {
      SCOPED_TRACE(std::string(family) + " call " + std::to_string(nth));
      const TRun run = RunCli(f, nth, {"test", "--threads", "1", archive});
      EXPECT_NE(run.exitCode, 0) << run.output;
      ExpectCauseNamed(run.output);
      EXPECT_EQ(run.output.find("damaged"), std::string::npos) << run.output;
    }
  }
}

// A real full disk: a tmpfs with room for a few of the files, in a private mount namespace.
// The restore stops, says how many files it restored of how many, names every other one, and
// leaves no partial file.
TEST(FullDisk, ARestoreThatRunsOutOfRoomStopsAndNamesTheRest) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  const auto unshare = testing_support::FindTool("unshare");
  if (!unshare) GTEST_SKIP() << "unshare is not installed";
  TempDir dir;
  TTree tree;
  for (int i = 0; i < 20; ++i) {
    tree[dir.Host("data/f" + std::to_string(10 + i) + ".bin")] =
        testing_support::MakeData(40000, 100 + i);
  }
  Lay(tree);
  const std::string archive = dir.Host("all.swk");
  ASSERT_EQ(testing_support::Run({kCli, "backup", "-o", archive, dir.Host("data")}).ExitCode, 0);
  const std::string mount = dir.Host("small");
  fs::create_directories(mount);
  const std::string script =
      "mount -t tmpfs -o size=256k tmpfs '" + mount + "' || exit 99; '" + kCli +
      "' restore --threads 1 '" + archive + "' --to '" + mount + "'; rc=$?; cd '" + mount +
      "' && find . -type f -printf '%P %s\\n' > '" + dir.Host("listing") + "'; exit $rc";
  const auto r = testing_support::Run({*unshare, "-m", "sh", "-c", script});
  if (r.ExitCode == 99) GTEST_SKIP() << "no tmpfs here: " << r.Output;
  EXPECT_EQ(r.ExitCode, 2) << r.Output;
  std::ifstream listing(dir.Host("listing"));
  std::string name;
  long size = 0;
  int complete = 0;
  while (listing >> name >> size) {
    EXPECT_EQ(name.find(".swtmp-"), std::string::npos) << name;
    EXPECT_EQ(size, 40000) << name;
    ++complete;
  }
  EXPECT_GT(complete, 0);
  EXPECT_LT(complete, 20);
  EXPECT_NE(r.Output.find("The disk is full: " + std::to_string(complete) +
                          " of 20 files were restored; the rest were left as they were."),
            std::string::npos)
      << r.Output;
  size_t named = 0;
  for (size_t at = r.Output.find("not restored: "); at != std::string::npos;
       at = r.Output.find("not restored: ", at + 1))
    ++named;
  EXPECT_EQ(named, static_cast<size_t>(20 - complete)) << r.Output;
}

}  // namespace
