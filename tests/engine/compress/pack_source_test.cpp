// PackSource: chunks, CRC and deflate data as the entry loop makes them, and a source that
// grows, shrinks or fails while it is read; PackStoredInto the same, read into place.
#include "engine/compress/pack_source.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <vector>

#include "engine/compress/deflate_stream.h"
#include "engine/crypto/sha256.h"
#include "platform/streams.h"
#include "tests/engine/raw_deflate.h"
#include "tests/support/test_support.h"

namespace engine {
namespace {

// A memory source that changes once its first chunk has been read.
class TChangingSource : public platform::TMemoryStream {
 public:
  // Grow adds 1000 bytes, Shrink drops 100 and so needs a source of at least that size,
  // ShrinkToNothing keeps just what the first read returned, and FailReading leaves the size
  // alone.
  enum class TChange { None, Grow, Shrink, ShrinkToNothing, FailReading };
  TChangingSource(std::vector<uint8_t> bytes, TChange change) : change_(change) {
    Bytes() = std::move(bytes);
  }
  int64_t Read(void* buffer, int64_t count) override {
    // A failed read looks like the end of the data, but the source still reports its full size.
    // That difference separates it from a source that shrank.
    if (failing_) return 0;
    // The read comes before the change, so the first chunk always holds original bytes.
    const int64_t n = TMemoryStream::Read(buffer, count);
    if (!changed_) {
      changed_ = true;
      if (change_ == TChange::Grow) Bytes().resize(Bytes().size() + 1000, 7);
      if (change_ == TChange::Shrink) Bytes().resize(Bytes().size() - 100);
      if (change_ == TChange::ShrinkToNothing) Bytes().resize(static_cast<size_t>(n));
      if (change_ == TChange::FailReading) failing_ = true;
    }
    return n;
  }

 private:
  TChange change_;
  bool changed_ = false;
  bool failing_ = false;
};

using test::RawInflate;

// PackStoredInto gives what PackSource gives for stored data, its bytes read into place.
void ExpectStoredIntoAgrees(const std::vector<uint8_t>& data, TChangingSource::TChange change,
                            int64_t chunk) {
  const std::atomic<bool> stop{false};
  TChangingSource copied(data, change);
  platform::TMemoryStream sink;
  const TPackedSource expected = PackSource(copied, sink, 1, false, chunk, true, stop);
  // A fresh source is needed because the first one has been read to its end and may have changed
  // its size.
  TChangingSource direct(data, change);
  // Three spare bytes show that the room may exceed the source.
  std::vector<uint8_t> into(data.size() + 3, 0xEE);
  const std::optional<TPackedSource> packed =
      PackStoredInto(direct, into, chunk, true, stop);
  // The result is dereferenced below, so an empty one has to end the helper here.
  ASSERT_TRUE(packed);
  EXPECT_EQ(packed->SourceSize, expected.SourceSize);
  EXPECT_EQ(packed->ItemSize, expected.ItemSize);
  EXPECT_EQ(packed->SizeAfter, expected.SizeAfter);
  EXPECT_EQ(packed->Changed, expected.Changed);
  EXPECT_EQ(packed->ReadFailed, expected.ReadFailed);
  EXPECT_EQ(packed->Crc, expected.Crc);
  EXPECT_EQ(packed->Sha256, expected.Sha256);
  // The loop indexes both lists by the expected count, so a differing length must stop the
  // comparison first.
  ASSERT_EQ(packed->Chunks.size(), expected.Chunks.size());
  for (size_t i = 0; i < expected.Chunks.size(); ++i) {
    EXPECT_EQ(packed->Chunks[i].InputEnd, expected.Chunks[i].InputEnd) << i;
    EXPECT_EQ(packed->Chunks[i].OutputEnd, expected.Chunks[i].OutputEnd) << i;
  }
  const int64_t end = expected.Chunks.empty() ? 0 : expected.Chunks.back().OutputEnd;
  // Giving both ends makes the lengths count too: the sink must hold exactly as many bytes as the
  // last chunk's OutputEnd says, and the spare room is left out.
  EXPECT_TRUE(std::equal(sink.Bytes().begin(), sink.Bytes().end(), into.begin(),
                         into.begin() + end));
}

// The entry loop's own deflate of the first size bytes of data.
std::vector<uint8_t> DeflateInChunks(const std::vector<uint8_t>& data, int64_t size,
                                     int64_t chunk) {
  // One deflater serves all chunks, so later chunks can refer back to earlier data.
  TDeflateStream deflater(1);
  std::vector<uint8_t> out, buffer;
  // With size 0 the loop does not run and the result is empty, without even a final block. The
  // empty deflated case below therefore expects an empty sink.
  for (int64_t at = 0; at < size; at += chunk) {
    const int64_t n = std::min(chunk, size - at);
    const size_t length = deflater.Deflate(data.data() + at, static_cast<size_t>(n),
                                           at + n == size, buffer);
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(length));
  }
  return out;
}

TEST(PackSource, SteadySourcesGiveTheEntryLoopsBytesChunkByChunk) {
  const std::atomic<bool> stop{false};
  constexpr int64_t kChunk = 65536;
  // With chunks of 65536 these sizes give no chunk, a tiny one, exactly one full chunk, a full one
  // plus a single byte, and five chunks of which the last holds 37856 bytes.
  for (const size_t size : {size_t{0}, size_t{1}, size_t{65536}, size_t{65537}, size_t{300000}}) {
    for (const bool deflate : {false, true}) {
      SCOPED_TRACE(testing::Message() << size << (deflate ? " deflated" : " stored"));
      const std::vector<uint8_t> data = testing_support::MakeData(size, 3, true);
      TChangingSource source(data, TChangingSource::TChange::None);
      platform::TMemoryStream sink;
      const TPackedSource packed = PackSource(source, sink, 1, deflate, kChunk, true, stop);
      EXPECT_EQ(packed.ItemSize, static_cast<int64_t>(size));
      EXPECT_FALSE(packed.Changed || packed.ReadFailed || packed.Stopped);
      // Crc holds the register before the final complement, so it is inverted to compare with
      // zlib.
      EXPECT_EQ(~packed.Crc, static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(size))));
      // Through the crypto backend alone (the system's library).
      TSha256 sha;
      sha.Update(data.data(), size);
      const TSha256Digest expectedDigest = sha.Final();
      EXPECT_EQ(packed.Sha256, expectedDigest);
      // This rounds up: 65537 gives (65537 + 65535) / 65536 = 2, while 0 gives 0.
      EXPECT_EQ(packed.Chunks.size(), (size + kChunk - 1) / kChunk);
      if (!packed.Chunks.empty()) {
        // OutputEnd counts from the start of the sink's data, so the last one equals everything
        // written.
        EXPECT_EQ(packed.Chunks.back().OutputEnd, static_cast<int64_t>(sink.Bytes().size()));
      }
      const std::vector<uint8_t> expected =
          deflate ? DeflateInChunks(data, static_cast<int64_t>(size), kChunk) : data;
      EXPECT_TRUE(sink.Bytes() == expected);
    }
    ExpectStoredIntoAgrees(testing_support::MakeData(size, 3, true),
                           TChangingSource::TChange::None, kChunk);
  }
}

