// Names every tool reads right: our backups listed and extracted by unzip, bsdtar, 7z and
// python; their archives extracted by us; archives of the previous version still read the same;
// and an update (committed or cancelled) leaves the names of entries it carries over untouched.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "engine/catalogue/dir_array.h"
#include "engine/compress/crc32.h"
#include "engine/directory/dir_manager.h"
#include "platform/code_pages.h"
#include "platform/text.h"
#include "tests/engine/component/archive_test_util.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using namespace engine::test;
using testing_support::ReadFileBytes;
using RunResult = testing_support::CommandResult;
RunResult Sh(const std::vector<std::string>& argv, const std::string& dir = "") {
  return testing_support::Run(argv, dir);
}
using testing_support::TempDir;
using testing_support::WriteFileText;

const std::string kLatinDir =
    "\xC3\x9Cn\xC3\xAF"
    "code dir";  // Ünïcode dir
const std::string kLatin = kLatinDir +
                           "/Gr\xC3\xB6\xC3\x9F"
                           "e caf\xC3\xA9.txt";  // Größe café.txt
const std::string kCjk =
    "\xE4\xB8\xAD\xE6\x96\x87 \xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.txt";  // 中文 файл.txt
const std::string kOemOnly = "\xCE\xA9mega \xE2\x94\x80.txt";  // Ωmega ─.txt: in 437, not in 1252
const std::string kQuestion = "why?.txt";
const std::string kColon = "10:30 notes.txt";

using TFiles = std::map<std::string, std::string>;  // name below the tree -> content

// Every file of the tree holds its own name, so a file under a wrong name is caught too.
TFiles MakeTree(const std::string& root, const std::vector<std::string>& names) {
  TFiles files;
  for (const std::string& n : names) {
    fs::create_directories(fs::path(root + "/" + n).parent_path());
    WriteFileText(root + "/" + n, n);
    files[n] = n;
  }
  return files;
}

// The files below out, named by what follows marker ("src/") in their path: peers put our
// full stored paths ("C:/tmp/.../src/...") below their destination each in their own way.
TFiles FilesBelow(const std::string& out, const std::string& marker) {
  TFiles files;
  for (const auto& e : fs::recursive_directory_iterator(out)) {
    if (!e.is_regular_file()) continue;
    const std::string path = e.path().string();
    const size_t at = path.find(marker);
    const std::string name = at == std::string::npos ? path : path.substr(at + marker.size());
    const auto bytes = ReadFileBytes(path);
    files[name] = std::string(bytes.begin(), bytes.end());
  }
  return files;
}

std::set<std::string> Lines(const std::string& text, const std::string& prefix = "") {
  std::set<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0 && line.size() > prefix.size())
      out.insert(line.substr(prefix.size()));
  return out;
}

const char* const kPythonNames =
    "import sys, zipfile\n"
    "for n in zipfile.ZipFile(sys.argv[1]).namelist():\n"
    "    sys.stdout.buffer.write(n.encode('utf-8', 'surrogateescape') + b'\\n')\n";

// Extracts every item with our engine below out.
void ExtractWithUs(const std::string& archive, const std::string& out) {
  fs::create_directories(out);
  TZipArchiver zip;
  std::vector<std::u16string> failed;
  zip.OnProcessFileFailure = [&](TZABaseArchiver&, const std::u16string& name, TZAProcessOperation,
                                 int32_t, int32_t, const std::u16string&, TZAAction& action) {
    failed.push_back(name);
    action = TZAAction::fxaIgnore;
  };
  zip.FileName = EnginePath(archive);
  zip.OpenStore();
  zip.BaseDir = EnginePath(out + "/");
  zip.ExtractMatching(u"*.*", 63, u"");
  zip.CloseStore();
  EXPECT_TRUE(failed.empty()) << platform::Utf16ToUtf8(failed.front());
}

class NamesInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    // The peers print and create names in UTF-8 only under a UTF-8 locale.
    setenv("LC_ALL", "C.UTF-8", 1);
    auto py = testing_support::Python();
    if (!py) GTEST_SKIP() << "python3 is not installed";
    python_ = *py;
  }
  std::string python_;
  TempDir tmp_;
};

