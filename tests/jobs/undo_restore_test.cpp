// A restore keeps what it replaces and can be undone: every file, link and hard link it
// replaced comes back byte for byte with its mode, times and inode (moved, never copied),
// the files it made are removed, after a whole, a cancelled or a crashed run alike; a name
// changed since the restore is left and named unless forced; a file that cannot be set
// aside is never replaced; a dry run keeps nothing; old holding folders go with a later run.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>

#include "jobs/backup_job.h"
#include "jobs/restore_job.h"
#include "jobs/undo/holding_folder.h"
#include "jobs/undo/manifest.h"
#include "jobs/undo/restore_log.h"
#include "jobs/undo/undo_restore.h"
#include "platform/host_paths.h"
#include "platform/text.h"
#include "tests/support/test_support.h"

namespace jobs::undo {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileText;
using TAction = TItemOutcome::TAction;

std::string U8(const std::u16string& s) {
  return platform::Utf16ToUtf8(s);
}

// What a name is, to the last detail an undo must give back: kind, bytes or link target,
// mode, inode, modification and access times to the nanosecond.
struct TFacts {
  std::string Kind;
  std::string Content;
  mode_t Mode = 0;
  ino_t Inode = 0;
  int64_t Mtime = 0, Atime = 0;
  bool operator==(const TFacts&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TFacts& f) {
  return os << f.Kind << " '" << f.Content << "' mode " << std::oct << f.Mode << std::dec
            << " inode " << f.Inode << " mtime " << f.Mtime << " atime " << f.Atime;
}

// The file's bytes, read without moving its access time on.
std::string Unread(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOATIME | O_CLOEXEC);
  std::string out;
  char buffer[4096];
  for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  if (fd >= 0) close(fd);
  return out;
}

// Every name below root except the holding folders.
std::map<std::string, TFacts> Snapshot(const std::string& root) {
  std::map<std::string, TFacts> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->path().filename() == kHoldingRoot) {
      it.disable_recursion_pending();
      continue;
    }
    struct stat st {};
    lstat(it->path().c_str(), &st);
    TFacts f;
    f.Mode = st.st_mode;
    f.Inode = st.st_ino;
    f.Mtime = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    if (S_ISLNK(st.st_mode)) {
      f.Kind = "link";
      f.Content = fs::read_symlink(it->path()).string();
    } else if (S_ISDIR(st.st_mode)) {
      f.Kind = "folder";
      f.Mtime = 0;  // a folder's time changes as names come and go
    } else {
      f.Kind = "file";
      f.Content = Unread(it->path().string());
      f.Atime = int64_t{st.st_atim.tv_sec} * 1000000000 + st.st_atim.tv_nsec;
    }
    out[fs::relative(it->path(), root).string()] = f;
  }
  return out;
}

void Mode(const std::string& path, mode_t mode) {
  ::chmod(path.c_str(), mode);
}

