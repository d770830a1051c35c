// A restore to another folder, of chosen items, keeping newer files, and as a dry run: every
// byte, time and read-only bit arrives, nothing is written at the original paths, exactly the
// chosen subtree comes back, and a dry run decides what the run then does while writing
// nothing.

#include <gtest/gtest.h>
#include <filesystem>
#include <map>
#include <set>

#include "jobs/backup_job.h"
#include "jobs/restore_job.h"
#include "platform/host_paths.h"
#include "platform/text.h"
#include "tests/support/test_support.h"

namespace jobs {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileText;
using TAction = TItemOutcome::TAction;

// One file of the tree as the disk has it.
struct TFileState {
  std::vector<uint8_t> Bytes;
  // Seconds: the tests shift it by 3600 and 86400 for an hour and a day.
  int64_t MTime = 0;
  bool ReadOnly = false;
  // Compares bytes, time and read-only bit together, so one EXPECT_EQ on two snapshots catches a
  // change in any of them. The time must match exactly here, without slack.
  bool operator==(const TFileState&) const = default;
};

TFileState StateOf(const std::string& path) {
  return {ReadFileBytes(path), testing_support::ModifiedTime(path),
          testing_support::IsReadOnly(path)};
}

// Every file and folder below root, relative, with its state (folders with an empty one).
std::map<std::string, TFileState> Snapshot(const std::string& root) {
  std::map<std::string, TFileState> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    // Forward slashes on every platform, so the keys of two snapshots compare as plain strings.
    const std::string rel = fs::relative(e.path(), root).generic_string();
    // A folder's own time is left out; only its presence counts when snapshots are compared.
    out[rel] = e.is_regular_file() ? StateOf(e.path().string()) : TFileState{};
  }
  return out;
}

void SetMTime(const std::string& path, int64_t seconds) {
  testing_support::SetModifiedTime(path, seconds);
}

// Each test gets its own temporary tree under data/, already backed up to backup.swk. The tests
// restore from that archive and compare the result with before_, the state of the files as the
// backup read them.
class RestoreChoices : public ::testing::Test {
 protected:
  // subway starts with the same letters as sub, so a choice of sub that matched by bare prefix
  // would wrongly bring back subway/d.txt. The position in this list also sets each file's size,
  // content and time.
  const std::vector<std::string> kFiles = {"a.txt", "readonly.txt", "sub/b.txt", "sub/deep/c.md",
                                           "subway/d.txt"};

  void SetUp() override {
    fs::create_directories(dir_.Host("data/sub/deep"));
    fs::create_directories(dir_.Host("data/subway"));
    fs::create_directories(dir_.Host("data/empty"));
    for (size_t i = 0; i < kFiles.size(); ++i) {
      const std::string path = dir_.Host("data/" + kFiles[i]);
      // Sizes run 100, 1100, 2100, 3100, 4100 and the index is passed on to the data maker as
      // well, so a file restored under another's name fails the byte comparison.
      testing_support::WriteFileBytes(
          path, testing_support::MakeData(100 + 1000 * i, static_cast<uint32_t>(i)));
      // Set after the write, which would otherwise leave the current time. The stamps lie one hour
      // apart and well in the past, the last at 1600000000 + 14400.
      SetMTime(path, 1600000000 + 3600 * static_cast<int64_t>(i));
    }
    // Comes after the content and the time, since a read-only file may refuse both. The states are
    // recorded after this, so before_ holds the bit too.
    testing_support::SetReadOnly(dir_.Host("data/readonly.txt"));
    for (const auto& f : kFiles) before_[f] = StateOf(dir_.Host("data/" + f));
    TBackupRequest backup;
    backup.Folders = {platform::HostToEnginePath(dir_.Host("data") + "/")};
    backup.ArchivePath = dir_.Engine("backup.swk");
    const TJobResult r = RunBackup(backup);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against an
    // archive that was not made.
    ASSERT_TRUE(r.Completed) << platform::Utf16ToUtf8(r.FatalMessage);
  }