TEST_F(NamesInterop, OurBackupListsAndExtractsWithTheTrueNamesInEveryPeer) {
  REQUIRE_TOOL(unzip, "unzip");
  REQUIRE_TOOL(sevenZip, "7z");
  REQUIRE_TOOL(bsdtar, "bsdtar");
  const std::string src = tmp_.Host("src");
  const TFiles files =
      MakeTree(src, {"plain.txt", kLatin, kCjk, kOemOnly, kQuestion, kColon, "sub/x.txt"});
  const std::string archive = tmp_.Host("b.swk");
  {
    TZipArchiver arc;
    UseBackupSettings(arc, TZACompressionLevel::clFastest);
    AddFolder(arc, archive, src);
    arc.CloseStore();
  }
  ExpectToolsAccept(archive);

  // Stored names are "C:" and the host path; folders end in '/' (7z drops it).
  std::set<std::string> expected, expectedSeven;
  for (const auto& [name, content] : files) expected.insert("C:" + src + "/" + name);
  expectedSeven = expected;
  for (const std::string& dir : {kLatinDir, std::string("sub")}) {
    expected.insert("C:" + src + "/" + dir + "/");
    expectedSeven.insert("C:" + src + "/" + dir);
  }
  const auto unzipList = Sh({unzip, "-Z1", archive});
  ASSERT_EQ(unzipList.ExitCode, 0) << unzipList.Output;
  EXPECT_EQ(Lines(unzipList.Output), expected);
  const auto tarList = Sh({bsdtar, "-tf", archive});
  ASSERT_EQ(tarList.ExitCode, 0) << tarList.Output;
  EXPECT_EQ(Lines(tarList.Output), expected);
  const auto sevenList = Sh({sevenZip, "l", "-slt", archive});
  ASSERT_EQ(sevenList.ExitCode, 0) << sevenList.Output;
  std::set<std::string> sevenNames = Lines(sevenList.Output, "Path = ");
  sevenNames.erase(archive);
  EXPECT_EQ(sevenNames, expectedSeven);
  const auto pyList = Sh({python_, "-c", kPythonNames, archive});
  ASSERT_EQ(pyList.ExitCode, 0) << pyList.Output;
  EXPECT_EQ(Lines(pyList.Output), expected);

  struct Peer {
    const char* Name;
    std::function<std::vector<std::string>(const std::string& out)> Argv;
  };
  const std::string pyExtract =
      "import sys, zipfile\nzipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])\n";
  const std::vector<Peer> peers = {
      {"unzip",
       [&](const std::string& out) -> std::vector<std::string> {
         return {unzip, "-q", archive, "-d", out};
       }},
      {"bsdtar",
       [&](const std::string& out) -> std::vector<std::string> {
         return {bsdtar, "-xf", archive, "-C", out};
       }},
      {"7z",
       [&](const std::string& out) -> std::vector<std::string> {
         return {sevenZip, "x", "-y", "-o" + out, archive};
       }},
      {"python",
       [&](const std::string& out) -> std::vector<std::string> {
         return {python_, "-c", pyExtract, archive, out};
       }},
  };
  for (const Peer& peer : peers) {
    SCOPED_TRACE(peer.Name);
    const std::string out = tmp_.Host(std::string("out-") + peer.Name);
    fs::create_directories(out);
    const auto r = Sh(peer.Argv(out));
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_EQ(FilesBelow(out, "src/"), files);
  }
}

