// Verifying backups and backup sets: every fault a check must name (a flipped byte, a
// checksum that disagrees, a missing archive), a good backup and a good set passing, and the
// state compared with the disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "engine/component/base_archiver.h"
#include "jobs/backup_job.h"
#include "jobs/backup_notes.h"
#include "jobs/history/backup_set.h"
#include "jobs/history/catalogue.h"
#include "jobs/verify/against_disk.h"
#include "jobs/verify/checksum_list.h"
#include "jobs/verify/verify_job.h"
#include "platform/file_times.h"
#include "platform/host_paths.h"
#include "platform/streams.h"
#include "platform/text.h"
#include "tests/jobs/verify_fixture.h"
#include "tests/support/test_support.h"

namespace jobs::verify {
namespace {

using namespace jobs::verify::test;
namespace fs = std::filesystem;
using testing_support::TempDir;

engine::TSha256Digest Sha(const std::string& text) {
  engine::TSha256 sha;
  sha.Update(text.data(), text.size());
  return sha.Final();
}

// Flips one byte of the first place text appears in the file (a stored entry's data).
void FlipByteOf(const std::string& file, const std::string& text) {
  std::vector<uint8_t> bytes = testing_support::ReadFileBytes(file);
  const auto at = std::search(bytes.begin(), bytes.end(), text.begin(), text.end());
  ASSERT_NE(at, bytes.end()) << text << " not found in " << file;
  *at ^= 0x01;
  testing_support::WriteFileBytes(file, bytes);
}

// An archive written by hand with the engine: stored entries (name -> bytes) and notes.
void WriteArchive(const std::u16string& path, const std::map<std::u16string, std::string>& entries) {
  engine::TZipArchiver zip;
  zip.FileName = path;
  zip.SetCompressionLevel(engine::TZACompressionLevel::clNone);
  zip.OpenStore(engine::kModeCreate);
  zip.BeginUpdate();
  for (const auto& [name, bytes] : entries)
    zip.AddBytesItem(name, std::vector<uint8_t>(bytes.begin(), bytes.end()), false);
  zip.EndUpdate();
  zip.CloseStore();
}

TEST_F(VerifyBackup, AGoodBackupPassesWithEveryFileHashed) {
  const TVerifyReport report = Verify();
  ASSERT_TRUE(report.Completed);
  EXPECT_TRUE(report.Problems.empty()) << Joined(report.Problems);
  EXPECT_FALSE(report.State.IsSet);
  // Three files, the checksum list and the guide.
  EXPECT_EQ(report.FilesChecked, 5);
  EXPECT_EQ(report.ArchivesChecked, 1);
  int hashed = 0;
  for (const TStateFile& f : report.State.Files) hashed += f.Sha256.has_value();
  EXPECT_EQ(hashed, 3);
}

TEST_F(VerifyBackup, AFlippedByteIsNamedAsDamage) {
  FlipByteOf(dir_.Host("b.swk"), "bravo-content");
  const TVerifyReport report = Verify();
  ASSERT_TRUE(report.Completed);
  ASSERT_EQ(report.Problems.size(), 1u) << Joined(report.Problems);
  EXPECT_EQ(report.Problems[0].rfind("damaged: " + dir_.Host("data/sub/b.txt") + " (", 0), 0u)
      << report.Problems[0];
}

TEST_F(VerifyBackup, ChecksumListDisagreementsAreNamed) {
  // A backup whose CRCs all hold but whose list says otherwise: one digest wrong, one file
  // unlisted, one listed file absent.
  const std::u16string a = StoredNameOfHostPath(dir_.Host("data/a.txt"));
  const std::u16string b = StoredNameOfHostPath(dir_.Host("data/b.txt"));
  const std::u16string gone = StoredNameOfHostPath(dir_.Host("data/gone.txt"));
  std::map<std::u16string, engine::TSha256Digest> listed = {{a, Sha("not a")},
                                                             {gone, Sha("gone")}};
  const std::string sums = ChecksumList(listed);
  WriteArchive(dir_.Engine("b.swk"), {{a, "a"}, {b, "b"}, {kChecksumListName, sums}});
  const TVerifyReport report = Verify();
  ASSERT_TRUE(report.Completed);
  const std::string all = Joined(report.Problems);
  EXPECT_NE(all.find("damaged: " + dir_.Host("data/a.txt") + " (SHA-256 differs from SHA256SUMS)"),
            std::string::npos) << all;
  EXPECT_NE(all.find("unlisted: " + dir_.Host("data/b.txt")), std::string::npos) << all;
  EXPECT_NE(all.find("missing: " + dir_.Host("data/gone.txt")), std::string::npos) << all;
  EXPECT_EQ(report.Problems.size(), 3u) << all;
}

TEST_F(VerifyBackup, AFileOnlyTouchedIsAMetadataChange) {
  testing_support::SetModifiedTime(dir_.Host("data/a.txt"), 1700000000);
  const TDiskComparison c = CompareWithDisk(Verify().State, dir_.Engine("data/"));
  EXPECT_EQ(c.Lines,
            std::vector<std::string>{"changed: " + dir_.Host("data/a.txt") + " (metadata: mtime)"});
}

TEST_F(VerifyBackup, AnEntryWithOnlyADosTimeIsComparedToItsTwoSeconds) {
  // Entries written by hand keep the DOS date-time alone, as a Windows backup's do.
  const std::string a = dir_.Host("data/a.txt");
  fs::remove_all(dir_.Host("data/sub"));
  fs::remove(dir_.Host("data/c.txt"));
  WriteArchive(dir_.Engine("b.swk"), {{StoredNameOfHostPath(a), "alpha-content-of-file-a\n"}});
  std::u16string why;
  const std::optional<TBackupState> state =
      ReadBackupState(dir_.Engine("b.swk"), std::nullopt, "", why);
  ASSERT_TRUE(state) << platform::Utf16ToUtf8(why);
  ASSERT_EQ(state->Files.size(), 1u);
  ASSERT_TRUE(state->Files[0].DosTime);
  EXPECT_FALSE(state->Files[0].MtimeNs);
  const std::optional<int64_t> stored = platform::DosTimeToUtc(*state->Files[0].DosTime);
  ASSERT_TRUE(stored);
  const struct {
    int64_t Offset;
    bool Changed;
  } cases[] = {{0, false}, {1, false}, {2, true}, {-1, true}, {-3600, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Offset);
    testing_support::SetModifiedTime(a, *stored + c.Offset);
    const std::vector<std::string> expected =
        c.Changed ? std::vector<std::string>{"changed: " + a + " (metadata: mtime)"}
                  : std::vector<std::string>{};
    EXPECT_EQ(CompareWithDisk(*state, dir_.Engine("data/")).Lines, expected);
  }
}

TEST(ChecksumList, ReadsBackWhatIsWrittenEscapesIncluded) {
  const std::map<std::u16string, engine::TSha256Digest> written = {
      {u"C:/home/ann/a.txt", Sha("a")},
      {u"C:/home/ann/back\\slash", Sha("b")},
      {u"C:/home/ann/new\nline", Sha("c")},
  };
  int bad = 0;
  EXPECT_EQ(ReadChecksumList(ChecksumList(written) + "garbage line\n", &bad), written);
  EXPECT_EQ(bad, 1);
}

// A set of three runs written by hand: run 1 holds a and b, run 2 a new a, run 3 c.
class VerifySet : public ::testing::Test {
 protected:
  void SetUp() override {
    names_ = {{1, "home.swk"},
              {2, "home.0002.2026-12-16T10-00-00.swk"},
              {3, "home.0003.2026-12-17T10-00-00.swk"}};
    const std::string a = P("/home/ann/a.txt"), b = P("/home/ann/b.txt"), c = P("/home/ann/c.txt");
    Run(1, {{a, "a one"}, {b, "b one"}}, {V(a, 1, "a one"), V(b, 1, "b one")});
    Run(2, {{a, "a two"}}, {V(a, 2, "a two"), Same(b, 1)});
    Run(3, {{c, "c three"}}, {Same(a, 2), Same(b, 1), V(c, 3, "c three")});
  }
  // Catalogues hold absolute host paths.
  static std::string P(const char* slashPath) {
    return testing_support::AbsoluteHostPath(slashPath);
  }
  static history::TCatalogueRecord V(const std::string& path, uint32_t run,
                                     const std::string& data) {
    history::TFileVersion v;
    v.DataRun = run;
    v.Size = data.size();
    v.Mode = 0100644;
    v.Sha256 = Sha(data);
    return {path, v, 0};
  }
  static history::TCatalogueRecord Same(const std::string& path, uint32_t run) {
    return {path, std::nullopt, run};
  }
  void Run(uint32_t run, const std::map<std::string, std::string>& files,
           std::vector<history::TCatalogueRecord> records) {
    history::TCatalogue catalogue;
    catalogue.Run = run;
    catalogue.Started = "2026-12-17T10:00:00.000000000Z";
    for (uint32_t r = 1; r <= run; ++r) catalogue.ArchiveNames[r] = names_[r];
    catalogue.Records = std::move(records);
    std::map<std::u16string, std::string> entries;
    std::map<std::u16string, engine::TSha256Digest> sums;
    for (const auto& [path, data] : files) {
      entries[StoredNameOfHostPath(path)] = data;
      sums[StoredNameOfHostPath(path)] = Sha(data);
    }
    entries[history::kCatalogueEntryName] = history::WriteCatalogue(catalogue);
    entries[kChecksumListName] = ChecksumList(sums);
    WriteArchive(Path(run), entries);
  }
  std::u16string Path(uint32_t run) {
    return dir_.Engine(names_[run]);
  }
  TVerifyReport Verify(std::optional<uint32_t> at = std::nullopt) {
    TVerifyRequest request;
    request.Dest = Path(1);
    request.At = at;
    return RunVerify(request);
  }
  TempDir dir_;
  std::map<uint32_t, std::string> names_;
};

TEST_F(VerifySet, AGoodSetPassesAtEveryRun) {
  for (const uint32_t at : {1u, 2u, 3u}) {
    SCOPED_TRACE(at);
    const TVerifyReport report = Verify(at);
    ASSERT_TRUE(report.Completed) << std::string(report.FatalMessage.begin(), report.FatalMessage.end());
    EXPECT_TRUE(report.State.IsSet);
    EXPECT_EQ(report.State.Run, at);
    EXPECT_EQ(report.ArchivesChecked, 3);
    EXPECT_TRUE(report.Problems.empty()) << Joined(report.Problems);
  }
  EXPECT_EQ(Verify().State.Run, 3u);
  EXPECT_EQ(Verify(3).State.Files.size(), 3u);
}

TEST_F(VerifySet, AMissingArchiveIsNamedWithTheFilesItHeld) {
  fs::remove(dir_.Host(names_[2]));
  const TVerifyReport report = Verify();
  ASSERT_TRUE(report.Completed);
  EXPECT_EQ(report.Problems,
            std::vector<std::string>{"missing archive: " + names_[2] +
                                     " (its 1 file cannot be checked)"});
  // Run 1's state needs nothing of run 2.
  EXPECT_TRUE(Verify(1).Problems.empty()) << Joined(Verify(1).Problems);
  const TVerifyReport gone = Verify(2);
  EXPECT_FALSE(gone.Completed);
  EXPECT_NE(gone.FatalMessage.find(u"is not there"), std::u16string::npos);
}

TEST_F(VerifySet, DataThatDisagreesWithTheCatalogueIsDamage) {
  // Run 2's archive rewritten with other data under a.txt and a matching SHA256SUMS: only the
  // catalogue can tell.
  const std::string a = P("/home/ann/a.txt");
  Run(2, {{a, "a TWO"}}, {V(a, 2, "a two"), Same(P("/home/ann/b.txt"), 1)});
  const TVerifyReport report = Verify();
  ASSERT_TRUE(report.Completed);
  EXPECT_EQ(report.Problems,
            std::vector<std::string>{"damaged: " + a + " (SHA-256 differs from the catalogue)"});
  EXPECT_TRUE(Verify(1).Problems.empty());
}

TEST_F(VerifySet, AFlippedByteInAnEarlierRunIsFound) {
  FlipByteOf(dir_.Host(names_[1]), "b one");
  const TVerifyReport report = Verify();
  ASSERT_TRUE(report.Completed);
  ASSERT_EQ(report.Problems.size(), 1u) << Joined(report.Problems);
  EXPECT_EQ(report.Problems[0].rfind("damaged: " + P("/home/ann/b.txt") + " (", 0), 0u)
      << report.Problems[0];
}

TEST(VerifyFatal, WhatCannotBeCheckedAtAllIsFatal) {
  TempDir dir;
  TVerifyRequest missing;
  missing.Dest = dir.Engine("none.swk");
  EXPECT_FALSE(RunVerify(missing).Completed);
  testing_support::WriteFileText(dir.Host("junk.swk"), "not a zip archive at all");
  TVerifyRequest junk;
  junk.Dest = dir.Engine("junk.swk");
  const TVerifyReport r = RunVerify(junk);
  EXPECT_FALSE(r.Completed);
  EXPECT_FALSE(r.FatalMessage.empty());
  WriteArchive(dir.Engine("plain.swk"), {{u"C:/x", "x"}});
  TVerifyRequest at;
  at.Dest = dir.Engine("plain.swk");
  at.At = 2;
  EXPECT_FALSE(RunVerify(at).Completed);
}

}  // namespace
}  // namespace jobs::verify
