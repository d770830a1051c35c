// Opening archives written by other ZIP tools: the catalogue must hold exactly what python's
// zipfile lists (names, sizes, CRCs, local header positions, methods).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "engine/catalogue/dir_array.h"
#include "engine/component/base_archiver.h"
#include "engine/directory/dir_manager.h"
#include "platform/text.h"
#include "tests/support/test_support.h"

namespace {

using engine::TZipArchiver;
using testing_support::Run;
using testing_support::TempDir;

// python's listing of an archive as one JSON line, absolute header positions.
const char* const kListScript = R"(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    text = json.dumps([[i.filename, i.file_size, i.compress_size, i.CRC, i.header_offset,
                        i.compress_type] for i in z.infolist()], separators=(',', ':'),
                      ensure_ascii=False)
    sys.stdout.buffer.write(text.encode('utf-8', 'surrogatepass') + b'\n')
)";

// Runs the listing script and returns its one line without the line end, because OurListing builds
// a string that has none and the two are compared whole. A failed run is recorded with the output
// of python, but the function still returns what was printed, so the caller's comparison goes on.
std::string PythonListing(const std::string& python, const std::string& archive) {
  auto r = testing_support::Run({python, "-c", kListScript, archive});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  while (!r.Output.empty() && (r.Output.back() == '\n' || r.Output.back() == '\r'))
    r.Output.pop_back();
  return r.Output;
}

// Puts a backslash before a quote and before a backslash, as json.dumps does: a"b becomes a\"b.
// Control characters pass through unchanged although json.dumps escapes them, so a test name that
// holds one would not compare equal. Bytes above 127 need nothing, since the script lists with
// ensure_ascii=False.
std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Our catalogue in the same JSON form.
std::string OurListing(engine::TZADirArray& entries) {
  std::string out = "[";
  for (int32_t i = 0; i < entries.CountItems(); ++i) {
    // The numbers must keep the order of kListScript: unpacked size, packed size, CRC, header
    // position, method. The packing must match too, with no blank after a comma.
    const engine::TDirItem& item = entries.ItemRef(i);
    // Three 64-bit values of at most 20 digits, two of at most 10, five commas, the bracket and
    // the final zero make 87 characters, so snprintf cannot cut the text.
    char numbers[160];
    snprintf(numbers, sizeof numbers, ",%llu,%llu,%u,%llu,%u]",
             static_cast<unsigned long long>(item.UnpackedSize()),
             static_cast<unsigned long long>(item.PackedSize()), item.Header.Crc32,
             static_cast<unsigned long long>(item.LocalHeaderPos()), item.DataMethod);
    if (i > 0) out += ",";
    out += "[\"" + Escape(platform::Utf16ToUtf8(item.StoredName)) + "\"" + numbers;
  }
  return out + "]";
}

// Owns the archiver together with the access to its directory manager. What Manager() returns
// belongs to Zip, so the object has to outlive every use of the entries; the tests call it after
// OpenHost.
struct TOpened {
  TZipArchiver Zip;
  engine::TZADirManager& Manager() { return *Zip.DirManager(); }
};

// Takes the name relative to the temporary folder. The engine gets its own form of the path from
// dir.Engine, while python and the other tools get dir.Host for the same file.
void OpenHost(TOpened& opened, const TempDir& dir, const std::string& name) {
  opened.Zip.FileName = dir.Engine(name);
  opened.Zip.OpenStore(engine::kModeReadOnly);
}

// Compares the two listings as whole strings, so the number and the order of the entries count as
// well as their values. The trace puts the archive name into a failure, which matters where a test
// calls this for several archives.
void ExpectSameAsPython(const std::string& python, const TempDir& dir, const std::string& name) {
  SCOPED_TRACE(name);
  TOpened opened;
  OpenHost(opened, dir, name);
  EXPECT_EQ(OurListing(opened.Manager().FEntries), PythonListing(python, dir.Host(name)));
}

// A small tree of files to feed the peer tools.
void MakeTree(const TempDir& dir) {
  // Creates src on the way to src/sub. The files differ in kind: 5003 bytes that compress well,
  // 70000 bytes, which is more than 16 bits can count, and an empty file.
  std::filesystem::create_directories(dir.Host("src/sub"));
  testing_support::WriteFileText(dir.Host("src/a.txt"), std::string(5000, 'a') + "end");
  testing_support::WriteFileBytes(dir.Host("src/sub/b.bin"), testing_support::MakeData(70000, 7));
  testing_support::WriteFileText(dir.Host("src/empty.txt"), "");
}

class OpenInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    auto py = testing_support::Python();
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so python_ is set
    // wherever a test uses it.
    if (!py) GTEST_SKIP() << "python3 is not installed";
    python_ = *py;
    MakeTree(dir_);
  }
  std::string python_;
  TempDir dir_;
};