TEST_F(NamesInterop, PeerArchivesExtractWithUsToTheTrueNames) {
  REQUIRE_TOOL(zip, "zip");
  REQUIRE_TOOL(sevenZip, "7z");
  REQUIRE_TOOL(bsdtar, "bsdtar");
  const std::string src = tmp_.Host("src");
  // A colon of another tool's name is an ordinary character: it lands below the destination.
  const TFiles files = MakeTree(src, {"plain.txt", kLatin, kCjk, kOemOnly, kQuestion, kColon});
  const std::string pyWrite =
      "import os, sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
      "    for d, _, fs in os.walk('.'):\n"
      "        for f in fs: z.write(os.path.join(d, f)[2:])\n";
  struct Maker {
    const char* Name;
    std::vector<std::string> Argv;  // "@" is the archive; run inside the tree
  };
  const std::vector<Maker> makers = {
      // Under the C locale zip stores the bytes of UTF-8 names unflagged, made on Unix.
      {"zip, C locale", {"/usr/bin/env", "LC_ALL=C", zip, "-q", "-r", "@", "."}},
      {"zip, UTF-8 locale", {zip, "-q", "-r", "@", "."}},
      {"7z", {sevenZip, "a", "-tzip", "@", "*"}},
      {"bsdtar", {bsdtar, "--format", "zip", "-cf", "@", "."}},
      {"python", {python_, "-c", pyWrite, "@"}},
  };
  int n = 0;
  for (const Maker& m : makers) {
    SCOPED_TRACE(m.Name);
    const std::string archive = tmp_.Host("peer" + std::to_string(++n) + ".zip");
    std::vector<std::string> argv;
    for (const std::string& a : m.Argv) argv.push_back(a == "@" ? archive : a);
    const auto made = Sh(argv, src);
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
    const std::string out = tmp_.Host("out" + std::to_string(n));
    ExtractWithUs(archive, out);
    EXPECT_EQ(FilesBelow(out, "out" + std::to_string(n) + "/"), files);
  }
}

// Unix tools store a backslash of a file name as it is; unzip, 7z and python extract it as a
// character of the name, and so do we, for entries made on Unix (host 3) only.
TEST_F(NamesInterop, BackslashOfAUnixNameStaysACharacter) {
  REQUIRE_TOOL(zip, "zip");
  REQUIRE_TOOL(bsdtar, "bsdtar");
  const std::string src = tmp_.Host("src");
  const TFiles files = MakeTree(src, {"d/back\\slash.txt", "plain.txt"});
  const std::string pyWrite =
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
      "    z.write('d/back\\\\slash.txt')\n"
      "    z.write('plain.txt')\n";
  const std::vector<std::pair<const char*, std::vector<std::string>>> makers = {
      {"zip", {zip, "-q", "-r", "@", "."}},
      {"bsdtar", {bsdtar, "--format", "zip", "-cf", "@", "."}},
      {"python", {python_, "-c", pyWrite, "@"}},
  };
  int n = 0;
  for (const auto& [what, maker] : makers) {
    SCOPED_TRACE(what);
    const std::string archive = tmp_.Host("unix" + std::to_string(++n) + ".zip");
    std::vector<std::string> argv;
    for (const std::string& a : maker) argv.push_back(a == "@" ? archive : a);
    const auto made = Sh(argv, src);
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
    const std::string out = tmp_.Host("out" + std::to_string(n));
    ExtractWithUs(archive, out);
    EXPECT_EQ(FilesBelow(out, "out" + std::to_string(n) + "/"), files);
  }
}

// The same name from a DOS host (as our own entries say) keeps the backslash a separator.
TEST_F(NamesInterop, BackslashOfADosNameStaysASeparator) {
  const std::string archive = tmp_.Host("dos.zip");
  const auto made = Sh({python_, "-c",
                        "import sys, zipfile\n"
                        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                        "    i = zipfile.ZipInfo('d\\\\x.txt'); i.create_system = 0\n"
                        "    z.writestr(i, b'x')\n",
                        archive});
  ASSERT_EQ(made.ExitCode, 0) << made.Output;
  const std::string out = tmp_.Host("out");
  ExtractWithUs(archive, out);
  EXPECT_EQ(FilesBelow(out, "out/"), (TFiles{{"d/x.txt", "x"}}));
}

// A backup entry as the previous version wrote it: code-page 437 bytes through 1252 ('?' for
// what either lacks), Zip64 values, our Unicode name block, no flag bit 11 and no other block.
struct TOldEntry {
  std::u16string Name;
  std::string Data;
};

