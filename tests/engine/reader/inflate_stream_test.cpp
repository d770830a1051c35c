/*
 * Drives TInflateStream the way a reader would: SetInput hands over a chunk, then Inflate is
 * called until that chunk is used up and its output drained. Inflate returns the number of bytes
 * written, where 0 is no error, or -1 for bad data. Besides plain round trips, the tests pin down
 * how many bytes may trail the deflate data, that an error persists, and that truncated data
 * yields no error.
 */
#include "engine/reader/inflate_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "tests/engine/raw_deflate.h"
#include "tests/support/test_support.h"

namespace engine {
namespace {

using Bytes = std::vector<uint8_t>;

using test::RawDeflate;

// Feeds packed in chunks of chunkSize and collects the output, as the item reader does.
// False when the stage reports a data error.
bool InflateAll(const Bytes& packed, size_t chunkSize, Bytes& plain, size_t outSize = 4096) {
  TInflateStream stage;
  EXPECT_TRUE(stage.Started());
  Bytes out(outSize);
  for (size_t at = 0; at < packed.size(); at += chunkSize) {
    const size_t n = std::min(chunkSize, packed.size() - at);
    stage.SetInput(packed.data() + at, n);
    for (;;) {
      const int64_t got = stage.Inflate(out.data(), out.size());
      if (got < 0) return false;
      plain.insert(plain.end(), out.begin(), out.begin() + got);
      // Both conditions are needed: with the input used up, a completely filled buffer can still
      // mean output waiting inside the stage. If the data ends exactly at a full buffer, one more
      // call returns 0 and ends the loop.
      if (!stage.InputLeft() && got < static_cast<int64_t>(out.size())) break;
    }
  }
  // True says only that no error was reported, not that the deflate data reached its end.
  return true;
}

TEST(InflateStream, ExpandsRawDeflateWhateverTheChunkAndOutputSizes) {
  const Bytes plain = testing_support::MakeData(300000, 7, true);
  const Bytes packed = RawDeflate(plain);
  for (size_t chunk : {size_t{1}, size_t{7}, size_t{4096}, packed.size()}) {
    for (size_t outSize : {size_t{1}, size_t{4096}, size_t{1} << 20}) {
      SCOPED_TRACE(testing::Message() << "chunk " << chunk << " output " << outSize);
      if (chunk == 1 && outSize == 1) continue;  // slow, and covered by its neighbours
      Bytes got;
      ASSERT_TRUE(InflateAll(packed, chunk, got, outSize));
      EXPECT_EQ(got, plain);
    }
  }
}

TEST(InflateStream, EmptyInputGivesNothing) {
  Bytes got;
  // Even empty data packs to a few bytes of deflate, so the stage really runs here.
  EXPECT_TRUE(InflateAll(RawDeflate({}), 4096, got));
  EXPECT_TRUE(got.empty());
}

// The cases with chunk 1 deliver the spare bytes in separate calls, so the limit of three has to
// hold over the whole stream rather than per chunk.
TEST(InflateStream, AcceptsUpToThreeSpareBytesAfterTheDeflateData) {
  const Bytes plain = testing_support::MakeData(5000, 3, true);
  struct Case {
    int spare;
    size_t chunk;
    bool ok;
  } cases[] = {{0, 4096, true},  {1, 4096, true}, {3, 4096, true}, {3, 1, true},
               {4, 4096, false}, {4, 1, false},   {9, 4096, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.spare << " spare bytes, chunk " << c.chunk);
    Bytes packed = RawDeflate(plain);
    packed.insert(packed.end(), c.spare, 0xA5);
    Bytes got;
    EXPECT_EQ(InflateAll(packed, c.chunk, got), c.ok);
    if (c.ok) {
      EXPECT_EQ(got, plain);
    }
  }
}

TEST(InflateStream, SpareBytesCountAcrossChunks) {
  Bytes packed = RawDeflate(testing_support::MakeData(100, 1, true));
  TInflateStream stage;
  Bytes out(4096);
  stage.SetInput(packed.data(), packed.size());
  // The 4096-byte buffer exceeds the 100 plain bytes, so one call can reach the end of the stream.
  ASSERT_GT(stage.Inflate(out.data(), out.size()), 0);
  ASSERT_TRUE(stage.Finished());
  const uint8_t two[2] = {1, 2};
  stage.SetInput(two, 2);
  EXPECT_EQ(stage.Inflate(out.data(), out.size()), 0);
  stage.SetInput(two, 2);
  // Two and two make four spare bytes, one over the limit, though neither chunk passes it alone.
  EXPECT_EQ(stage.Inflate(out.data(), out.size()), -1);
  EXPECT_EQ(stage.SpareBytes(), 4);
}

TEST(InflateStream, CorruptDataIsAnErrorThatSticks) {
  // The low three bits of 0xFF are the final-block flag and the type, binary 11.
  const Bytes bad = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};  // block type 3 does not exist
  TInflateStream stage;
  Bytes out(64);
  stage.SetInput(bad.data(), bad.size());
  EXPECT_EQ(stage.Inflate(out.data(), out.size()), -1);
  // No new input is set, yet the call must fail again instead of returning 0.
  EXPECT_EQ(stage.Inflate(out.data(), out.size()), -1);
}

TEST(InflateStream, TruncatedDataIsNoErrorButNeverFinishes) {
  const Bytes plain = testing_support::MakeData(50000, 9, false);
  Bytes packed = RawDeflate(plain);
  packed.resize(packed.size() / 2);
  TInflateStream stage;
  Bytes got;
  // Running out of input is not reported as -1, so only the shorter output reveals the loss here.
  EXPECT_TRUE(InflateAll(packed, 4096, got));
  EXPECT_LT(got.size(), plain.size());
}

}  // namespace
}  // namespace engine