// Running zip in the temporary folder with the relative name "src" keeps the host path out of the
// stored names. -0 stores the files and -9 deflates them, so both methods go through the
// comparison.
TEST_F(OpenInterop, InfoZipStoredDeflatedAndTrickyComment) {
  REQUIRE_TOOL(zip, "zip");
  ASSERT_EQ(
      testing_support::Run({zip, "-r", "-q", "-0", dir_.Host("stored.zip"), "src"}, dir_.Host())
          .ExitCode,
      0);
  ASSERT_EQ(
      testing_support::Run({zip, "-r", "-q", "-9", dir_.Host("deflated.zip"), "src"}, dir_.Host())
          .ExitCode,
      0);
  ExpectSameAsPython(python_, dir_, "stored.zip");
  ExpectSameAsPython(python_, dir_, "deflated.zip");

  // Info-ZIP adds an archive comment that holds the end record signature. python's reader
  // is fooled by it (it takes the signature in the comment), so the entries are compared
  // with the listing of the same archive before the comment was added.
  const std::string script = R"(
import shutil, subprocess, sys
shutil.copy(sys.argv[2], sys.argv[3])
subprocess.run([sys.argv[1], '-z', sys.argv[3]], input=b'before PK\x05\x06 after\n', check=True)
)";
  // Works on a copy, so deflated.zip stays without a comment and can serve as the reference. zip
  // -z reads the new comment from standard input.
  ASSERT_EQ(testing_support::Run(
                {python_, "-c", script, zip, dir_.Host("deflated.zip"), dir_.Host("comment.zip")})
                .ExitCode,
            0);
  TOpened opened;
  OpenHost(opened, dir_, "comment.zip");
  // The line end that closed the input is not part of the stored comment.
  EXPECT_EQ(opened.Manager().FComment, std::string("before PK\x05\x06 after"));
  // A comment sits behind the end record and moves no local header, so the positions in
  // deflated.zip hold for comment.zip too.
  EXPECT_EQ(OurListing(opened.Manager().FEntries),
            PythonListing(python_, dir_.Host("deflated.zip")));
}

// seven.zip and bsd.zip of the tree below src.
void ZipWithSevenZipAndBsdtar(const TempDir& dir, const std::string& sevenzip,
                              const std::string& bsdtar) {
  // The ASSERT macros return without a value on failure, which is why this helper is void.
  ASSERT_EQ(testing_support::Run({sevenzip, "a", "-tzip", dir.Host("seven.zip"), "src"}, dir.Host())
                .ExitCode,
            0);
  ASSERT_EQ(testing_support::Run({bsdtar, "--format", "zip", "-cf", dir.Host("bsd.zip"), "src"},
                                 dir.Host())
                .ExitCode,
            0);
}

TEST_F(OpenInterop, SevenZipAndBsdtar) {
  REQUIRE_TOOL(sevenzip, "7z");
  REQUIRE_TOOL(bsdtar, "bsdtar");
  ZipWithSevenZipAndBsdtar(dir_, sevenzip, bsdtar);
  ExpectSameAsPython(python_, dir_, "seven.zip");
  ExpectSameAsPython(python_, dir_, "bsd.zip");
}

// Names other tools flag as UTF-8 (python, 7z and bsdtar do for non-ASCII names) read as
// they were written, and stay so when the archive is updated.
TEST_F(OpenInterop, Utf8FlaggedNamesAndAnUpdateKeepsThem) {
  REQUIRE_TOOL(sevenzip, "7z");
  REQUIRE_TOOL(bsdtar, "bsdtar");
  // "Für Oma € 中.txt" in UTF-8: characters of two and of three bytes in one name.
  const std::string odd = "F\xc3\xbc\x72 Oma \xe2\x82\xac \xe4\xb8\xad.txt";
  // Has to be written before the tools run, so that seven.zip and bsd.zip take it in with the
  // tree; py.zip gets the name as an argument instead.
  testing_support::WriteFileText(dir_.Host("src/" + odd), "odd");
  const std::string script = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('sub/' + sys.argv[2], b'odd')
    z.writestr('plain.txt', b'plain')
)";
  ASSERT_EQ(testing_support::Run({python_, "-c", script, dir_.Host("py.zip"), odd}).ExitCode, 0);
  ZipWithSevenZipAndBsdtar(dir_, sevenzip, bsdtar);
  for (const char* name : {"py.zip", "seven.zip", "bsd.zip"}) {
    ExpectSameAsPython(python_, dir_, name);
    TOpened opened;
    OpenHost(opened, dir_, name);
    bool found = false;
    // The name is matched by its end because its folder differs: "sub/" in py.zip, "src/" in the
    // other two.
    for (int32_t i = 0; i < opened.Manager().FEntries.CountItems(); ++i)
      found |=
          platform::Utf16ToUtf8(opened.Manager().FEntries.ItemRef(i).StoredName).ends_with(odd);
    EXPECT_TRUE(found) << name;
  }

  {
    TZipArchiver zip;
    zip.FileName = dir_.Engine("py.zip");
    // Opened without kModeReadOnly, unlike in OpenHost, because this archive is changed.
    // CloseStore must come before python reads the file again.
    zip.OpenStore();
    zip.BaseDir = dir_.Engine("src/");
    zip.AddMatching(u"a.txt", 63, u"");
    zip.CloseStore();
  }
  const std::string listing = PythonListing(python_, dir_.Host("py.zip"));
  // If the update lost the UTF-8 flag, python would decode the same bytes as code page 437 and the
  // name would not be found.
  EXPECT_NE(listing.find("sub/" + odd), std::string::npos) << listing;
  ExpectSameAsPython(python_, dir_, "py.zip");
}