std::vector<uint8_t> OldVersionBackup(const std::vector<TOldEntry>& entries) {
  std::vector<uint8_t> out, dir;
  ByteWriter w(out), d(dir);
  for (const TOldEntry& e : entries) {
    const std::string name = platform::AnsiToOem(platform::UnicodeToAnsi(e.Name));
    const std::vector<uint8_t> nameBytes(name.begin(), name.end());
    const uint32_t crc =
        ~CalcCrc32(kCrc32Preset, e.Data.data(), static_cast<int32_t>(e.Data.size()));
    std::vector<uint8_t> unicode;
    ByteWriter u(unicode);
    EncodeExtraBlock(u, *MakeExtraBlock(kUnicodeNameTag, BuildUnicodeNameData(e.Name)));
    const uint64_t pos = out.size();
    TLocalFileHeader lh;
    lh.VersionNeeded = kVersionZip64;
    lh.Crc32 = crc;
    lh.CompressedSize = lh.UncompressedSize = kMarker32;
    std::vector<uint8_t> localExtra = BuildZip64Local(e.Data.size(), e.Data.size());
    localExtra.insert(localExtra.end(), unicode.begin(), unicode.end());
    w.Bytes(*BuildLocalHeaderImage(lh, nameBytes, localExtra));
    w.Bytes(e.Data);
    TCentralFileHeader ch;
    ch.VersionMadeBy = ch.VersionNeeded = kVersionZip64;
    ch.Crc32 = crc;
    ch.CompressedSize = ch.UncompressedSize = ch.LocalHeaderOffset = kMarker32;
    ch.ExternalAttr = 0x20;
    TZip64Values v;
    v.UncompressedSize = v.CompressedSize = e.Data.size();
    v.LocalHeaderOffset = pos;
    std::vector<uint8_t> centralExtra = BuildZip64Central(v);
    centralExtra.insert(centralExtra.end(), unicode.begin(), unicode.end());
    d.Bytes(*BuildCentralHeaderImage(ch, nameBytes, centralExtra));
  }
  TEndRecord end;
  end.EntriesOnDisk = end.TotalEntries = static_cast<uint16_t>(entries.size());
  end.DirSize = static_cast<uint32_t>(dir.size());
  end.DirOffset = static_cast<uint32_t>(out.size());
  w.Bytes(dir);
  end.EncodeTo(w);
  return out;
}

// Name bytes, flags and extra field of every central header, in order.
std::vector<std::string> CentralNames(const std::string& archive) {
  const ZipView view = ParseZip(ReadFileBytes(archive));
  EXPECT_TRUE(view.ok);
  std::vector<std::string> out;
  for (const ZipEntryView& e : view.entries) {
    out.push_back(std::string(e.centralName.begin(), e.centralName.end()) + "|" +
                  std::to_string(e.central.Flags) + "|" +
                  std::string(e.centralExtra.begin(), e.centralExtra.end()));
  }
  return out;
}

TEST_F(NamesInterop, ArchiveOfThePreviousVersionReadsTheSameAndKeepsItsBytes) {
  const std::string old = tmp_.Host("old");
  const std::u16string base = EnginePath(old);  // C:\tmp\...\old
  std::u16string stored = base;
  std::replace(stored.begin(), stored.end(), u'\\', u'/');
  const std::vector<TOldEntry> entries = {
      {stored + u"/plain.txt", "plain"},
      {stored + u"/\u00dcn\u00efcode dir/Gr\u00f6\u00dfe caf\u00e9.txt", "latin"},
      {stored + u"/\u4e2d\u6587 \u0444\u0430\u0439\u043b.txt", "cjk"},
  };
  const std::string archive = tmp_.Host("old.swk");
  testing_support::WriteFileBytes(archive, OldVersionBackup(entries));
  ExpectToolsAccept(archive);
  const std::vector<std::string> before = CentralNames(archive);

  {
    TZipArchiver zip;
    zip.FileName = EnginePath(archive);
    zip.OpenStore();
    const TZADirArray& items = zip.DirManager()->FEntries;
    ASSERT_EQ(items.CountItems(), 3);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(items.ItemRef(i).StoredName, entries[i].Name);
    zip.ExtractMatching(u"*.*", 63, u"");
    // An update appends a new entry and writes the directory again.
    fs::create_directories(tmp_.Host("more"));
    WriteFileText(tmp_.Host("more/" + kCjk), "new");
    zip.BaseDir = EnginePath(tmp_.Host("more"));
    zip.AddMatching(u"*.*", 63, u"");
    zip.CloseStore();
  }
  EXPECT_EQ(FilesBelow(old, "old/"),
            (TFiles{{"plain.txt", "plain"}, {kLatin, "latin"}, {kCjk, "cjk"}}));
  std::vector<std::string> after = CentralNames(archive);
  ASSERT_EQ(after.size(), 4u);
  after.pop_back();
  EXPECT_EQ(after, before);
  ExpectToolsAccept(archive);
}