  // Patterns, Items, KeepNewer and DryRun keep their defaults, which restores everything and
  // replaces what is there. Tests that need a choice set it on the returned request.
  TRestoreRequest To(const std::string& folder) const {
    TRestoreRequest request;
    request.ArchivePath = dir_.Engine("backup.swk");
    request.DestinationRoot = platform::HostToEnginePath(dir_.Host(folder) + "/");
    return request;
  }
  // Where a file of data/ lands below folder: its whole host path, less the root's slash.
  std::string Below(const std::string& folder, const std::string& rel) const {
    return testing_support::RestoredBelow(dir_.Host(folder), dir_.Host("data/" + rel));
  }
  // The stored name of a file or folder of data/.
  std::u16string Stored(const std::string& rel) const {
    return platform::Utf8ToUtf16(testing_support::StoredName(dir_.Host("data/" + rel)));
  }
  // The files of data/ restored below folder.
  std::set<std::string> RestoredBelow(const std::string& folder) const {
    std::set<std::string> out;
    for (const auto& f : kFiles) {
      // Looks for the known files only. Something extra below the folder would not show here,
      // which is why the callers also compare the number of outcomes.
      if (fs::exists(Below(folder, f))) out.insert(f);
    }
    return out;
  }

  TempDir dir_;
  // Keyed by the names in kFiles. Tests read it with operator[], so a mistyped name yields an
  // empty state instead of an error.
  std::map<std::string, TFileState> before_;
};

TEST_F(RestoreChoices, AnotherFolderGetsEveryByteTimeAndReadOnlyBitAndTheOriginalsStayAsTheyAre) {
  // The originals have moved on since the backup: the restore must not touch them.
  fs::permissions(dir_.Host("data/readonly.txt"), fs::perms::owner_write, fs::perm_options::add);
  WriteFileText(dir_.Host("data/a.txt"), "changed since");
  fs::remove(dir_.Host("data/sub/b.txt"));
  // Taken after the edits above, so the baseline is the altered tree: a.txt changed, b.txt gone,
  // readonly.txt writable. A restore that put any of these back would differ from it.
  const auto originals = Snapshot(dir_.Host("data"));

  const TJobResult r = RunRestore(To("elsewhere"), TSettings{});
  ASSERT_TRUE(r.Completed) << platform::Utf16ToUtf8(r.FatalMessage);
  EXPECT_TRUE(r.Skipped.empty());
  EXPECT_EQ(r.FilesDone, static_cast<int32_t>(kFiles.size()));
  EXPECT_EQ(Snapshot(dir_.Host("data")), originals);
  for (const auto& f : kFiles) {
    SCOPED_TRACE(f);
    const TFileState got = StateOf(Below("elsewhere", f));
    EXPECT_EQ(got.Bytes, before_[f].Bytes);
    // Two seconds of slack, because DOS times as used in zip headers advance in steps of two
    // seconds.
    EXPECT_LE(std::llabs(got.MTime - before_[f].MTime), 2);
    // The original was made writable before the restore, so a set bit here must come from the
    // archive and not from the file on disk.
    EXPECT_EQ(got.ReadOnly, f == "readonly.txt");
  }
  EXPECT_TRUE(fs::is_directory(Below("elsewhere", "empty")));
  // Outcomes are per file: the restored folders, the empty one included, add none.
  ASSERT_EQ(r.Outcomes.size(), kFiles.size());
  for (const TItemOutcome& o : r.Outcomes) {
    EXPECT_EQ(o.Action, TAction::Created);
    // rfind with start 0 can match only at the beginning, so the result is 0 when the path starts
    // with the destination and npos otherwise.
    EXPECT_EQ(platform::ShownPath(o.Path).rfind(platform::Utf8ToUtf16(dir_.Host("elsewhere/")), 0),
              0u);
  }
}

