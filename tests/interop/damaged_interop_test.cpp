// Damaged and unusual archives made by the peers (python's zipfile, Info-ZIP zip): bytes after
// the archive, bytes missing in front, entry counts that lie, Zip64 end records behind a stub.
// Python reads each of them; our catalogue must hold what python lists, and every item must
// read back whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "engine/catalogue/dir_array.h"
#include "engine/component/base_archiver.h"
#include "engine/directory/dir_manager.h"
#include "platform/streams.h"
#include "platform/text.h"
#include "tests/support/test_support.h"

namespace {

using engine::TZipArchiver;
using testing_support::TempDir;

// python's listing from the entry skip on: name, sizes, CRC, header position, method.
const char* const kListScript = R"(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    rows = [[i.filename, i.file_size, i.compress_size, i.CRC, i.header_offset, i.compress_type]
            for i in z.infolist()][int(sys.argv[2]):]
print(json.dumps(rows, separators=(',', ':')))
)";

std::string OurListing(engine::TZADirArray& entries, int32_t skip) {
  std::string out = "[";
  for (int32_t i = skip; i < entries.CountItems(); ++i) {
    const engine::TDirItem& item = entries.ItemRef(i);
    char numbers[160];
    snprintf(numbers, sizeof numbers, ",%llu,%llu,%u,%llu,%u]",
             static_cast<unsigned long long>(item.UnpackedSize()),
             static_cast<unsigned long long>(item.PackedSize()), item.Header.Crc32,
             static_cast<unsigned long long>(item.LocalHeaderPos()), item.DataMethod);
    if (i > skip) out += ",";
    out += "[\"" + platform::Utf16ToUtf8(item.StoredName) + "\"" + numbers;
  }
  return out + "]";
}

// Fixtures: a python archive with a file, an empty file, a folder and a binary, damaged in
// the ways the peers take in their stride; and an Info-ZIP Zip64 archive behind a stub.
const char* const kMakeScript = R"(
import os, shutil, struct, subprocess, sys, zipfile
d = sys.argv[1]
def put(name, data):
    open(os.path.join(d, name), 'wb').write(data)
def made(name, entries, comment=b''):
    path = os.path.join(d, name)
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        for n, t in entries:
            z.writestr(n, t)
        z.comment = comment
    return open(path, 'rb').read()
base = made('base.zip', [('a.txt', 'alpha' * 50), ('empty.txt', ''), ('dir/', ''),
                         ('b.bin', bytes(range(256)) * 40)])
put('junk_after.zip', base + b'J' * 300)
put('empty_junk_after.zip', made('empty.zip', [], b'a comment') + b' trailing junk')
put('front_gone.zip', base[40:])
end = base.rfind(b'PK\x05\x06')
for name, count in (('count_low.zip', 1), ('count_high.zip', 9), ('count_marker.zip', 0xFFFF)):
    lying = bytearray(base)
    struct.pack_into('<HH', lying, end + 8, count, count)
    put(name, bytes(lying))
src = os.path.join(d, 'src')
os.makedirs(src)
for n, t in (('one.txt', b'one' * 100), ('two.bin', bytes(range(256)) * 9), ('zero', b'')):
    open(os.path.join(src, n), 'wb').write(t)
if shutil.which('zip'):
    subprocess.run(['zip', '-q', '-fz', '-r', os.path.join(d, 'z64.zip'), '.'], cwd=src,
                   check=True)
    z64 = open(os.path.join(d, 'z64.zip'), 'rb').read()
    assert b'PK\x06\x06' in z64
    put('z64_stub.zip', b'S' * 1000 + z64)
)";

class DamagedInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    auto py = testing_support::Python();
    if (!py) GTEST_SKIP() << "python3 is not installed";
    python_ = *py;
    const auto made = testing_support::Run({python_, "-c", kMakeScript, dir_.Host()});
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
  }

  // Opens name, compares with python from entry skip on, and reads every item from there.
  void ExpectReadLikePython(const std::string& name, int32_t skip = 0) {
    SCOPED_TRACE(name);
    auto listed =
        testing_support::Run({python_, "-c", kListScript, dir_.Host(name), std::to_string(skip)});
    ASSERT_EQ(listed.ExitCode, 0) << listed.Output;
    while (!listed.Output.empty() && listed.Output.back() == '\n') listed.Output.pop_back();
    TZipArchiver zip;
    zip.FileName = dir_.Engine(name);
    zip.OpenStore(engine::kModeReadOnly);
    EXPECT_FALSE(zip.DirectoryRebuilt());
    engine::TZADirArray& entries = zip.DirManager()->FEntries;
    EXPECT_EQ(OurListing(entries, skip), listed.Output);
    for (int32_t i = skip; i < entries.CountItems(); ++i) {
      SCOPED_TRACE(platform::Utf16ToUtf8(entries.ItemRef(i).StoredName));
      if (entries.ItemRef(i).IsDirectory()) continue;
      platform::TMemoryStream sink;
      EXPECT_NO_THROW(zip.ExtractItemToStream(i, sink));
      EXPECT_EQ(static_cast<uint64_t>(sink.Size()), entries.ItemRef(i).UnpackedSize());
    }
  }

  std::string python_;
  TempDir dir_;
};

TEST_F(DamagedInterop, ReadAsPythonReadsThem) {
  for (const char* name : {"junk_after.zip", "empty_junk_after.zip", "count_low.zip",
                           "count_high.zip", "count_marker.zip"})
    ExpectReadLikePython(name);
  // The first entry's header is among the lost bytes; everything after it reads.
  ExpectReadLikePython("front_gone.zip", 1);
}

// A stub put in front without adjusting the offsets (Info-ZIP's -A refuses Zip64 archives).
TEST_F(DamagedInterop, Zip64ArchiveBehindAStubWhoseOffsetsLeaveItOut) {
  if (!std::filesystem::exists(dir_.Host("z64.zip"))) GTEST_SKIP() << "zip is not installed";
  for (const char* name : {"z64.zip", "z64_stub.zip"}) ExpectReadLikePython(name);
}

}  // namespace