TEST_F(OpenInterop, PythonZip64AndSeventyThousandEntries) {
  // force_zip64 gives small entries (3000 bytes for 'one') Zip64 fields in their local headers.
  // The second archive has 70000 entries, more than the 16-bit count of the end record can hold,
  // so it needs the Zip64 end record.
  const std::string script = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for n in ('one', 'two/three'):
        with z.open(n, 'w', force_zip64=True) as f:
            f.write(n.encode() * 1000)
with zipfile.ZipFile(sys.argv[2], 'w') as z:
    for i in range(70000):
        z.writestr('f%05d' % i, b'')
)";
  ASSERT_EQ(
      testing_support::Run({python_, "-c", script, dir_.Host("z64.zip"), dir_.Host("many.zip")})
          .ExitCode,
      0);
  ExpectSameAsPython(python_, dir_, "z64.zip");
  ExpectSameAsPython(python_, dir_, "many.zip");
  TOpened opened;
  OpenHost(opened, dir_, "many.zip");
  EXPECT_TRUE(opened.Manager().FHasZip64End);
  // Entries are named f00000 to f69999 in order of writing, so the number is also the index. The
  // capital F checks that the search ignores case.
  EXPECT_EQ(opened.Manager().FEntries.FindName(u"F69999"), std::optional<int32_t>(69999));
}

TEST_F(OpenInterop, StubInFrontWithAndWithoutItsBytesInTheOffsets) {
  const std::string script = R"(
import sys, zipfile, io
stub = b'M' * 1000
b = io.BytesIO()
with zipfile.ZipFile(b, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('a.txt', 'alpha' * 100)
    z.writestr('dir/', '')
    z.writestr('dir/b.txt', 'beta' * 50)
open(sys.argv[1], 'wb').write(stub + b.getvalue())   # offsets leave the stub out
open(sys.argv[2], 'wb').write(stub)
with zipfile.ZipFile(sys.argv[2], 'a', zipfile.ZIP_DEFLATED) as z:   # offsets count it
    z.writestr('a.txt', 'alpha' * 100)
    z.writestr('dir/', '')
    z.writestr('dir/b.txt', 'beta' * 50)
)";
  ASSERT_EQ(
      testing_support::Run({python_, "-c", script, dir_.Host("without.zip"), dir_.Host("with.zip")})
          .ExitCode,
      0);
  // The first entry is at 1000 in both files. without.zip records it as 0, with.zip as 1000; the
  // listings must still agree on the absolute position, and the prefix must come out as 1000
  // either way.
  for (const char* name : {"without.zip", "with.zip"}) {
    ExpectSameAsPython(python_, dir_, name);
    TOpened opened;
    OpenHost(opened, dir_, name);
    EXPECT_EQ(opened.Manager().FPrefixSize, 1000u) << name;
  }
}

