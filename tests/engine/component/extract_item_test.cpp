// The item data reader: expansion of stored and deflated items, and every way an item's data
// can fail its checks.
#include <gtest/gtest.h>

#include "engine/records/zip_records.h"
#include "platform/exception.h"
#include "tests/engine/component/extract_fixture.h"

namespace engine::test {
namespace {

using testing_support::MakeData;
using Bytes = std::vector<uint8_t>;

// The same deterministic data the python side makes with data(n): bytes i*7 % 251.
constexpr const char* kData = "\ndef data(n):\n    return bytes((i * 7) % 251 for i in range(n))\n";
Bytes Data(size_t n) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((i * 7) % 251);
  return out;
}

class ExtractItem : public ExtractFixture {};

TEST_F(ExtractItem, ExpandsStoredAndDeflatedItemsOfEverySize) {
  MakeZip(std::string(kData) + R"PY(
sizes = [0, 1, 65535, 65536, 3 * 1024 * 1024 + 5]
build(ZIP, [entry('s%d' % n, data(n), method=0) for n in sizes] +
           [entry('d%d' % n, data(n), method=8) for n in sizes])
)PY");
  OpenZip();
  const size_t sizes[] = {0, 1, 65535, 65536, 3 * 1024 * 1024 + 5};
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    Bytes got;
    EXPECT_EQ(ExpandToMemory(i, got), -1);
    EXPECT_EQ(got, Data(sizes[i % 5]));
  }
}

TEST_F(ExtractItem, StoredDataGoesOutInPiecesWithRisingProgress) {
  MakeZip(std::string(kData) + "build(ZIP, [entry('dir/big', data(3 * 1024 * 1024))])\n");
  OpenZip();
  std::vector<double> progress;
  zip_.OnFileProgress = [&](TZABaseArchiver&, const std::u16string& name, double p,
                            TZAProcessOperation, TZAProgressPhase phase, bool&) {
    EXPECT_EQ(name, u"dir\\big");  // shown with backslashes
    if (phase == TZAProgressPhase::ppProcess) progress.push_back(p);
  };
  Bytes got;
  ASSERT_EQ(ExpandToMemory(0, got), -1);
  // 3 MiB in pieces of at most 65,535 bytes: 3 chunks of 17 pieces each.
  EXPECT_EQ(progress.size(), 51u);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_DOUBLE_EQ(progress.back(), 100.0);
}

TEST_F(ExtractItem, FailedChecksRaiseCode8UnlessCorruptedFilesAreKept) {
  // Each item carries one fault; the written bytes are what the data yields up to the
  // recorded size.
  MakeZip(std::string(kData) + R"PY(
d = data(5000)
build(ZIP, [
  entry('crc', d, method=8, crc=zlib.crc32(d) ^ 1),
  entry('size', d, method=8, usize=4999 + 2),
  entry('method12', d, method=12),
  entry('corrupt', data=b'\xff' * 64, method=8, usize=10, crc=0),
  entry('spare3', data=raw_deflate(d) + b'abc', method=8, crc=zlib.crc32(d), usize=5000),
  entry('spare4', data=raw_deflate(d) + b'abcd', method=8, crc=zlib.crc32(d), usize=5000),
  entry('nocheck', d, method=0, crc=0, vneeded=0x4114),
])
)PY");
  OpenZip();
  struct Case {
    int index;
    int code;  // -1: passes
    size_t written;
  } cases[] = {{0, 8, 5000},  {1, 8, 5000}, {2, 8, 0},    {3, 8, 0},
               {4, -1, 5000}, {5, 8, 0},    {6, -1, 5000}};
  for (bool keep : {false, true}) {
    zip_.ExtractCorruptedFiles = keep;
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "item " << c.index << " keep " << keep);
      Bytes got;
      EXPECT_EQ(ExpandToMemory(c.index, got), keep ? -1 : c.code);
      if (c.index != 5) {  // the spare-byte failure drops its last output buffer
        EXPECT_EQ(got.size(), c.written);
      }
      const Bytes d = Data(5000);
      EXPECT_TRUE(std::equal(got.begin(), got.end(), d.begin()));
    }
  }
}