TEST_F(NamesInterop, ForeignArchiveUpdatedKeepsItsNamesAndACancelledUpdateChangesNothing) {
  REQUIRE_TOOL(zip, "zip");
  const std::string src = tmp_.Host("src");
  MakeTree(src, {"plain.txt", kLatin, kCjk});
  const std::string pyWrite =
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
      "    for n in sys.argv[2:]: z.write(n)\n";
  struct Maker {
    const char* Name;
    std::string Archive;
    std::vector<std::string> Argv;
  };
  const std::string pyZip = tmp_.Host("py.zip"), infoZip = tmp_.Host("info.zip");
  const std::vector<Maker> makers = {
      {"python", pyZip, {python_, "-c", pyWrite, pyZip, "plain.txt", kLatin, kCjk}},
      {"zip, C locale", infoZip, {"/usr/bin/env", "LC_ALL=C", zip, "-q", "-r", infoZip, "."}},
  };
  fs::create_directories(tmp_.Host("more"));
  WriteFileText(tmp_.Host("more/added.txt"), "added");
  fs::create_directories(tmp_.Host("replace"));
  WriteFileText(tmp_.Host("replace/plain.txt"), "replaced");
  for (const Maker& m : makers) {
    SCOPED_TRACE(m.Name);
    const std::string& archive = m.Archive;
    const auto made = Sh(m.Argv, src);
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
    const auto original = ReadFileBytes(archive);
    const auto pyBefore = Sh({python_, "-c", kPythonNames, archive});
    ASSERT_EQ(pyBefore.ExitCode, 0) << pyBefore.Output;

    {  // cancelled once the new entry is written: the directory goes back as it was
      TZipArchiver zip;
      zip.FileName = EnginePath(archive);
      zip.OpenStore();
      zip.OnFileProgress = [](TZABaseArchiver&, const std::u16string&, double, TZAProcessOperation,
                              TZAProgressPhase phase,
                              bool& cancel) { cancel = phase == TZAProgressPhase::ppEnd; };
      zip.BaseDir = EnginePath(tmp_.Host("more"));
      zip.AddMatching(u"*.*", 63, u"");
      zip.CloseStore();
    }
    EXPECT_TRUE(ReadFileBytes(archive) == original) << "a cancelled update changed the archive";

    // One update appends an entry, the next replaces plain.txt, so every entry behind it is
    // moved through the temporary file: the others keep their name bytes, flags and blocks.
    const auto withoutPlain = [](std::vector<std::string> names) {
      std::erase_if(names, [](const std::string& n) { return n.starts_with("plain.txt|"); });
      return names;
    };
    const std::vector<std::string> before = withoutPlain(CentralNames(archive));
    for (const char* folder : {"more", "replace"}) {
      TZipArchiver zip;
      zip.FileName = EnginePath(archive);
      zip.OpenStore();
      zip.BaseDir = EnginePath(tmp_.Host(folder));
      zip.AddMatching(u"*.*", 63, u"");
      zip.CloseStore();
    }
    std::vector<std::string> after = withoutPlain(CentralNames(archive));
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_TRUE(after.back().starts_with("added.txt|"));
    after.pop_back();
    EXPECT_EQ(after, before);
    ExpectToolsAccept(archive);
    // python lists the carried-over names as before (it reads unflagged bytes as code page
    // 437, whatever tool wrote them).
    const auto pyAfter = Sh({python_, "-c", kPythonNames, archive});
    ASSERT_EQ(pyAfter.ExitCode, 0) << pyAfter.Output;
    std::set<std::string> expected = Lines(pyBefore.Output);
    expected.insert("added.txt");
    EXPECT_EQ(Lines(pyAfter.Output), expected);
    const std::string out = tmp_.Host(std::string("out-") + (archive == pyZip ? "py" : "zip"));
    ExtractWithUs(archive, out);
    const std::string marker = fs::path(out).filename().string() + "/";
    EXPECT_EQ(
        FilesBelow(out, marker),
        (TFiles{
            {"plain.txt", "replaced"}, {kLatin, kLatin}, {kCjk, kCjk}, {"added.txt", "added"}}));
  }
}

}  // namespace
}  // namespace engine
