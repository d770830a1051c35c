// Rebuilding the catalogue from local headers: only real entries, every entry whatever its
// name length, folders told from empty files, data descriptors of both widths, and entries
// cut short by the end of the file reported by name.
#include <gtest/gtest.h>

#include "engine/errors/za_exception.h"
#include "tests/engine/directory/zip_builder.h"

namespace engine::test {
namespace {

std::string AsString(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

Bytes Cut(const Bytes& b, uint64_t size) {
  return Bytes(b.begin(), b.begin() + static_cast<long>(size));
}

std::vector<std::string> Names(TZADirArray& entries) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < entries.CountItems(); ++i) {
    const auto& n = entries.ItemRef(i).StoredName;
    out.emplace_back(n.begin(), n.end());
  }
  return out;
}

std::vector<std::string> CutNames(const TZADirManager& m) {
  std::vector<std::string> out;
  for (const auto& n : m.FCutEntries) out.emplace_back(n.begin(), n.end());
  return out;
}

// An older backup stored inside a backup: its entries have names that would be written over
// files elsewhere, and its headers are plausible in every field.
const std::string kInner = AsString(
    BuildZip({{"C:/etc/hosts", "inner one", true, false, true}, {"/abs/path", "inner two"}})
        .Archive);

struct Case {
  const char* name;
  std::vector<TTestEntry> entries;
  // Where to cut the built archive: a function of the built layout.
  std::function<uint64_t(const TBuilt&)> cutAt;
  std::vector<std::string> expectNames;
  std::vector<std::string> expectCut;
};

TEST(DirRebuild, FindsOnlyRealEntriesAndNamesTheCutOne) {
  const std::string longName = "C:/" + std::string(150, 'n') + ".txt";
  const auto inDirectory = [](const TBuilt& b) { return b.DirStart + 10; };
  const std::vector<Case> cases = {
      {"a nested archive stored in a backup cut inside its directory",
       {{"C:/a.txt", "alpha", true, false, true}, {"C:/old.swk", kInner, true, false, true}},
       inDirectory,
       {"C:/a.txt", "C:/old.swk"},
       {}},
      {"a nested archive in the last entry, cut inside its data",
       {{"C:/a.txt", "alpha", true, false, true}, {"C:/old.swk", kInner, true, false, true}},
       [](const TBuilt& b) { return b.LocalPositions[1] + 150; },
       {"C:/a.txt", "C:/old.swk"},
       {"C:/old.swk"}},
      {"a nested archive in a plain stored entry",
       {{"doc.docx", kInner}, {"z", "zz"}},
       inDirectory,
       {"doc.docx", "z"},
       {}},
      {"names longer than 114 characters with Zip64 and Unicode blocks",
       {{longName, "long", true, false, true}, {"C:/b", "b", true, false, true}},
       inDirectory,
       {longName, "C:/b"},
       {}},
      {"data descriptors of both widths",
       {{"d32", "thirty-two", false, true}, {"d64", "sixty-four", true, true}, {"e", "e"}},
       inDirectory,
       {"d32", "d64", "e"},
       {}},
      {"a nested archive behind a data descriptor entry",
       {{"dd.zip", kInner, false, true}, {"z", "zz"}},
       inDirectory,
       {"dd.zip", "z"},
       {}},
      {"the last entry cut before its data descriptor",
       {{"a", "aaaa"}, {"dd", std::string(100, 'd'), false, true}},
       [](const TBuilt& b) { return b.LocalPositions[1] + 60; },
       {"a", "dd"},
       {"dd"}},
      {"the last entry cut inside its name",
       {{"a", "aaaa"}, {"last-entry-name", "x"}},
       [](const TBuilt& b) { return b.LocalPositions[1] + 30 + 4; },
       {"a", "last"},
       {"last"}},
      {"a cut entry whose recorded size exceeds the whole file",
       {{"a", "aaaa"}, {"big", std::string(5000, 'b')}},
       [](const TBuilt& b) { return b.LocalPositions[1] + 40; },
       {"a", "big"},
       {"big"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto built = BuildZip(c.entries);
    TMemoryArchive arc(Cut(built.Archive, c.cutAt(built)));
    arc.Manager().ReadDirectory();
    EXPECT_TRUE(arc.Manager().FRebuilt);
    EXPECT_EQ(Names(arc.Entries()), c.expectNames);
    EXPECT_EQ(CutNames(arc.Manager()), c.expectCut);
    // Every entry that is whole has its true sizes and CRC.
    for (size_t i = 0; i < c.entries.size() && i < c.expectNames.size(); ++i) {
      if (!c.expectCut.empty() && c.expectNames[i] == c.expectCut.back()) continue;
      const TDirItem& item = arc.Entries().ItemRef(static_cast<int32_t>(i));
      EXPECT_EQ(item.PackedSize(), c.entries[i].Data.size()) << c.expectNames[i];
      EXPECT_EQ(item.UnpackedSize(), c.entries[i].Data.size()) << c.expectNames[i];
      EXPECT_EQ(item.Header.Crc32, Crc(c.entries[i].Data)) << c.expectNames[i];
      EXPECT_EQ(item.LocalHeaderPos(), built.LocalPositions[i]) << c.expectNames[i];
    }
  }
}

TEST(DirRebuild, CutEntryDataRunsPastTheEndSoReadingItFails) {
  const auto built = BuildZip({{"a", "aaaa"}, {"dd", std::string(100, 'd'), false, true}});
  const Bytes cut = Cut(built.Archive, built.LocalPositions[1] + 60);
  TMemoryArchive arc(cut);
  arc.Manager().ReadDirectory();
  const TDirItem& item = arc.Entries().ItemRef(1);
  EXPECT_GT(item.LocalHeaderPos() + 32 + item.PackedSize(), cut.size());
}

TEST(DirRebuild, EmptyFilesStayFilesAndOnlyASlashMakesAFolder) {
  const std::vector<TTestEntry> entries = {
      {"empty.txt", ""}, {"folder/", ""}, {"C:/z64-empty", "", true}, {"full", "x"}};
  const auto built = BuildZip(entries);
  TMemoryArchive arc(Cut(built.Archive, built.DirStart));
  arc.Manager().ReadDirectory();
  ASSERT_EQ(arc.Entries().CountItems(), 4);
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(entries[i].Name);
    EXPECT_EQ(arc.Entries().ItemRef(i).IsDirectory(), i == 1);
  }
}

// A header whose recorded sizes do not end where another record begins is damaged: the
// search goes on right after it rather than skipping whatever it claims to cover.
TEST(DirRebuild, SizesThatLeadNowhereDoNotHideTheEntriesBehind) {
  auto built = BuildZip({{"a.txt", "alpha"}, {"dir/", ""}, {"dir/b.bin", std::string(300, 'b')}});
  Put16(built.Archive, built.LocalPositions[0] + 28, 261);  // extra field over the next header
  TMemoryArchive arc(Cut(built.Archive, built.DirStart));
  arc.Manager().ReadDirectory();
  EXPECT_EQ(Names(arc.Entries()), (std::vector<std::string>{"a.txt", "dir/", "dir/b.bin"}));
}

TEST(DirRebuild, HeadersInsideAStubThatAreNotPlausibleAreSkipped) {
  const auto built = BuildZip({{"a", "aaaa"}});
  // Code that compares with the signature, followed by bytes that fail one check each; the
  // sizes they give would make each of them an entry cut short, ending the search.
  struct Stub {
    const char* name;
    uint16_t version, method;
    const char* nameBytes;
  };
  for (const Stub& stub : {Stub{"method", 20, 0x7777, "ok"}, Stub{"version", 0xEEEE, 8, "ok"},
                           Stub{"name", 20, 8, "o\x01k"}}) {
    SCOPED_TRACE(stub.name);
    TLocalFileHeader fake;
    fake.VersionNeeded = stub.version;
    fake.Method = stub.method;
    fake.CompressedSize = fake.UncompressedSize = 0x7FFFFFF0;
    const std::string n = stub.nameBytes;
    Bytes bytes = *BuildLocalHeaderImage(fake, Bytes(n.begin(), n.end()), {});
    bytes.resize(64, 0x90);
    const size_t prefix = bytes.size();
    bytes.insert(bytes.end(), built.Archive.begin(),
                 built.Archive.begin() + static_cast<long>(built.DirStart));
    TMemoryArchive arc(bytes);
    arc.Manager().ReadDirectory();
    EXPECT_EQ(Names(arc.Entries()), std::vector<std::string>{"a"});
    EXPECT_EQ(arc.Entries().ItemRef(0).LocalHeaderPos(), prefix);
    EXPECT_TRUE(arc.Manager().FCutEntries.empty());
  }
}

TEST(DirRebuild, MaskedLocalHeadersMeanAnEncryptedDirectory) {
  auto built = BuildZip({{"a", "aaaa"}});
  Put16(built.Archive, built.LocalPositions[0] + 6,
        kFlagEncrypted | kFlagStrongEncryption | kFlagMaskedHeader);
  TMemoryArchive arc(Cut(built.Archive, built.DirStart));
  try {
    arc.Manager().ReadDirectory();
    FAIL() << "opened";
  } catch (const EZAException& e) {
    EXPECT_EQ(e.NativeError, 44);
    EXPECT_NE(e.Message().find(u"central directory is encrypted"), std::u16string::npos);
  }
}

}  // namespace
}  // namespace engine::test
