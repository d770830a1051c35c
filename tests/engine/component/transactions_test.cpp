#include <gtest/gtest.h>

#include <filesystem>

#include "engine/catalogue/dir_array.h"
#include "engine/directory/dir_manager.h"
#include "engine/errors/za_exception.h"
#include "tests/engine/component/component_test_util.h"
#include "tests/engine/directory/zip_builder.h"
#include "tests/support/test_support.h"

namespace engine::test {
namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

const std::vector<TTestEntry> kThree = {
    {"a.txt", "alpha"}, {"b.txt", "beta beta"}, {"c.txt", "gamma"}};

size_t FilesIn(const std::string& hostDir) {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(hostDir),
                                           std::filesystem::directory_iterator{}));
}

std::string DataAt(const Bytes& archive, uint64_t localPos, size_t size) {
  const size_t nameLen = Get16(archive, localPos + 26);
  const size_t extraLen = Get16(archive, localPos + 28);
  const size_t start = localPos + 30 + nameLen + extraLen;
  return std::string(archive.begin() + static_cast<long>(start),
                     archive.begin() + static_cast<long>(start + size));
}

TEST(Transactions, BeginUpdateOpensAndNestsAndOnlyTheOutermostCommits) {
  TempDir dir;
  TZipArchiver zip;
  zip.FileName = dir.Engine("n.zip");
  zip.BeginUpdate();
  EXPECT_TRUE(zip.IsOpen());
  zip.BeginUpdate();
  EXPECT_EQ(zip.UpdateDepth(), 2);
  zip.EndUpdate();
  EXPECT_EQ(zip.UpdateDepth(), 1);
  // The new archive is held without sharing: its size is read from the folder.
  const auto size = [&] { return std::filesystem::file_size(dir.Host("n.zip")); };
  EXPECT_EQ(size(), 0u);
  zip.EndUpdate();
  EXPECT_EQ(zip.UpdateDepth(), 0);
  EXPECT_EQ(size(), 22u);
  zip.EndUpdate();  // below zero: nothing
  EXPECT_EQ(zip.UpdateDepth(), 0);
}

TEST(Transactions, AbandonUpdateWritesNothing) {
  TempDir dir;
  WriteFileBytes(dir.Host("a.zip"), BuildZip(kThree).Archive);
  TZipArchiver zip;
  zip.FileName = dir.Engine("a.zip");
  zip.BeginUpdate();
  zip.BeginUpdate();
  zip.AbandonUpdate();
  EXPECT_EQ(zip.UpdateDepth(), 0);
  zip.CloseStore();
  EXPECT_EQ(ReadFileBytes(dir.Host("a.zip")), BuildZip(kThree).Archive);
}

TEST(Transactions, CommitWithoutChangesRewritesTheSameDirectory) {
  TempDir dir;
  const auto built = BuildZip(kThree, 0, true, "kept comment");
  WriteFileBytes(dir.Host("a.zip"), built.Archive);
  TZipArchiver zip;
  zip.FileName = dir.Engine("a.zip");
  zip.TempDir = dir.Engine("");
  zip.BeginUpdate();
  zip.EndUpdate();
  EXPECT_EQ(ReadFileBytes(dir.Host("a.zip")), built.Archive);
  EXPECT_EQ(FilesIn(dir.Host()), 1u);  // no temporary file
}

TEST(Transactions, CommitBehindAStubCutsAtTheRealDirectory) {
  TempDir dir;
  // Offsets and the directory offset leave the stub out; cutting at the recorded offset
  // would destroy the last entry's data.
  const auto built = BuildZip(kThree, 1000, false);
  WriteFileBytes(dir.Host("s.zip"), built.Archive);
  TZipArchiver zip;
  zip.FileName = dir.Engine("s.zip");
  zip.BeginUpdate();
  zip.EndUpdate();
  zip.CloseStore();
  const auto after = ReadFileBytes(dir.Host("s.zip"));
  TMemoryArchive back(after);
  back.Manager().ReadDirectory();
  ASSERT_EQ(back.Entries().CountItems(), 3);
  for (int32_t i = 0; i < 3; ++i)
    EXPECT_EQ(DataAt(after, back.Entries().ItemRef(i).LocalHeaderPos(), kThree[i].Data.size()),
              kThree[i].Data);
}

TEST(Transactions, RemovingTheFirstEntryMovesTheOthersThroughATempFile) {
  TempDir dir;
  std::filesystem::create_directory(dir.Host("tmp"));
  const auto built = BuildZip(kThree);
  WriteFileBytes(dir.Host("a.zip"), built.Archive);
  TZipArchiver zip;
  zip.FileName = dir.Engine("a.zip");
  zip.TempDir = dir.Engine("tmp");
  zip.BeginUpdate();
  zip.DirManager()->FEntries.RemoveItem(0);
  zip.EndUpdate();
  EXPECT_EQ(FilesIn(dir.Host("tmp")), 0u);  // the temporary file is gone
  zip.CloseStore();

  const auto after = ReadFileBytes(dir.Host("a.zip"));
  TMemoryArchive back(after);
  back.Manager().ReadDirectory();
  ASSERT_EQ(back.Entries().CountItems(), 2);
  EXPECT_EQ(back.Entries().ItemRef(0).LocalHeaderPos(), 0u);
  for (int32_t i = 0; i < 2; ++i)
    EXPECT_EQ(DataAt(after, back.Entries().ItemRef(i).LocalHeaderPos(), kThree[i + 1].Data.size()),
              kThree[i + 1].Data);
}

TEST(Transactions, CancelAtStartLeavesFileAndCatalogue) {
  TempDir dir;
  const auto built = BuildZip(kThree);
  WriteFileBytes(dir.Host("a.zip"), built.Archive);
  TZipArchiver zip;
  zip.FileName = dir.Engine("a.zip");
  zip.OnOverallProgress = [](TZABaseArchiver&, double, TZAProcessOperation op,
                             TZAProgressPhase phase, bool& cancel) {
    EXPECT_EQ(op, TZAProcessOperation::poDelete);  // nothing pending
    if (phase == TZAProgressPhase::ppStart) cancel = true;
  };
  zip.BeginUpdate();
  zip.DirManager()->FEntries.RemoveItem(1);
  zip.EndUpdate();
  EXPECT_EQ(zip.DirManager()->FEntries.CountItems(), 3);
  zip.CloseStore();
  EXPECT_EQ(ReadFileBytes(dir.Host("a.zip")), built.Archive);
}

TEST(Transactions, WriteFailureRollsBackTheFile) {
  TempDir dir;
  const auto built = BuildZip(kThree);
  WriteFileBytes(dir.Host("a.zip"), built.Archive);
  TZipArchiver zip;
  zip.FileName = dir.Engine("a.zip");
  zip.BeginUpdate();
  // A renamed item has no snapshot record to copy from (code 7), after an entry moved.
  zip.DirManager()->FEntries.RemoveItem(0);
  zip.DirManager()->FEntries.RenameItem(1, std::u16string(70000, u'x'));
  EXPECT_THROW(zip.EndUpdate(), EZAException);
  EXPECT_EQ(zip.DirManager()->FEntries.CountItems(), 3);
  zip.CloseStore();
  EXPECT_EQ(ReadFileBytes(dir.Host("a.zip")), built.Archive);
}

}  // namespace
}  // namespace engine::test
