/*
 * Checks how an archive is opened and closed: which mode an open ends up in, what the catalogue
 * then holds, and which error number each refused open raises. Most tests write an archive into a
 * temporary folder, set FileName and any options on the archiver, call OpenStore, then look at the
 * mode, the directory entries or the bytes on disk. Options have to be set before the open, since
 * that is when they are read. Refused calls go through one helper that hands back the exception
 * for its codes to be compared.
 */
#include <gtest/gtest.h>

#include "engine/catalogue/dir_array.h"
#include "engine/directory/dir_manager.h"
#include "engine/errors/za_exception.h"
#include "platform/streams.h"
#include "tests/engine/component/component_test_util.h"
#include "tests/engine/directory/zip_builder.h"
#include "tests/support/test_support.h"

namespace engine::test {
namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// Runs f and returns a copy of the engine exception it throws. If nothing is thrown, the test is
// marked failed and an exception with code 0 comes back, so the caller's comparison fails too
// instead of crashing. Exceptions of other types pass through to the test framework.
template <typename F>
EZAException Caught(F f) {
  try {
    f();
  } catch (const EZAException& e) {
    return e;
  }
  ADD_FAILURE() << "no engine exception";
  return EZAException(0, nullptr);
}

TEST(OpenStore, MissingNameCreatesAndCloseLeavesTheEndRecord) {
  TempDir dir;
  TZipArchiver zip;
  zip.FileName = dir.Engine("new.zip");
  int opened = 0;
  zip.AfterOpen = [&](TZABaseArchiver&) { ++opened; };
  zip.OpenStore();
  EXPECT_TRUE(zip.IsOpen());
  EXPECT_EQ(zip.FileMode(), kModeCreate);
  EXPECT_EQ(opened, 1);
  zip.CloseStore();
  EXPECT_FALSE(zip.IsOpen());
  const auto bytes = ReadFileBytes(dir.Host("new.zip"));
  // 22 bytes is a ZIP end record with no comment, so an archive closed without items consists of
  // that record alone.
  ASSERT_EQ(bytes.size(), 22u);
  EXPECT_EQ(Get32(bytes, 0), kEndRecordSig);
}

TEST(OpenStore, ExistingArchiveOpensReadWriteWithItsCatalogue) {
  TempDir dir;
  const auto built = BuildZip({{"a.txt", "alpha"}, {"b.txt", "beta"}});
  WriteFileBytes(dir.Host("a.zip"), built.Archive);
  TZipArchiver zip;
  zip.FileName = dir.Engine("a.zip");
  zip.OpenStore();
  EXPECT_EQ(zip.FileMode(), kModeReadWrite);
  ASSERT_EQ(zip.DirManager()->FEntries.CountItems(), 2);
  EXPECT_EQ(zip.DirManager()->FEntries.ItemRef(1).StoredName, u"b.txt");
  zip.CloseStore();
  // Opening read-write must not touch the file by itself, so the bytes are compared whole, not
  // just their count.
  EXPECT_EQ(ReadFileBytes(dir.Host("a.zip")), built.Archive);  // closing writes nothing
}

TEST(OpenStore, ReadOnlyModeOnMissingFileRaises12WithThePath) {
  TempDir dir;
  TZipArchiver zip;
  zip.FileName = dir.Engine("missing.zip");
  const auto e = Caught([&] { zip.OpenStore(kModeReadOnly); });
  EXPECT_EQ(e.NativeError, 12);
  EXPECT_EQ(e.ErrorCode, 6);
  EXPECT_NE(e.Message().find(zip.FileName), std::u16string::npos);
  // The message ends with the native error padded to five digits, 12 becoming 00012, after naming
  // the full path.
  EXPECT_TRUE(e.Message().ends_with(u"00012"));
  EXPECT_FALSE(zip.IsOpen());
}

TEST(OpenStore, FileNameWithoutANamePart) {
  TZipArchiver zip;
  // The second name ends in a separator, so it has a folder but no file name and is refused just
  // like the empty one. The number depends on the mode: 9 for the default and 10 for an explicit
  // create.
  for (const std::u16string name : {u"", u"C:\\tmp\\"}) {
    zip.FileName = name;
    EXPECT_EQ(Caught([&] { zip.OpenStore(); }).NativeError, 9);
    EXPECT_EQ(Caught([&] { zip.OpenStore(kModeCreate); }).NativeError, 10);
  }
}

TEST(OpenStore, InMemoryOnlyCreates) {
  TZipArchiver zip;
  zip.SetInMemory(true);
  zip.FileName = u"C:\\anything.zip";
  // A missing file is reported first, as 12; just when the file exists does the in-memory rule
  // show, as 28.
  EXPECT_EQ(Caught([&] { zip.OpenStore(kModeReadWrite); }).NativeError, 12);
  TempDir dir;
  WriteFileBytes(dir.Host("x.zip"), BuildZip({}).Archive);
  zip.FileName = dir.Engine("x.zip");
  EXPECT_EQ(Caught([&] { zip.OpenStore(kModeReadWrite); }).NativeError, 28);
  // The default mode creates a new archive in memory here, although x.zip exists on disk.
  zip.OpenStore();
  EXPECT_EQ(zip.FileMode(), kModeCreate);
  EXPECT_NE(dynamic_cast<platform::TMemoryStream*>(zip.ArchiveStream()), nullptr);
}

TEST(OpenStore, ArchiveHeldByAnotherWriterOpensReadOnly) {
  TempDir dir;
  WriteFileBytes(dir.Host("held.zip"), BuildZip({{"a", "a"}}).Archive);
  // This handle must stay open while the archiver opens the file. It holds write access and denies
  // it to others, so the default open falls back to read-only instead of failing.
  platform::TFileStream other(dir.Engine("held.zip"),
                              platform::fmOpenReadWrite | platform::fmShareDenyWrite);
  TZipArchiver zip;
  zip.FileName = dir.Engine("held.zip");
  zip.OpenStore();
  EXPECT_EQ(zip.FileMode(), kModeReadOnly);
  EXPECT_EQ(zip.DirManager()->FEntries.CountItems(), 1);
  // The refused update must leave the depth at 0, or later calls would believe an update is open.
  EXPECT_EQ(Caught([&] { zip.BeginUpdate(); }).NativeError, 32);
  EXPECT_EQ(zip.UpdateDepth(), 0);
}

TEST(OpenStore, FailedOpenLeavesTheComponentClosed) {
  TempDir dir;
  // 4096 zero bytes hold no ZIP signature at all, so there is nothing to rebuild a directory from.
  WriteFileBytes(dir.Host("zeros.zip"), Bytes(4096, 0));
  TZipArchiver zip;
  zip.FileName = dir.Engine("zeros.zip");
  const auto e = Caught([&] { zip.OpenStore(); });
  EXPECT_EQ(e.NativeError, 35);
  EXPECT_NE(e.Message().find(u"Invalid archive file."), std::u16string::npos);
  EXPECT_FALSE(zip.IsOpen());
  EXPECT_EQ(zip.ArchiveStream(), nullptr);
  EXPECT_EQ(zip.DirManager(), nullptr);
}

TEST(OpenStore, NoEndRecordWithRebuildingOffRaises48) {
  TempDir dir;
  const auto built = BuildZip({{"a", "a"}});
  WriteFileBytes(
      dir.Host("cut.zip"),
      Bytes(built.Archive.begin(), built.Archive.begin() + static_cast<long>(built.DirStart)));
  TExposedArchiver zip;
  zip.FRebuildDamaged = false;
  zip.FileName = dir.Engine("cut.zip");
  EXPECT_EQ(Caught([&] { zip.OpenStore(); }).NativeError, 48);
  EXPECT_EQ(zip.ArchiveStream(), nullptr);
  // The same object is used again, which also shows that the failed open left nothing behind to
  // hinder the next one.
  zip.FRebuildDamaged = true;
  zip.OpenStore();
  EXPECT_EQ(zip.DirManager()->FEntries.CountItems(), 1);
}

TEST(OpenStore, SfxStubGoesInFrontOfANewArchive) {
  TempDir dir;
  WriteFileBytes(dir.Host("stub.bin"), Bytes(1000, 'M'));
  TZipArchiver zip;
  zip.SFXStub = dir.Engine("stub.bin");
  zip.FileName = dir.Engine("sfx.zip");
  zip.OpenStore();
  EXPECT_EQ(zip.DirManager()->FPrefixSize, 1000u);
  zip.CloseStore();
  const auto bytes = ReadFileBytes(dir.Host("sfx.zip"));
  // 1000 stub bytes plus the 22-byte end record. Index 999 is the stub's last byte and 1000 the
  // first of the record.
  ASSERT_EQ(bytes.size(), 1022u);
  EXPECT_EQ(bytes[999], 'M');
  EXPECT_EQ(Get32(bytes, 1000), kEndRecordSig);

  // A second archiver that was never told about the stub has to find the prefix size from the file
  // alone.
  TZipArchiver again;
  again.FileName = dir.Engine("sfx.zip");
  again.OpenStore();
  EXPECT_EQ(again.DirManager()->FPrefixSize, 1000u);
}

TEST(InMemory, SwitchingRules) {
  TempDir dir;
  TZipArchiver zip;
  zip.SetInMemory(true);
  zip.OpenStore();
  // The open memory archive has no FileName to be saved under, so the switch is refused and the
  // archive stays in memory.
  EXPECT_EQ(Caught([&] { zip.SetInMemory(false); }).NativeError, 29);
  EXPECT_TRUE(zip.InMemory());

  zip.FileName = dir.Engine("saved.zip");
  zip.SetInMemory(false);  // the memory archive goes to the file, which is then opened
  EXPECT_FALSE(zip.InMemory());
  EXPECT_TRUE(zip.IsOpen());
  EXPECT_EQ(zip.FileMode(), kModeReadWrite);
  EXPECT_EQ(ReadFileBytes(dir.Host("saved.zip")).size(), 22u);

  zip.SetInMemory(true);  // a file archive switched to memory starts as a copy of it
  EXPECT_TRUE(zip.IsOpen());
  EXPECT_EQ(zip.ArchiveStream()->Size(), 22);
}

// An open for one named entry gives that entry exactly as the full open does (its position,
// sizes, checksum and data), on archives whose directory takes every path of the reader:
// Zip64 values, a stub in front that the offsets leave out, and damage that makes the
// directory be rebuilt (then read whole). Only the directory's first entry comes along.
TEST(OpenStore, OneNamedEntryOpensAsInTheFullOpen) {
  const std::string wanted = "notes/catalogue.txt";
  const std::vector<TTestEntry> entries = {{"a.txt", "alpha", true},
                                           {"dir/", ""},
                                           {wanted, std::string(700, 'c'), true},
                                           {"z.bin", std::string(300, 'z'), true}};
  const auto plain = BuildZip(entries);
  const auto stub = BuildZip(entries, 1000, false);
  struct Case {
    const char* name;
    Bytes archive;
    bool rebuilt;
  };
  std::vector<Case> cases = {
      {"plain", plain.Archive, false},
      {"zip64 end records deferring every value", WithZip64End(plain, {}, true), false},
      {"a stub the offsets leave out", stub.Archive, false},
      {"directory cut short",
       Bytes(plain.Archive.begin(), plain.Archive.begin() + static_cast<long>(plain.DirStart + 30)),
       true},
      {"a central name running past the end", plain.Archive, true},
  };
  // Offset 28 of a central header is the name length. 0xFFFF claims 65535 bytes, far more than the
  // archive holds. The change is made in the last case's own copy, so plain stays intact for
  // comparison.
  Put16(cases.back().archive, plain.DirStart + 28, 0xFFFF);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFileBytes(dir.Host("a.zip"), c.archive);
    const std::u16string name(wanted.begin(), wanted.end());
    TZipArchiver full;
    full.FileName = dir.Engine("a.zip");
    full.OpenStore(kModeReadOnly);
    TZipArchiver one;
    one.FileName = dir.Engine("a.zip");
    one.OpenOnlyNames = {name};
    one.OpenStore(kModeReadOnly);
    TZADirArray& all = full.DirManager()->FEntries;
    TZADirArray& some = one.DirManager()->FEntries;
    // Two entries are a.txt, the directory's first, and the wanted one. A rebuilt directory is
    // read whole, so both opens then hold the same number.
    EXPECT_EQ(some.CountItems(), c.rebuilt ? all.CountItems() : 2);
    EXPECT_EQ(one.DirectoryRebuilt(), c.rebuilt);
    const auto i = all.FindExactName(name);
    const auto j = some.FindExactName(name);
    ASSERT_TRUE(i && j);
    const TDirItem& a = all.ItemRef(*i);
    const TDirItem& b = some.ItemRef(*j);
    EXPECT_EQ(b.LocalHeaderPos(), a.LocalHeaderPos());
    EXPECT_EQ(b.PackedSize(), a.PackedSize());
    EXPECT_EQ(b.UnpackedSize(), a.UnpackedSize());
    EXPECT_EQ(b.Header.Crc32, a.Header.Crc32);
    platform::TMemoryStream fromFull, fromOne;
    full.ExtractItemToStream(*i, fromFull);
    one.ExtractItemToStream(*j, fromOne);
    // Comparing with the known content as well catches the case where both opens give the same
    // wrong data.
    EXPECT_EQ(fromOne.Bytes(), Bytes(700, 'c'));
    EXPECT_EQ(fromOne.Bytes(), fromFull.Bytes());
    if (!c.rebuilt) EXPECT_FALSE(some.FindExactName(u"z.bin"));
  }
}

// A name not held, or held in another case, keeps nothing but the first entry; an open that
// may write reads the whole directory whatever names are given.
TEST(OpenStore, NamedEntryOpenKeepsExactNamesAndOnlyWhenReadOnly) {
  TempDir dir;
  WriteFileBytes(dir.Host("a.zip"),
                 BuildZip({{"a.txt", "alpha"}, {"B.txt", "beta"}, {"c", "c"}}).Archive);
  TZipArchiver zip;
  zip.FileName = dir.Engine("a.zip");
  // b.txt differs from the stored B.txt just in case, so it must not match.
  zip.OpenOnlyNames = {u"b.txt", u"missing"};
  zip.OpenStore(kModeReadOnly);
  ASSERT_EQ(zip.DirManager()->FEntries.CountItems(), 1);
  EXPECT_EQ(zip.DirManager()->FEntries.ItemRef(0).StoredName, u"a.txt");
  zip.CloseStore();
  // OpenOnlyNames is still set, yet all three entries must load, because an archive that may be
  // written needs its full directory.
  zip.OpenStore(kModeReadWrite);
  EXPECT_EQ(zip.DirManager()->FEntries.CountItems(), 3);
}

}  // namespace
}  // namespace engine::test