TEST_F(RestoreChoices, PatternsAndItemsRestoreExactlyTheChosenFiles) {
  struct Case {
    const char* what;
    std::vector<std::u16string> patterns;
    std::vector<std::u16string> items;
    std::set<std::string> want;
  };
  const std::vector<Case> cases = {
      {"a folder's subtree by mask", {Stored("sub/*")}, {}, {"sub/b.txt", "sub/deep/c.md"}},
      {"a file-name mask at any depth", {u"*.md"}, {}, {"sub/deep/c.md"}},
      {"two masks", {u"*.md", Stored("a.txt")}, {}, {"sub/deep/c.md", "a.txt"}},
      {"a chosen folder", {}, {Stored("sub/")}, {"sub/b.txt", "sub/deep/c.md"}},
      {"a chosen folder without its slash", {}, {Stored("sub")}, {"sub/b.txt", "sub/deep/c.md"}},
      {"a chosen file and a mask",
       {u"*.md"},
       {Stored("subway/d.txt")},
       {"sub/deep/c.md", "subway/d.txt"}},
      {"a name nothing has", {u"*.nothing"}, {Stored("sub/b")}, {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, out0, out1 and so on; files left by an earlier case would
    // otherwise count as restored by this one.
    const std::string folder = "out" + std::to_string(n++);
    TRestoreRequest request = To(folder);
    request.Patterns = c.patterns;
    request.Items = c.items;
    const TJobResult r = RunRestore(request, TSettings{});
    // Holds for the last case as well: a choice that matches nothing is a completed run with no
    // files, not a failure.
    ASSERT_TRUE(r.Completed);
    EXPECT_TRUE(r.Skipped.empty());
    EXPECT_EQ(RestoredBelow(folder), c.want);
    EXPECT_EQ(r.Outcomes.size(), c.want.size());
    EXPECT_EQ(r.FilesDone, static_cast<int32_t>(c.want.size()));
    for (const auto& f : c.want) EXPECT_EQ(StateOf(Below(folder, f)).Bytes, before_[f].Bytes) << f;
  }
  // Chosen items without a destination go back to their own paths.
  fs::remove_all(dir_.Host("data/sub"));
  // Built without To(), so DestinationRoot stays unset.
  TRestoreRequest home;
  home.ArchivePath = dir_.Engine("backup.swk");
  home.Items = {Stored("sub/deep/")};
  ASSERT_TRUE(RunRestore(home, TSettings{}).Completed);
  EXPECT_EQ(ReadFileBytes(dir_.Host("data/sub/deep/c.md")), before_["sub/deep/c.md"].Bytes);
  // Deleted together with sub above but not among the chosen items, so it must stay missing.
  EXPECT_FALSE(fs::exists(dir_.Host("data/sub/b.txt")));
}

TEST_F(RestoreChoices, KeepNewerLeavesNewerFilesAndListsThem) {
  ASSERT_TRUE(RunRestore(To("out"), TSettings{}).Completed);
  // Edited after the backup (newer), and an older copy that must be replaced.
  WriteFileText(Below("out", "a.txt"), "edited later");
  // A whole day, far beyond any rounding of stored times, so the file clearly counts as newer.
  SetMTime(Below("out", "a.txt"), before_["a.txt"].MTime + 86400);
  WriteFileText(Below("out", "sub/b.txt"), "older copy");
  // Needed because the write has just given the file the current time, which is later than the
  // backup's and would make it one to keep.
  SetMTime(Below("out", "sub/b.txt"), before_["sub/b.txt"].MTime - 86400);

  TRestoreRequest request = To("out");
  request.KeepNewer = true;
  const TJobResult r = RunRestore(request, TSettings{});
  ASSERT_TRUE(r.Completed);
  EXPECT_TRUE(r.Skipped.empty());
  const auto kept = ReadFileBytes(Below("out", "a.txt"));
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "edited later");
  EXPECT_EQ(StateOf(Below("out", "sub/b.txt")).Bytes, before_["sub/b.txt"].Bytes);
  std::map<std::string, TAction> actions;
  for (const auto& o : r.Outcomes)
    actions[platform::Utf16ToUtf8(platform::ShownPath(o.Path))] = o.Action;
  // Also catches an outcome whose path is unexpected: it would add a key and raise the count above
  // five.
  ASSERT_EQ(actions.size(), kFiles.size());
  EXPECT_EQ(actions[Below("out", "a.txt")], TAction::KeptNewer);
  EXPECT_EQ(actions[Below("out", "sub/b.txt")], TAction::Replaced);
  // Untouched since the first restore, so its time is that of the backup: a file that is not newer
  // gets replaced, even when it is read-only.
  EXPECT_EQ(actions[Below("out", "readonly.txt")], TAction::Replaced);
  // A kept file is not counted as done: five files less a.txt gives 4.
  EXPECT_EQ(r.FilesDone, static_cast<int32_t>(kFiles.size()) - 1);

  // Without it the newer file is replaced too.
  const TJobResult all = RunRestore(To("out"), TSettings{});
  ASSERT_TRUE(all.Completed);
  EXPECT_EQ(StateOf(Below("out", "a.txt")).Bytes, before_["a.txt"].Bytes);
}

TEST_F(RestoreChoices, ADryRunWritesNothingAndDecidesWhatTheRunThenDoes) {
  for (const bool keepNewer : {true, false}) {
    SCOPED_TRACE(keepNewer ? "keep newer" : "replace all");
    // The real run at the end of the first pass fills this folder, and the second pass must start
    // from the same two files.
    testing_support::RemoveTree(dir_.Host("out"));
    // Makes the folder for a.txt too, as that is the parent of sub.
    fs::create_directories(fs::path(Below("out", "sub/b.txt")).parent_path());
    WriteFileText(Below("out", "sub/b.txt"), "newer");
    SetMTime(Below("out", "sub/b.txt"), before_["sub/b.txt"].MTime + 86400);
    WriteFileText(Below("out", "a.txt"), "older");
    SetMTime(Below("out", "a.txt"), before_["a.txt"].MTime - 86400);
    // Covers the whole temporary folder, so a write to the archive or the originals would show as
    // well as one below out.
    const auto tree = Snapshot(dir_.Host());

    TRestoreRequest request = To("out");
    request.KeepNewer = keepNewer;
    request.DryRun = true;
    const TJobResult dry = RunRestore(request, TSettings{});
    ASSERT_TRUE(dry.Completed) << platform::Utf16ToUtf8(dry.FatalMessage);
    EXPECT_EQ(Snapshot(dir_.Host()), tree);  // not a byte, not a folder
    EXPECT_TRUE(dry.Skipped.empty());
    std::map<std::string, TAction> actions;
    for (const auto& o : dry.Outcomes)
      actions[platform::Utf16ToUtf8(platform::ShownPath(o.Path))] = o.Action;
    ASSERT_EQ(actions.size(), kFiles.size());
    EXPECT_EQ(actions[Below("out", "sub/b.txt")],
              keepNewer ? TAction::KeptNewer : TAction::Replaced);
    EXPECT_EQ(actions[Below("out", "a.txt")], TAction::Replaced);
    EXPECT_EQ(actions[Below("out", "sub/deep/c.md")], TAction::Created);

    // The same request with just this flag changed, on a tree the dry run left alone, so any
    // difference in the outcomes comes from the dry run itself.
    request.DryRun = false;
    const TJobResult run = RunRestore(request, TSettings{});
    ASSERT_TRUE(run.Completed);
    // Fatal on a mismatch because the loop below indexes both lists. It compares them by position,
    // so the order must agree too.
    ASSERT_EQ(run.Outcomes.size(), dry.Outcomes.size());
    for (size_t i = 0; i < run.Outcomes.size(); ++i) {
      EXPECT_EQ(run.Outcomes[i].Action, dry.Outcomes[i].Action) << i;
      EXPECT_EQ(run.Outcomes[i].Path, dry.Outcomes[i].Path) << i;
    }
  }
}

TEST(RestoreJobNames, ANameClimbingOutOfTheDestinationIsRefusedAndNamed) {
  auto python = testing_support::Python();
  if (!python) GTEST_SKIP() << "python3 is not installed";
  TempDir dir;
  // Python's zipfile stores the entry name as given, with its .. parts, which gives the test an
  // archive holding such a name.
  const auto made = testing_support::Run({*python, "-c",
                                          "import sys, zipfile\n"
                                          "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                          "    z.writestr('C:/data/ok.txt', b'ok')\n"
                                          "    z.writestr('C:/data/../../../evil.txt', b'evil')\n",
                                          dir.Host("climb.zip")});
  ASSERT_EQ(made.ExitCode, 0) << made.Output;
  // The dry run has to go first: after a real run ok.txt would exist and the check for its absence
  // would fail.
  for (const bool dry : {true, false}) {
    SCOPED_TRACE(dry ? "dry run" : "run");
    TRestoreRequest request;
    request.ArchivePath = dir.Engine("climb.zip");
    // Two levels deep on purpose. From out/deeper/data the three .. steps lead to the temporary
    // folder itself, so an escaped evil.txt would still land where the scan at the end looks.
    request.DestinationRoot = platform::HostToEnginePath(dir.Host("out/deeper") + "/");
    request.DryRun = dry;
    const TJobResult r = RunRestore(request, TSettings{});
    // A refused name is listed as skipped and gets no outcome; the run still completes and
    // restores the other entry.
    ASSERT_TRUE(r.Completed);
    ASSERT_EQ(r.Skipped.size(), 1u);
    EXPECT_NE(platform::Utf16ToUtf8(r.Skipped[0]).find("evil.txt"), std::string::npos)
        << platform::Utf16ToUtf8(r.Skipped[0]);
    ASSERT_EQ(r.Outcomes.size(), 1u);
    EXPECT_EQ(fs::exists(dir.Host("out/deeper/data/ok.txt")), !dry);
  }
  for (const auto& e : fs::recursive_directory_iterator(dir.Host())) {
    EXPECT_EQ(e.path().filename().string().find("evil"), std::string::npos) << e.path();
  }
}

}  // namespace
}  // namespace jobs