TEST(PackSource, ASourceChangingWhileReadIsTakenAsFarAsItReachedWhenReadingBegan) {
  const std::atomic<bool> stop{false};
  // The steady source would be read as 4096, 4096 and 1808 bytes, so each change falls between the
  // first and second chunk.
  constexpr int64_t kChunk = 4096;
  const std::vector<uint8_t> data = testing_support::MakeData(10000, 5, true);
  using TChange = TChangingSource::TChange;
  // Growth is reported but the added 1000 bytes are not packed. A shrunken source yields what
  // remains: 9900 bytes, or just the first chunk of 4096. A failed read keeps the item size at
  // 10000 and does not count as a change.
  const struct {
    TChange change;
    int64_t itemSize;
    bool changed, failed;
  } cases[] = {
      {TChange::Grow, 10000, true, false},
      {TChange::Shrink, 9900, true, false},
      {TChange::ShrinkToNothing, 4096, true, false},
      {TChange::FailReading, 10000, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.change));
    ExpectStoredIntoAgrees(data, c.change, kChunk);
    TChangingSource source(data, c.change);
    platform::TMemoryStream sink;
    const TPackedSource packed = PackSource(source, sink, 1, true, kChunk, true, stop);
    // SourceSize stays at the size found at the start, even when ItemSize ends up smaller.
    EXPECT_EQ(packed.SourceSize, 10000);
    // A digest of part of the data would vouch for bytes never read.
    EXPECT_EQ(packed.Sha256.has_value(), !c.failed);
    EXPECT_EQ(packed.ItemSize, c.itemSize);
    EXPECT_EQ(packed.Changed, c.changed);
    EXPECT_EQ(packed.ReadFailed, c.failed);
    if (c.failed) {
      EXPECT_EQ(packed.Chunks.size(), 1u);  // what arrived before the failure
      // The checks below need the whole item, and here only the first 4096 bytes arrived.
      continue;
    }
    // InputEnd counts source bytes, so after shrinking to 9900 the last chunk ends there and not
    // at 10000.
    EXPECT_EQ(packed.Chunks.back().InputEnd, c.itemSize);
    EXPECT_EQ(~packed.Crc,
              static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(c.itemSize))));
    // The deflate data is whole and holds exactly the snapshot.
    const std::vector<uint8_t> snapshot(data.begin(), data.begin() + c.itemSize);
    EXPECT_TRUE(RawInflate(sink.Bytes(), snapshot.size()) == snapshot);
  }
}

TEST(PackSource, StoredIntoRefusesASourceLargerThanItsRoomAndReadsNothing) {
  const std::atomic<bool> stop{false};
  TChangingSource source(testing_support::MakeData(10000, 5, true), TChangingSource::TChange::None);
  // The room is one byte short of the source. The filler makes even a partial read visible, since
  // the refusal must come before the buffer is touched.
  std::vector<uint8_t> into(9999, 0xEE);
  EXPECT_FALSE(PackStoredInto(source, into, 4096, false, stop));
  EXPECT_EQ(std::count(into.begin(), into.end(), 0xEE), 9999);
}

TEST(PackSource, StopEndsBeforeTheNextChunk) {
  // The flag is set before the call, so not even the first chunk may be read.
  const std::atomic<bool> stop{true};
  TChangingSource source(testing_support::MakeData(10000, 5, true), TChangingSource::TChange::None);
  platform::TMemoryStream sink;
  const TPackedSource packed = PackSource(source, sink, 1, true, 4096, false, stop);
  EXPECT_TRUE(packed.Stopped);
  EXPECT_TRUE(packed.Chunks.empty());
  // Deflate is on, yet a stopped run adds no closing block, so the sink holds no finished stream
  // and Stopped has to be checked.
  EXPECT_TRUE(sink.Bytes().empty());
}

}  // namespace
}  // namespace engine