// No password is not a password: an encrypted item is never decrypted with an empty one, even
// when its classic header happens to accept it (one header in 256 does); the password event
// is asked instead.
TEST_F(ExtractItem, EmptyPasswordIsNeverTriedOnAnEncryptedItem) {
  MakeZip(std::string(kData) + kZipCrypto + R"(
import random
plain = data(1000); crc = zlib.crc32(plain); rng = random.Random(7)
while True:
    head = bytes(rng.randrange(256) for _ in range(11)) + bytes([crc >> 24])
    blob = Keys(b'secret').encrypt(head + plain)
    if Keys(b'').decrypt(blob[:12])[11] == crc >> 24: break
build(ZIP, [entry('a.bin', plain, data=blob, flags=1, crc=crc)])
)");
  OpenZip();
  int asked = 0;
  zip_.OnPassword = [&](TZABaseArchiver&, const std::u16string&, std::string& password,
                        bool& skip) {
    ++asked;
    password = "secret";
    skip = false;
  };
  Bytes out;
  EXPECT_EQ(ExpandToMemory(0, out), -1);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(out, Data(1000));
}

TEST_F(ExtractItem, Deflate64IsRefusedWithoutTheComponentName) {
  MakeZip(std::string(kData) + "build(ZIP, [entry('d64', data(100), method=9, data=b'x' * 20)])\n");
  OpenZip();
  zip_.Name = u"Zipper";
  for (bool keep : {false, true}) {
    zip_.ExtractCorruptedFiles = keep;
    platform::TMemoryStream target;
    try {
      zip_.ExtractItemToStream(0, target);
      ADD_FAILURE() << "no exception";
    } catch (const EZAException& e) {
      EXPECT_EQ(e.NativeError, 55);
      EXPECT_EQ(e.Message().rfind(u"Deflate64 compression method is not supported", 0), 0u);
      EXPECT_NE(e.Message().find(u"(\"d64\")"), std::u16string::npos);
    }
    EXPECT_EQ(target.Size(), 0);
  }
}

TEST_F(ExtractItem, InflateBombStopsAtTheRecordedSize) {
  // 64 MiB of zeros deflate to about 64 KiB; the headers claim 1000 bytes.
  MakeZip(R"PY(
big = bytes(64 * 1024 * 1024)
build(ZIP, [entry('bomb', data=raw_deflate(big, 9), method=8, usize=1000, crc=zlib.crc32(big[:1000]))])
)PY");
  OpenZip();
  Bytes got;
  EXPECT_EQ(ExpandToMemory(0, got), 8);
  EXPECT_EQ(got.size(), 1000u);
  zip_.ExtractCorruptedFiles = true;
  EXPECT_EQ(ExpandToMemory(0, got), -1);
  EXPECT_EQ(got.size(), 1000u);
}

TEST_F(ExtractItem, DataNeverRunsIntoTheCentralDirectory) {
  MakeZip(std::string(kData) + R"PY(
build(ZIP, [entry('a', data(3000))])
b = bytearray(open(ZIP, 'rb').read())
cen = b.find(b'PK\x01\x02')
struct.pack_into('<II', b, 18, 100000, 100000)        # local sizes
struct.pack_into('<II', b, cen + 20, 100000, 100000)  # central sizes
open(ZIP, 'wb').write(b)
)PY");
  OpenZip();
  Bytes got;
  EXPECT_EQ(ExpandToMemory(0, got), 8);
  EXPECT_EQ(got, Data(3000));  // the directory is not read as data: the size check fails
}

// Recorded data that would run past the directory start is missing, even for an empty item
// that would otherwise pass its size and CRC checks with nothing read.
TEST_F(ExtractItem, DataCutShortByTheDirectoryFailsEvenWhenNothingIsExpected) {
  MakeZip(std::string(kData) + R"PY(
build(ZIP, [entry('e', b'', data=b'')])
b = bytearray(open(ZIP, 'rb').read())
cen = b.find(b'PK\x01\x02')
struct.pack_into('<I', b, 18, 41)         # local compressed size
struct.pack_into('<I', b, cen + 20, 41)   # central compressed size
open(ZIP, 'wb').write(b)
)PY");
  OpenZip();
  Bytes got;
  EXPECT_EQ(ExpandToMemory(0, got), 8);
}