// Two archives joined: a whole archive in front of one whose offsets and Zip64 locator leave
// it out. python and unzip read the archive the file ends with, and so do we (7-Zip reads
// the one in front and calls the rest a tail).
TEST_F(OpenInterop, ArchiveJoinedBehindAnotherIsReadAsPythonAndUnzipReadIt) {
  // k is where the Zip64 record starts in the back archive alone; in the joined file it starts at
  // len(front) + k, so following the locator literally leads to the wrong place. values.zip keeps
  // real numbers in the end record, markers.zip has only 0xFFFF and 0xFFFFFFFF there and forces
  // the reader to the Zip64 record, and plain.zip has no Zip64 records.
  const std::string script = R"(
import io, struct, sys, zipfile
def plain(name, data):
    b = io.BytesIO()
    with zipfile.ZipFile(b, 'w') as z:
        z.writestr(name, data)
    return b.getvalue()
def with_zip64_end(data, markers):
    k = data.rfind(b'PK\x05\x06')
    sig, _, _, _, n, size, offset, _ = struct.unpack('<IHHHHIIH', data[k:k + 22])
    record = struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 45, 45, 0, 0, n, n, size, offset)
    locator = struct.pack('<IIQI', 0x07064b50, 0, k, 1)   # where the record is without a prefix
    end = (struct.pack('<IHHHHIIH', sig, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
           if markers else data[k:k + 22])
    return data[:k] + record + locator + end
front = plain('front.txt', b'the archive in front\n')
back = plain('back.txt', b'the archive read\n')
open(sys.argv[1], 'wb').write(front + with_zip64_end(back, False))
open(sys.argv[2], 'wb').write(front + with_zip64_end(back, True))
open(sys.argv[3], 'wb').write(front + back)
)";
  const std::vector<std::string> names = {"values.zip", "markers.zip", "plain.zip"};
  const auto made = testing_support::Run(
      {python_, "-c", script, dir_.Host(names[0]), dir_.Host(names[1]), dir_.Host(names[2])});
  ASSERT_EQ(made.ExitCode, 0) << made.Output;
  // unzip is optional here: without it the comparison with python still runs. Its exit code is not
  // checked, as it also reports mere warnings, such as extra bytes in front, by a non-zero code.
  const auto unzip = testing_support::FindTool("unzip");
  for (const std::string& name : names) {
    ExpectSameAsPython(python_, dir_, name);
    TOpened opened;
    OpenHost(opened, dir_, name);
    // Has to stop the test on a wrong count, since ItemRef(0) below relies on an entry being
    // there.
    ASSERT_EQ(opened.Manager().FEntries.CountItems(), 1) << name;
    EXPECT_EQ(platform::Utf16ToUtf8(opened.Manager().FEntries.ItemRef(0).StoredName), "back.txt")
        << name;
    if (unzip) {
      const auto listed = testing_support::Run({*unzip, "-Z1", dir_.Host(name)});
      EXPECT_NE(listed.Output.find("back.txt"), std::string::npos) << name << listed.Output;
      EXPECT_EQ(listed.Output.find("front.txt"), std::string::npos) << name << listed.Output;
    }
  }
}

TEST_F(OpenInterop, CutInsideTheDirectoryRebuildsFromLocalHeaders) {
  // The first central header takes 46 bytes plus 9 for "small.txt", 55 in all. Keeping 50 cuts it
  // short and drops the end record, so only the local headers are left to read.
  const std::string script = R"(
import sys, zipfile, os
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('small.txt', 'small' * 30)
    with z.open('forced', 'w', force_zip64=True) as f:
        f.write(b'zip64 local sizes ' * 40)
    z.writestr('last.txt', 'last')
with zipfile.ZipFile(sys.argv[1]) as z:
    start = z.start_dir
data = open(sys.argv[1], 'rb').read()
open(sys.argv[2], 'wb').write(data[:start + 50])
)";
  ASSERT_EQ(
      testing_support::Run({python_, "-c", script, dir_.Host("whole.zip"), dir_.Host("cut.zip")})
          .ExitCode,
      0);
  TOpened opened;
  OpenHost(opened, dir_, "cut.zip");
  // The cut lies behind all local headers and data, so the listing of the whole archive is the
  // expected result.
  EXPECT_EQ(OurListing(opened.Manager().FEntries), PythonListing(python_, dir_.Host("whole.zip")));
  // After the rebuild the directory counts as starting at the end of the file, behind the 50 bytes
  // left of the old one.
  EXPECT_EQ(opened.Manager().FDirStart, std::filesystem::file_size(dir_.Host("cut.zip")));
  // Entry 1 is 'forced'. Its header field keeps the Zip64 marker, while PackedSize(), compared in
  // the listing above, gives the real size.
  EXPECT_EQ(opened.Manager().FEntries.ItemRef(1).Header.CompressedSize, 0xFFFFFFFFu);
}

// Opening a name that does not exist yet and closing it again must leave a valid archive. A file
// without an end record would make zipfile raise an error, which PythonListing reports through the
// exit code.
TEST_F(OpenInterop, EmptyArchiveWeWriteIsReadByThePeers) {
  TZipArchiver zip;
  zip.FileName = dir_.Engine("ours.zip");
  zip.OpenStore();
  zip.CloseStore();
  EXPECT_EQ(PythonListing(python_, dir_.Host("ours.zip")), "[]");
}

}  // namespace
