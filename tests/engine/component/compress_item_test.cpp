// CompressItem and WriteWithRetry on memory streams: CRC, chunking and sync markers, framing,
// Zip64 values, empty and short sources, cancels, a full disk, and encryption.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/catalogue/dir_item.h"
#include "engine/component/base_archiver.h"
#include "engine/compress/crc32.h"
#include "engine/crypto/traditional_cipher.h"
#include "engine/errors/za_exception.h"
#include "platform/streams.h"
#include "tests/support/test_support.h"

namespace engine {
namespace {

using testing_support::MakeData;

// Exposes the compression members of the component.
class TCompressHarness : public TZipArchiver {
 public:
  using TZABaseArchiver::CompressItem;
  using TZABaseArchiver::WriteWithRetry;
  // These return references, so a test can preset the component's protected state as well as read
  // it, as the progress test does with the byte counts.
  bool& CancelRequest() { return FCancelRequest; }
  int64_t& TotalBytes() { return FTotalBytes; }
  int64_t& BytesDone() { return FBytesDone; }
};

// A memory stream that records the size of every write and can refuse writes past a limit.
class TRecordingStream : public platform::TMemoryStream {
 public:
  int64_t Write(const void* buffer, int64_t count) override {
    // Records the requested size before the limit is applied, so a refused or shortened write is
    // listed too.
    writes.push_back(count);
    // A negative limit means no limit. Otherwise only the part that fits is stored and its length
    // returned, as on a full disk: with limit 10 and position 4, a 100-byte write stores 6 bytes
    // and returns 6, and one tried at position 10 stores nothing and returns 0.
    if (limit >= 0 && Position() + count > limit) {
      const int64_t room = std::max<int64_t>(0, limit - Position());
      return room > 0 ? TMemoryStream::Write(buffer, room) : 0;
    }
    return TMemoryStream::Write(buffer, count);
  }
  std::vector<int64_t> writes;
  int64_t limit = -1;
};

// A source that claims more bytes than it delivers.
class TShortSource : public platform::TMemoryStream {
 public:
  // Only the reported size grows; reads still end at the real data, so a caller trusting Size()
  // runs out 100 bytes early.
  int64_t Size() override { return TMemoryStream::Size() + 100; }
};

// Zeros of any length, held nowhere: a huge source costs no memory or disk.
class TZeroSource : public platform::TStream {
 public:
  explicit TZeroSource(int64_t size) : size_(size) {}
  int64_t Read(void* buffer, int64_t count) override {
    // Reads are cut at the claimed size, so a caller sees a normal end of data: a short count,
    // then 0.
    const int64_t n = std::min(count, size_ - pos_);
    std::memset(buffer, 0, static_cast<size_t>(n));
    pos_ += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override {
    pos_ = origin == platform::TSeekOrigin::Begin     ? offset
           : origin == platform::TSeekOrigin::Current ? pos_ + offset
                                                      : size_ + offset;
    return pos_;
  }
  void SetSize(int64_t) override {}
  int64_t Size() override { return size_; }

 private:
  int64_t size_;
  int64_t pos_ = 0;
};

// Takes every byte and keeps only the count.
class TCountingSink : public TZeroSource {
 public:
  // Size 0 is enough because Write only adds to the counter; neither the size nor the position
  // kept by the base class changes.
  TCountingSink() : TZeroSource(0) {}
  int64_t Write(const void*, int64_t count) override {
    written += count;
    return count;
  }
  int64_t written = 0;
};

// Fills the bytes directly instead of calling Write, which would move the position to the end and
// leave nothing to read.
platform::TMemoryStream SourceOf(const std::vector<uint8_t>& data) {
  platform::TMemoryStream s;
  s.Bytes() = data;
  return s;
}

// Mode 0 gives a stored item (method 0), any other mode a deflated one (method 8).
TDirItem ItemFor(uint8_t mode) {
  TDirItem item;
  item.PackMode = mode;
  item.DataMethod = mode == 0 ? 0 : 8;
  item.Header.Method = item.DataMethod;
  // A recognisable starting value: tests of failing calls check that it is still there, which
  // shows that the header was not updated.
  item.Header.Crc32 = 0xFFFFFFFF;
  item.SourcePath = u"C:\\src\\a.bin";
  return item;
}

// CalcCrc32 starts from the preset and leaves out the final inversion, so it is applied here to
// get the value that a zip header holds.
uint32_t ZipCrc(const std::vector<uint8_t>& data) {
  return ~CalcCrc32(kCrc32Preset, data.data(), static_cast<int32_t>(data.size()));
}

struct InflateWalk {
  std::vector<uint8_t> output;
  int emptyBlocks = 0;         // empty stored blocks (sync markers) before the last block
  bool markersAligned = true;  // each ends on a byte boundary right after 00 00 FF FF
  bool consumedAll = false;
};

// Raw-inflates block by block, counting blocks that produce no output: with incompressible
// data only the empty stored block of a sync flush can do that.
InflateWalk WalkDeflate(const std::vector<uint8_t>& packed, size_t expected) {
  InflateWalk walk;
  // The 64 spare bytes let output that is too long show up in the comparison, instead of stopping
  // at the expected length.
  walk.output.resize(expected + 64);
  z_stream z{};
  // Negative window bits select raw deflate, with no zlib header or Adler-32 trailer expected. Any
  // trailer would therefore stay unread and make consumedAll false.
  EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
  z.next_in = const_cast<Bytef*>(packed.data());
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = walk.output.data();
  z.avail_out = static_cast<uInt>(walk.output.size());
  uLong lastBoundaryOut = 0;
  bool first = true;
  for (;;) {
    // Z_BLOCK makes inflate return at block boundaries, which is what lets the loop look at each
    // block's output separately.
    const int rc = inflate(&z, Z_BLOCK);
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK) {
      ADD_FAILURE() << "inflate failed: " << rc;
      break;
    }
    // Bit 128: stopped at the end of a block (or the start of the stream).
    if ((z.data_type & 128) && !(z.data_type & 64)) {
      // Bit 64 marks the last block, so an empty final block is not counted as a marker. For the
      // others, an unchanged total_out since the previous boundary means the block produced
      // nothing; the first stop only sets the reference.
      if (!first && z.total_out == lastBoundaryOut) {
        ++walk.emptyBlocks;
        const size_t consumed = packed.size() - z.avail_in;
        // The low three bits give the unused bits of the last byte taken, so 0 means a byte
        // boundary. The four bytes are the stored block's length 0 and its complement. One bad
        // marker keeps the result false, and the consumed check guards the indexing.
        walk.markersAligned = walk.markersAligned && (z.data_type & 7) == 0 && consumed >= 4 &&
                              packed[consumed - 4] == 0x00 && packed[consumed - 3] == 0x00 &&
                              packed[consumed - 2] == 0xFF && packed[consumed - 1] == 0xFF;
      }
      first = false;
      lastBoundaryOut = z.total_out;
    }
  }
  walk.consumedAll = z.avail_in == 0;
  // Trimmed to the bytes produced, so comparing with the source data checks the length as well.
  walk.output.resize(z.total_out);
  inflateEnd(&z);
  return walk;
}

TEST(CompressItem, StoredCrcOfCheckString) {
  TCompressHarness arc;
  const std::string text = "123456789";
  auto source = SourceOf(std::vector<uint8_t>(text.begin(), text.end()));
  platform::TMemoryStream target;
  TDirItem item = ItemFor(0);
  ASSERT_TRUE(arc.CompressItem(source, target, item));
  // The standard CRC-32 check value for the text "123456789", so this does not rely on the
  // project's own CRC code as ZipCrc does.
  EXPECT_EQ(item.Header.Crc32, 0xCBF43926u);
  EXPECT_EQ(item.Header.CompressedSize, 9u);
  EXPECT_EQ(item.Header.UncompressedSize, 9u);
  EXPECT_EQ(item.Header.Method, 0);
  EXPECT_FALSE(item.HasZip64);
  EXPECT_EQ(std::string(target.Bytes().begin(), target.Bytes().end()), text);
  EXPECT_EQ(arc.BytesDone(), 9);
}

// Deflate input is cut into chunks of 524288 bytes, with a marker between two chunks and none
// after the last. So 524288 bytes make one chunk and no marker, 524289 make two chunks and one
// marker, and 1048577 (twice 524288 plus 1) make three chunks and two markers.
TEST(CompressItem, SyncMarkersOnlyBetweenChunks) {
  const struct {
    size_t size;
    int markers;
  } cases[] = {{524288, 0}, {524289, 1}, {1048577, 2}, {100, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    TCompressHarness arc;
    const auto data = MakeData(c.size, 42, false);  // incompressible: no empty blocks by chance
    auto source = SourceOf(data);
    platform::TMemoryStream target;
    TDirItem item = ItemFor(1);
    ASSERT_TRUE(arc.CompressItem(source, target, item));
    EXPECT_EQ(item.Header.Method, 8);
    EXPECT_EQ(item.Header.CompressedSize, target.Bytes().size());
    EXPECT_EQ(item.Header.Crc32, ZipCrc(data));
    const InflateWalk walk = WalkDeflate(target.Bytes(), data.size());
    EXPECT_EQ(walk.output, data);
    EXPECT_TRUE(walk.consumedAll) << "no Adler-32 trailer may follow the deflate data";
    EXPECT_EQ(walk.emptyBlocks, c.markers);
    EXPECT_TRUE(walk.markersAligned);
  }
}

TEST(CompressItem, NoZlibHeaderInStoredData) {
  TCompressHarness arc;
  const auto data = MakeData(70000, 5, true);
  auto source = SourceOf(data);
  platform::TMemoryStream target;
  TDirItem item = ItemFor(6);
  ASSERT_TRUE(arc.CompressItem(source, target, item));
  // A zlib-framed reader must reject the data: it starts with no header.
  std::vector<uint8_t> out(data.size());
  uLongf outLen = out.size();
  EXPECT_NE(uncompress(out.data(), &outLen, target.Bytes().data(), target.Bytes().size()), Z_OK);
  // The same bytes inflate correctly as raw deflate, so the refusal above comes from the missing
  // framing and not from damaged data.
  EXPECT_EQ(WalkDeflate(target.Bytes(), data.size()).output, data);
}

TEST(CompressItem, StoredThreeMiBInThreeWrites) {
  TCompressHarness arc;
  const auto data = MakeData(3 * 1048576, 9, false);
  auto source = SourceOf(data);
  TRecordingStream target;
  TDirItem item = ItemFor(0);
  ASSERT_TRUE(arc.CompressItem(source, target, item));
  // Stored data goes out in 1 MiB pieces, twice the deflate chunk, and each piece is a single
  // write.
  EXPECT_EQ(target.writes, (std::vector<int64_t>{1048576, 1048576, 1048576}));
  EXPECT_EQ(item.Header.CompressedSize, 3145728u);
  EXPECT_EQ(item.Header.UncompressedSize, 3145728u);
  EXPECT_EQ(target.Bytes(), data);
}

TEST(CompressItem, EmptySourceIsStoredWithCrcZero) {
  // Modes 1 and 9 start out as method 8, so the test shows that empty input switches both method
  // fields to stored and writes no bytes, not even an empty deflate stream.
  for (uint8_t mode : {0, 1, 9}) {
    SCOPED_TRACE(int(mode));
    TCompressHarness arc;
    platform::TMemoryStream source, target;
    TDirItem item = ItemFor(mode);
    ASSERT_TRUE(arc.CompressItem(source, target, item));
    EXPECT_EQ(item.Header.Method, 0);
    EXPECT_EQ(item.DataMethod, 0);
    EXPECT_EQ(item.Header.Crc32, 0u);
    EXPECT_EQ(item.Header.CompressedSize, 0u);
    EXPECT_EQ(item.Header.UncompressedSize, 0u);
    EXPECT_TRUE(target.Bytes().empty());
  }
}

TEST(CompressItem, Zip64AlwaysMarksEvenOneByte) {
  TCompressHarness arc;
  arc.Zip64Mode = TZip64Mode::zmAlways;
  auto source = SourceOf({0x41});
  platform::TMemoryStream target;
  TDirItem item = ItemFor(1);
  ASSERT_TRUE(arc.CompressItem(source, target, item));
  EXPECT_TRUE(item.HasZip64);
  // In Zip64 form both 32-bit fields hold the all-ones marker, and the real sizes are in the Zip64
  // members: 1 byte in, and as many packed bytes as the target received.
  EXPECT_EQ(item.Header.CompressedSize, 0xFFFFFFFFu);
  EXPECT_EQ(item.Header.UncompressedSize, 0xFFFFFFFFu);
  EXPECT_EQ(item.Zip64Size, 1u);
  EXPECT_EQ(item.Zip64PackedSize, target.Bytes().size());
}

TEST(CompressItem, Zip64ValuesUnderZip64DisabledAreCode41) {
  TCompressHarness arc;
  arc.Zip64Mode = TZip64Mode::zmDisabled;
  TZeroSource source(int64_t{0x100000000});  // 4 GiB: the 32-bit fields cannot hold it
  TCountingSink target;
  TDirItem item = ItemFor(0);
  try {
    arc.CompressItem(source, target, item);
    FAIL() << "no exception";
  } catch (const EZAException& e) {
    EXPECT_EQ(e.NativeError, 41);
    EXPECT_NE(e.Message().find(u"Cannot compress file 'C:\\src\\a.bin'. Zip64 mode is not enabled"),
              std::u16string::npos);
  }
  // The size is one more than 0xFFFFFFFF. All of it has reached the target when the exception
  // comes, so the caller is left with written data to deal with.
  EXPECT_EQ(target.written, int64_t{0x100000000});
  EXPECT_FALSE(item.HasZip64);  // the item keeps its old header
}

TEST(CompressItem, ShortSourceRaisesCode34AndKeepsTheHeader) {
  TCompressHarness arc;
  TShortSource source;
  source.Bytes() = MakeData(1000, 1);
  platform::TMemoryStream target;
  TDirItem item = ItemFor(1);
  try {
    arc.CompressItem(source, target, item);
    FAIL() << "no exception";
  } catch (const EZAException& e) {
    EXPECT_EQ(e.NativeError, 34);
    // The message gives the claimed size, 1000 real bytes plus 100, and the count of 0 from the
    // read that found no more data.
    EXPECT_NE(e.Message().find(u"rfs.size = 1100, count = 0"), std::u16string::npos);
  }
  EXPECT_EQ(item.Header.Crc32, 0xFFFFFFFFu);
  EXPECT_EQ(item.Header.CompressedSize, 0u);
}

TEST(CompressItem, ProgressBeforeEachChunkAndCancel) {
  TCompressHarness arc;
  std::vector<double> file, overall;
  arc.OnFileProgress = [&](TZABaseArchiver&, const std::u16string& name, double p,
                           TZAProcessOperation, TZAProgressPhase phase, bool&) {
    EXPECT_EQ(name, u"C:\\src\\a.bin");
    EXPECT_EQ(phase, TZAProgressPhase::ppProcess);
    file.push_back(p);
  };
  arc.OnOverallProgress = [&](TZABaseArchiver&, double p, TZAProcessOperation, TZAProgressPhase,
                              bool&) { overall.push_back(p); };
  auto source = SourceOf(MakeData(3 * 1048576, 2));
  platform::TMemoryStream target;
  TDirItem item = ItemFor(0);
  ASSERT_TRUE(arc.CompressItem(source, target, item));
  ASSERT_EQ(file.size(), 3u);
  // Progress is reported before a chunk is handled, so the second of three calls stands at one
  // third and 100 is never reported here.
  EXPECT_DOUBLE_EQ(file[1], 100.0 / 3);
  EXPECT_EQ(overall, (std::vector<double>{50.0, 50.0, 50.0}));  // no total known

  // With a total, the overall share counts the bytes of finished items too.
  overall.clear();
  // Both counters are set because the first call has already advanced BytesDone. With 1 of 4 MiB
  // done, the two chunks of this item report 1/4 and then 2/4, that is 25 and 50.
  arc.TotalBytes() = 4 * 1048576;
  arc.BytesDone() = 1048576;
  auto again = SourceOf(MakeData(2 * 1048576, 2));
  item = ItemFor(0);
  ASSERT_TRUE(arc.CompressItem(again, target, item));
  EXPECT_EQ(overall, (std::vector<double>{25.0, 50.0}));

  // A cancel on the second chunk stops the item.
  int calls = 0;
  // The flag is set on the second call only. As the call precedes its chunk, just the first
  // 1048576 bytes are in the target when the item stops.
  arc.OnFileProgress = [&](TZABaseArchiver&, const std::u16string&, double, TZAProcessOperation,
                           TZAProgressPhase, bool& cancel) { cancel = ++calls == 2; };
  auto third = SourceOf(MakeData(3 * 1048576, 2));
  platform::TMemoryStream cut;
  item = ItemFor(0);
  EXPECT_FALSE(arc.CompressItem(third, cut, item));
  EXPECT_TRUE(arc.CancelRequest());
  EXPECT_EQ(cut.Bytes().size(), 1048576u);
}

TEST(CompressItem, FullDiskWithoutHandlerGivesUp) {
  TCompressHarness arc;
  auto source = SourceOf(MakeData(2 * 1048576, 4));
  TRecordingStream target;
  // The first 1048576-byte write fits; of the second only 451424 bytes do. With no OnDiskFull
  // handler to ask, the call returns false and sets the cancel request instead of throwing.
  target.limit = 1500000;
  TDirItem item = ItemFor(0);
  EXPECT_FALSE(arc.CompressItem(source, target, item));
  EXPECT_TRUE(arc.CancelRequest());
  EXPECT_EQ(item.Header.Crc32, 0xFFFFFFFFu);  // header untouched
}

TEST(WriteWithRetry, RetriesFromTheSamePositionWhileTheHandlerSaysGoOn) {
  TCompressHarness arc;
  TRecordingStream target;
  target.limit = 10;
  int asked = 0;
  arc.OnDiskFull = [&](TZABaseArchiver&, int32_t volume, const std::u16string&, bool& cancel) {
    EXPECT_EQ(volume, 0);
    ++asked;
    target.limit = asked == 2 ? -1 : 10;  // room appears on the second question
    cancel = false;
  };
  const auto data = MakeData(100, 3);
  // Four bytes already in place make the start position nonzero, so a retry that went back to 0
  // would overwrite them and be noticed.
  target.Write("abcd", 4);
  EXPECT_TRUE(arc.WriteWithRetry(target, data.data(), 100));
  EXPECT_EQ(asked, 2);
  // The first two attempts each store 6 bytes at positions 4 to 9 before the limit stops them; the
  // third writes all 100 from position 4. A retry that did not go back would leave the partial
  // bytes in and give a larger size.
  EXPECT_EQ(target.Size(), 104);
  EXPECT_EQ(std::vector<uint8_t>(target.Bytes().begin() + 4, target.Bytes().end()), data);
  EXPECT_FALSE(arc.CancelRequest());
}

TEST(CompressItem, ClassicEncryptionCarriesTheCrcInItsHeader) {
  TCompressHarness arc;
  // More than one deflate chunk (524288 bytes), so the cipher state has to carry on correctly from
  // one chunk to the next.
  const auto data = MakeData(600000, 8, true);
  auto source = SourceOf(data);
  platform::TMemoryStream target;
  TDirItem item = ItemFor(1);
  item.EntryPassword = "secret";
  item.Header.Flags = 1;
  ASSERT_TRUE(arc.CompressItem(source, target, item));
  EXPECT_EQ(item.Header.Crc32, ZipCrc(data));
  EXPECT_EQ(item.Header.CompressedSize, target.Bytes().size());

  TZATraditionalKeys keys;
  // The header check reads from the current position and prepares the keys. Decryption must then
  // go on with those same keys from byte 12, right after the encryption header.
  target.SetPosition(0);
  ASSERT_TRUE(CheckTraditionalHeader(target, "secret", keys, item.Header.Crc32, 0, 0));
  std::vector<uint8_t> body(target.Bytes().begin() + 12, target.Bytes().end());
  TraditionalDecrypt(keys, body.data(), body.size());
  EXPECT_EQ(WalkDeflate(body, data.size()).output, data);
}

// A source whose bytes change once it has been read from the start twice: the classic
// cipher's CRC reading, then the data reading.
class TEditedBetweenReadings : public platform::TMemoryStream {
 public:
  int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override {
    // Only seeks to the very start are counted, and the bit is flipped before the second one takes
    // effect. The first reading thus sees the old byte 10 and the second the new one. If
    // CompressItem rewinds more or less often, the change falls at another moment.
    if (origin == platform::TSeekOrigin::Begin && offset == 0 && ++rewinds == 2) Bytes()[10] ^= 1;
    return TMemoryStream::Seek(offset, origin);
  }
  int rewinds = 0;
};

TEST(CompressItem, ClassicEntryWhoseSourceChangedBetweenReadingsFailsWithCode34) {
  // Its header's check byte would not match the data's CRC: the right password would be
  // refused when reading back.
  TCompressHarness arc;
  TEditedBetweenReadings source;
  source.Bytes() = MakeData(1000, 4, true);
  platform::TMemoryStream target;
  TDirItem item = ItemFor(1);
  item.EntryPassword = "secret";
  item.Header.Flags = 1;
  try {
    arc.CompressItem(source, target, item);
    FAIL() << "no exception";
  } catch (const EZAException& e) {
    EXPECT_EQ(e.NativeError, 34);
  }
  // The header is left as it was, so neither reading's CRC reaches the item.
  EXPECT_EQ(item.Header.Crc32, 0xFFFFFFFFu);
}

TEST(CompressItem, AesEntryHasSaltVerifierAndCodeAroundTheData) {
  const struct {
    TZACryptoAlgorithm method;
    size_t saltLength;
  } cases[] = {{TZACryptoAlgorithm::caAES_128, 8}, {TZACryptoAlgorithm::caAES_256, 16}};
  for (const auto& c : cases) {
    TCompressHarness arc;
    arc.SetPassword("pw");
    arc.EncryptionMethod = c.method;
    const auto data = MakeData(5000, 1, false);
    auto source = SourceOf(data);
    platform::TMemoryStream target;
    // Stored, so the encrypted part has exactly the 5000 bytes of the source and the total size
    // can be computed.
    TDirItem item = ItemFor(0);
    item.EntryPassword = "pw";
    ASSERT_TRUE(arc.CompressItem(source, target, item));
    EXPECT_EQ(item.Header.Method, 99);
    // For AES entries the CRC field is zero; the 10-byte authentication code after the data does
    // the checking instead.
    EXPECT_EQ(item.Header.Crc32, 0u);
    // Salt, 2-byte password verifier, data and code all count as compressed size: 8 + 2 + 5000 +
    // 10 = 5020 for AES-128, and 5028 for AES-256 with its 16-byte salt.
    EXPECT_EQ(item.Header.CompressedSize, c.saltLength + 2 + 5000 + 10);
    EXPECT_EQ(target.Bytes().size(), c.saltLength + 2 + 5000 + 10);
  }
}

}  // namespace
}  // namespace engine