// Stored entries written with a data descriptor whose directory sizes do not fit the data:
// where the descriptor behind the data tells where it ends (with or without its signature,
// 32- or 64-bit sizes), the item reads; where nothing does, it fails by name. What the
// directory records itself still holds: a size it gives that the data does not have fails.
TEST_F(ExtractItem, StoredEntriesWithDescriptorsReadWhereTheDataShowsItsEnd) {
  MakeZip(std::string(kData) + R"PY(
p = data(5000); crc = zlib.crc32(p); n = len(p)
descriptors = [struct.pack('<IIII', 0x08074b50, crc, n, n), struct.pack('<III', crc, n, n),
               struct.pack('<IIQQ', 0x08074b50, crc, n, n), struct.pack('<IIII', 0x08074b50, crc ^ 1, n, n)]
build(ZIP, [entry('dd%d' % i, p, data=p + d, flags=8, crc=0, usize=0) for i, d in enumerate(descriptors)] +
           [entry('sizes', p, data=p + descriptors[0], flags=8, usize=n + 3)])
)PY");
  OpenZip();
  const int codes[] = {-1, -1, -1, 8, 8};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    Bytes got;
    EXPECT_EQ(ExpandToMemory(i, got), codes[i]);
    if (codes[i] == -1) {
      EXPECT_EQ(got, Data(5000));
    }
  }
}

// A descriptor found behind the data may belong to other bytes than the directory's item:
// two directory entries pointing at one local header (a.txt's own size and CRC, b.txt's
// header, data and descriptor at that place), and an entry whose front was cut off (the rest
// followed by a descriptor of its own). Neither may pass with bytes the directory does not
// vouch for; the entry the descriptor belongs to still reads.
TEST_F(ExtractItem, ADescriptorNeverVouchesForAnotherItemsBytes) {
  MakeZip(std::string(kData) + R"PY(
def local(name, plain, data, flags, crc, usize):
    return struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, flags, 0, 0x6000, 0x5821, crc,
                       len(data) if usize else 0, usize, len(name), 0) + name + data
def central(name, flags, crc, csize, usize, off):
    return struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, flags, 0, 0x6000, 0x5821, crc,
                       csize, usize, len(name), 0, 0, 0, 0, 0x20, off) + name
pa = b'the real a.txt, never written' * 10; pb = data(3000)
desc_b = struct.pack('<IIII', 0x08074b50, zlib.crc32(pb), len(pb), len(pb))
full = data(4000); rest = full[100:]
desc_rest = struct.pack('<IIII', 0x08074b50, zlib.crc32(rest), len(rest), len(rest))
out = bytearray(local(b'b.txt', pb, pb + desc_b, 8, 0, 0))
cut_at = len(out)
out += local(b'cut.bin', rest, rest + desc_rest, 8, 0, 0)
cen = central(b'b.txt', 8, zlib.crc32(pb), len(pb), len(pb), 0)
cen += central(b'a.txt', 8, zlib.crc32(pa), len(pa), len(pa), 0)
cen += central(b'cut.bin', 8, zlib.crc32(full), len(full), len(full), cut_at)
start = len(out); out += cen
out += struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 3, 3, len(cen), start, 0)
open(ZIP, 'wb').write(out)
)PY");
  OpenZip();
  Bytes got;
  EXPECT_EQ(ExpandToMemory(0, got), -1);  // b.txt: its own data
  EXPECT_EQ(got, Data(3000));
  EXPECT_EQ(ExpandToMemory(1, got), 8);   // a.txt: b.txt's bytes are not its own
  EXPECT_EQ(ExpandToMemory(2, got), 8);   // cut.bin: what is left is not the whole file
}

TEST_F(ExtractItem, BadIndexAndUnreadableLocalHeader) {
  MakeZip(std::string(kData) + R"PY(
build(ZIP, [entry('a', data(10))])
b = bytearray(open(ZIP, 'rb').read())
cen = b.find(b'PK\x01\x02')
struct.pack_into('<I', b, cen + 42, len(b) - 10)  # local header offset near the end
open(ZIP, 'wb').write(b)
)PY");
  OpenZip();
  Bytes got;
  EXPECT_EQ(ExpandToMemory(-1, got), 16);
  EXPECT_EQ(ExpandToMemory(1, got), 16);
  // An unreadable local header fails the item by name, as an engine error.
  platform::TMemoryStream target;
  try {
    zip_.ExtractItemToStream(0, target);
    ADD_FAILURE() << "no exception";
  } catch (const EZAException& e) {
    EXPECT_EQ(e.NativeError, 8);
    EXPECT_NE(e.Message().find(u"\"a\": its local header"), std::u16string::npos);
  }
}

}  // namespace
}  // namespace engine::test