std::string Text(const std::string& path) {
  const auto bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// The holding folder of a run, host path without its trailing '/'.
std::string HeldDir(const TJobResult& r) {
  std::string held = U8(platform::ShownPath(r.HoldingFolder));
  if (!held.empty() && held.back() == '/') held.pop_back();
  return held;
}

void SetTimes(const std::string& path, int64_t seconds, long nanos) {
  const timespec times[2] = {{static_cast<time_t>(seconds - 100), nanos},
                             {static_cast<time_t>(seconds), nanos}};
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

class UndoRestore : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("XDG_STATE_HOME");
    saved_state_ = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("XDG_STATE_HOME", dir_.Host("state").c_str(), 1);
    // The tree as it was backed up.
    fs::create_directories(dir_.Host("data/docs/deep"));
    WriteFileText(Data("a.txt"), "alpha as backed up");
    WriteFileText(Data("docs/b.txt"), "bravo as backed up");
    WriteFileText(Data("docs/deep/c.txt"), "charlie as backed up");
    WriteFileText(Data("docs/gone.txt"), "deleted after the backup");
    WriteFileText(Data("was-file"), "a file that became a link");
    fs::create_symlink("docs/b.txt", Data("was-link"));
    for (int i = 0; i < 40; ++i)
      WriteFileText(Data("docs/many" + std::to_string(i)), "many " + std::to_string(i));
    SetTimes(Data("a.txt"), 1600000000, 0);
    ASSERT_TRUE(Backup());
  }
  void TearDown() override {
    if (saved_state_) {
      setenv("XDG_STATE_HOME", saved_state_->c_str(), 1);
    } else {
      unsetenv("XDG_STATE_HOME");
    }
  }
  bool Backup() {
    TBackupRequest backup;
    backup.Folders = {platform::HostToEnginePath(dir_.Host("data") + "/")};
    backup.ArchivePath = dir_.Engine("backup.swk");
    return RunBackup(backup).Completed;
  }
  // The tree as the user changed it since: edited (newer), other modes and times, a file
  // deleted, a link where a file was and a file where a link was.
  void ChangeSinceBackup() {
    WriteFileText(Data("a.txt"), "alpha edited after the backup, newer");
    Mode(Data("a.txt"), 0640);
    SetTimes(Data("a.txt"), 2000000000, 123456789);
    WriteFileText(Data("docs/b.txt"), "bravo edited");
    Mode(Data("docs/b.txt"), 0600);
    SetTimes(Data("docs/b.txt"), 1500000000, 987654321);
    Mode(Data("docs/deep/c.txt"), 0444);
    fs::remove(Data("docs/gone.txt"));
    fs::remove(Data("was-file"));
    fs::create_symlink("a.txt", Data("was-file"));
    fs::remove(Data("was-link"));
    WriteFileText(Data("was-link"), "a file where a link was");
    for (int i = 0; i < 40; ++i) {
      WriteFileText(Data("docs/many" + std::to_string(i)), "edited");
      SetTimes(Data("docs/many" + std::to_string(i)), 1500000000, 5);
    }
    fs::create_hard_link(Data("docs/many0"), Data("hard-extra"));  // not in the backup
  }
  std::string Data(const std::string& rel) const { return dir_.Host("data/" + rel); }
  TRestoreRequest Request() const {
    TRestoreRequest request;
    request.ArchivePath = dir_.Engine("backup.swk");
    return request;
  }
  static TUndoRequest Undo(const std::u16string& place, bool force = false, bool dry = false) {
    TUndoRequest request;
    request.Place = place;
    request.Force = force;
    request.DryRun = dry;
    return request;
  }

  TempDir dir_;
  std::optional<std::string> saved_state_;
};

TEST_F(UndoRestore, UndoGivesBackEveryReplacedNameExactlyAndRemovesWhatTheRestoreMade) {
  for (const int threads : {1, 0}) {
    SCOPED_TRACE(threads);
    ChangeSinceBackup();
    const auto before = Snapshot(dir_.Host("data"));
    TRestoreRequest request = Request();
    request.Threads = threads;
    const TJobResult r = RunRestore(request, TSettings{});
    ASSERT_TRUE(r.Completed) << U8(r.FatalMessage);
    EXPECT_TRUE(r.Skipped.empty());
    // The restore did its work: the backup's bytes are in place.
    EXPECT_EQ(ReadFileBytes(Data("a.txt")).size(), std::string("alpha as backed up").size());
    EXPECT_TRUE(fs::is_symlink(Data("was-link")));
    EXPECT_FALSE(fs::is_symlink(Data("was-file")));
    // Held in one dated folder at the top of the restored tree, one per replaced name.
    ASSERT_FALSE(r.HoldingFolder.empty());
    const std::string held = HeldDir(r);
    EXPECT_EQ(fs::path(held).parent_path().parent_path(), fs::path(dir_.Host("data")));
    EXPECT_EQ(r.HeldFiles, 2 + 1 + 40 + 2);  // a, b, c, many*, was-file, was-link
    EXPECT_TRUE(fs::exists(held + "/docs/b.txt"));
    struct stat st {};
    ASSERT_EQ(lstat((held + "/a.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, before.at("a.txt").Inode);  // moved, not copied
    // The file newer on disk is flagged; older ones are not.
    for (const TItemOutcome& o : r.Outcomes) {
      if (U8(o.Path).ends_with("\\a.txt")) {
        EXPECT_TRUE(o.NewerOnDisk);
      }
      if (U8(o.Path).find("many") != std::string::npos) {
        EXPECT_FALSE(o.NewerOnDisk);
      }
    }

    const TUndoResult u = jobs::undo::UndoRestore(Undo(r.HoldingFolder));
    ASSERT_TRUE(u.Completed) << (u.Skipped.empty() ? U8(u.FatalMessage) : U8(u.Skipped[0]));
    EXPECT_EQ(u.PutBack.size(), 45u);
    ASSERT_EQ(u.Removed.size(), 1u);  // docs/gone.txt
    EXPECT_EQ(Snapshot(dir_.Host("data")), before);
    // A second undo has nothing left to do and says so.
    const TUndoResult again = jobs::undo::UndoRestore(Undo(r.HoldingFolder));
    EXPECT_TRUE(again.AlreadyUndone);
    fs::remove(Data("hard-extra"));
  }
}

TEST_F(UndoRestore, ToAFolderTheHoldingFolderIsInItAndTheLastRestoreIsFoundWithoutNaming) {
  fs::create_directories(dir_.Host("to"));
  const TJobResult first = RunRestore(
      [&] {
        TRestoreRequest r = Request();
        r.DestinationRoot = platform::HostToEnginePath(dir_.Host("to") + "/");
        return r;
      }(),
      TSettings{});
  ASSERT_TRUE(first.Completed);
  EXPECT_TRUE(first.HoldingFolder.empty());  // nothing was replaced: nothing held
  EXPECT_FALSE(fs::exists(dir_.Host("to/") + kHoldingRoot));
  const std::string below = dir_.Host("to") + dir_.Host("data");
  WriteFileText(below + "/a.txt", "edited below the folder");
  const auto before = Snapshot(dir_.Host("to"));

  TRestoreRequest request = Request();
  request.DestinationRoot = platform::HostToEnginePath(dir_.Host("to") + "/");
  const TJobResult r = RunRestore(request, TSettings{});
  ASSERT_TRUE(r.Completed);
  EXPECT_EQ(fs::path(HeldDir(r)).parent_path(), fs::path(dir_.Host("to/") + kHoldingRoot));
  // Named by its destination folder, or not at all (the last restore logged).
  const TUndoResult dry =
      jobs::undo::UndoRestore(Undo(platform::HostToEnginePath(dir_.Host("to") + "/"), false, true));
  EXPECT_EQ(dry.PutBack.size(), static_cast<size_t>(r.HeldFiles));
  EXPECT_GT(r.HeldFiles, 40);
  EXPECT_EQ(dry.HoldingFolder, r.HoldingFolder);
  EXPECT_NE(Snapshot(dir_.Host("to")), before);  // a dry run changes nothing
  const TUndoResult u = jobs::undo::UndoRestore(Undo(u""));
  ASSERT_TRUE(u.Completed);
  EXPECT_EQ(u.HoldingFolder, r.HoldingFolder);
  EXPECT_EQ(Snapshot(dir_.Host("to")), before);
}

TEST_F(UndoRestore, ACancelledRestoreIsUndoneToo) {
  ChangeSinceBackup();
  const auto before = Snapshot(dir_.Host("data"));
  std::atomic<bool> cancel{false};
  TJobObserver observer;
  observer.Cancel = &cancel;
  std::set<std::u16string> seen;
  observer.Progress = [&](const TJobProgress& p) {
    if (!p.CurrentFile.empty()) seen.insert(p.CurrentFile);
    if (seen.size() > 12) cancel = true;
  };
  TRestoreRequest request = Request();
  request.Threads = 1;
  const TJobResult r = RunRestore(request, TSettings{}, observer);
  ASSERT_TRUE(r.Cancelled);
  ASSERT_FALSE(r.HoldingFolder.empty());
  EXPECT_GT(r.HeldFiles, 0);
  EXPECT_LT(r.FilesDone, r.FilesSelected);  // partly restored
  EXPECT_NE(Snapshot(dir_.Host("data")), before);
  const TUndoResult u = jobs::undo::UndoRestore(Undo(r.HoldingFolder));
  ASSERT_TRUE(u.Completed);
  EXPECT_EQ(Snapshot(dir_.Host("data")), before);
}

TEST_F(UndoRestore, ANameChangedSinceTheRestoreIsLeftAndNamedUnlessForcedThenKeptAside) {
  ChangeSinceBackup();
  const auto edited = ReadFileBytes(Data("docs/b.txt"));
  const TJobResult r = RunRestore(Request(), TSettings{});
  ASSERT_TRUE(r.Completed);
  WriteFileText(Data("docs/b.txt"), "changed again after the restore");
  WriteFileText(Data("docs/gone.txt"), "the made file, changed after the restore");

  const TUndoResult u = jobs::undo::UndoRestore(Undo(r.HoldingFolder));
  EXPECT_FALSE(u.Completed);
  ASSERT_EQ(u.Skipped.size(), 2u);
  EXPECT_NE(U8(u.Skipped[0] + u.Skipped[1]).find("b.txt\" was changed after the restore"),
            std::string::npos);
  EXPECT_EQ(Text(Data("docs/b.txt")), "changed again after the restore");
  EXPECT_EQ(Text(Data("a.txt")), "alpha edited after the backup, newer");  // the others went back

  const TUndoResult forced = jobs::undo::UndoRestore(Undo(r.HoldingFolder, true));
  ASSERT_TRUE(forced.Completed);
  EXPECT_EQ(ReadFileBytes(Data("docs/b.txt")), edited);
  EXPECT_FALSE(fs::exists(Data("docs/gone.txt")));
  // Nothing is lost: both changed files wait in the holding folder, named in the notes.
  ASSERT_EQ(forced.Notes.size(), 2u);
  const std::string held = HeldDir(r);
  EXPECT_EQ(Text(held + "/docs/b.txt~changed"), "changed again after the restore");
  EXPECT_EQ(Text(held + "/docs/gone.txt~changed"), "the made file, changed after the restore");
}

TEST_F(UndoRestore, AFileThatCannotBeSetAsideIsNeverReplacedAndIsNamed) {
  ChangeSinceBackup();
  auto before = Snapshot(dir_.Host("data"));
  WriteFileText(Data(kHoldingRoot), "a file where the holding folders go");
  const TJobResult r = RunRestore(Request(), TSettings{});
  // Each failure is named (a question nobody answers stops the run there: the rest are
  // named as not restored with it).
  ASSERT_FALSE(r.Skipped.empty());
  EXPECT_NE(U8(r.Skipped[0]).find("could not be set aside"), std::string::npos) << U8(r.Skipped[0]);
  auto after = Snapshot(dir_.Host("data"));
  after.erase("docs/gone.txt");  // nothing was in its way
  EXPECT_EQ(after, before);
}

TEST_F(UndoRestore, ADryRunKeepsNothing) {
  ChangeSinceBackup();
  TRestoreRequest request = Request();
  request.DryRun = true;
  const TJobResult r = RunRestore(request, TSettings{});
  ASSERT_TRUE(r.Completed);
  EXPECT_TRUE(r.HoldingFolder.empty());
  EXPECT_FALSE(fs::exists(Data(kHoldingRoot)));
  EXPECT_FALSE(fs::exists(RestoreLogPath()));
  bool flagged = false;
  for (const TItemOutcome& o : r.Outcomes) flagged = flagged || o.NewerOnDisk;
  EXPECT_TRUE(flagged);
}

TEST_F(UndoRestore, PassesOfOneRestoreShareItsHoldingFolderAndTheFirstVersionComesBack) {
  ChangeSinceBackup();
  const auto before = Snapshot(dir_.Host("data"));
  const TJobResult first = RunRestore(Request(), TSettings{});
  ASSERT_TRUE(first.Completed);
  // A second pass of the same restore over its own files holds nothing more.
  TRestoreRequest again = Request();
  again.HoldingFolder = first.HoldingFolder;
  const TJobResult second = RunRestore(again, TSettings{});
  ASSERT_TRUE(second.Completed);
  EXPECT_TRUE(second.Skipped.empty());
  EXPECT_EQ(second.HoldingFolder, first.HoldingFolder);
  EXPECT_EQ(second.HeldFiles, 0);
  ASSERT_TRUE(jobs::undo::UndoRestore(Undo(first.HoldingFolder)).Completed);
  EXPECT_EQ(Snapshot(dir_.Host("data")), before);
}

TEST_F(UndoRestore, HoldingFoldersOlderThanTheSettingGoWithALaterRestoreNotBefore) {
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const std::string root = Data(kHoldingRoot);
  for (const char* name : {"old", "young"}) {
    fs::create_directories(root + "/" + name + "/docs");
    WriteFileText(root + "/" + name + "/docs/held.txt", name);
  }
  ASSERT_TRUE(AppendRestore({now - 15 * 86400, root + "/old"}));
  ASSERT_TRUE(AppendRestore({now - 13 * 86400, root + "/young"}));
  ASSERT_TRUE(AppendRestore({now - 30 * 86400, dir_.Host("data/docs")}));  // not a holding folder
  ChangeSinceBackup();
  TSettings settings;
  settings.KeepReplacedDays = 14;
  const TJobResult r = RunRestore(Request(), settings);
  ASSERT_TRUE(r.Completed);
  EXPECT_FALSE(fs::exists(root + "/old"));
  EXPECT_TRUE(fs::exists(root + "/young/docs/held.txt"));
  EXPECT_TRUE(fs::exists(Data("docs/b.txt")));
  const std::vector<TRestoreRecord> log = ReadRestores();
  ASSERT_EQ(log.size(), 3u);  // young, the refused one, and this run's
  EXPECT_EQ(log[0].Folder, root + "/young");
  EXPECT_EQ(log[2].Folder, HeldDir(r));
}

// A crash between the two moves: the old file is in the holding folder, the manifest says
// so, and nothing took its place; the undo puts it back. After a crash that lost the record
// of what was placed, the undo asks (leaves and names) instead of guessing.
TEST_F(UndoRestore, AfterACrashAtAnyStepTheManifestFindsEveryOldFile) {
  WriteFileText(Data("docs/b.txt"), "bravo, the user's");
  const auto before = Snapshot(dir_.Host("data"));
  const std::string folder = dir_.Host("data/") + kHoldingRoot + "/crash";
  {
    THoldingFolder hold(dir_.Host("data"), folder, 0);
    ASSERT_EQ(hold.BeforePlacing(platform::HostToEnginePath(Data("docs/b.txt"))), 0);
    ASSERT_EQ(hold.BeforePlacing(platform::HostToEnginePath(Data("a.txt"))), 0);
    WriteFileText(Data("a.txt"), "moved into place, never recorded");
    // crash: the holder goes without another word
  }
  EXPECT_FALSE(fs::exists(Data("docs/b.txt")));
  const TUndoResult u = jobs::undo::UndoRestore(Undo(platform::HostToEnginePath(folder + "/")));
  EXPECT_FALSE(u.Completed);
  ASSERT_EQ(u.Skipped.size(), 1u);
  EXPECT_NE(U8(u.Skipped[0]).find("a.txt"), std::string::npos);
  EXPECT_EQ(Snapshot(dir_.Host("data")).at("docs/b.txt"), before.at("docs/b.txt"));
  ASSERT_TRUE(
      jobs::undo::UndoRestore(Undo(platform::HostToEnginePath(folder + "/"), true)).Completed);
  EXPECT_EQ(Snapshot(dir_.Host("data")), before);
}

TEST(UndoManifest, ReadsWhatWasWrittenAndIgnoresALineCutShort) {
  platform::TNameIdentity id;
  id.Exists = true;
  id.Device = 64768;
  id.Inode = 1234567;
  id.Size = 42;
  id.ModifiedNs = 1700000000123456789;
  const std::string odd = "/data/tab\there\nnew line\\back";
  const std::string text = HeaderLine(1700000000, "/data") + "\n" + HoldLine(odd, "/h/1") + "\n" +
                           PlacedLine(odd, id) + "\n" + NewLine("/data/n") + "\n" +
                           HoldLine("/data/x", "/h/x") + "\n" + "hold\t/data/y";
  const std::optional<TManifest> m = ParseManifest(text);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Started, 1700000000);
  EXPECT_EQ(m->Top, "/data");
  ASSERT_EQ(m->Names.size(), 3u);
  EXPECT_EQ(m->Names[0].Path, odd);
  EXPECT_EQ(m->Names[0].Held, "/h/1");
  ASSERT_TRUE(m->Names[0].Placed);
  EXPECT_EQ(*m->Names[0].Placed, id);
  EXPECT_TRUE(m->Names[1].Held.empty());
  EXPECT_FALSE(m->Names[1].Placed);
  EXPECT_EQ(m->Names[2].Held, "/h/x");
  EXPECT_FALSE(m->Undone);
  EXPECT_TRUE(ParseManifest(text + "\nundone\n")->Undone);
  for (const std::string bad : {"", "hold\t/a\t/b\n", "stashwick-replaced 2\t1\t/\n"})
    EXPECT_FALSE(ParseManifest(bad)) << bad;
}

}  // namespace
}  // namespace jobs::undo
