/*
 * Checks the mapping between compression levels, numeric modes and chunk sizes, then the raw
 * deflate stream built chunk by chunk. One TDeflateStream carries its state from call to call, and
 * each call's output has to be appended in order, with the last call flagged so that the stream is
 * finished. The output is judged in two ways: by inflating it back to the input, and by comparing
 * it byte for byte with zlib's own framed output once the frame is removed.
 */
#include "engine/compress/deflate_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "engine/compress/compression_modes.h"
#include "tests/engine/raw_deflate.h"
#include "tests/support/test_support.h"

namespace engine {
namespace {

using test::RawInflate;

// Four levels cover ten modes, so only modes 0, 1, 6 and 9 survive a round trip; mode 3, for
// example, maps to clFastest, which maps back to 1. Chunk sizes follow the same groups: 512 KiB
// for modes 1 to 3, 1.5 MiB for 7 to 9, and 1 MiB for the others.
TEST(CompressionModes, LevelAndModeTables) {
  const struct {
    TZACompressionLevel level;
    uint8_t mode;
  } levels[] = {{TZACompressionLevel::clNone, 0},
                {TZACompressionLevel::clFastest, 1},
                {TZACompressionLevel::clNormal, 6},
                {TZACompressionLevel::clMax, 9}};
  for (const auto& c : levels) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(ModeFromLevel(c.level), c.mode);
    EXPECT_EQ(LevelFromMode(c.mode), c.level);
  }
  const TZACompressionLevel byMode[] = {
      TZACompressionLevel::clNone,    TZACompressionLevel::clFastest,
      TZACompressionLevel::clFastest, TZACompressionLevel::clFastest,
      TZACompressionLevel::clNormal,  TZACompressionLevel::clNormal,
      TZACompressionLevel::clNormal,  TZACompressionLevel::clMax,
      TZACompressionLevel::clMax,     TZACompressionLevel::clMax};
  const int64_t chunks[] = {1048576, 524288,  524288,  524288,  1048576,
                            1048576, 1048576, 1572864, 1572864, 1572864};
  for (uint8_t mode = 0; mode <= 9; ++mode) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(LevelFromMode(mode), byMode[mode]);
    EXPECT_EQ(ChunkSizeForMode(mode), chunks[mode]);
  }
}

// A bound of 0 would leave no room at all, so even empty input gets a full 256 bytes. The last
// case is 2253 * 256 = 576768.
TEST(DeflateStream, OutputBoundRoundsUpTo256) {
  EXPECT_EQ(TDeflateStream::OutputBound(0), 256u);
  EXPECT_EQ(TDeflateStream::OutputBound(1), 256u);
  EXPECT_EQ(TDeflateStream::OutputBound(524288), 576768u);  // 576,728 rounded up
}

TEST(DeflateStream, ChunksWithSyncFlushesInflateRawToTheInput) {
  const auto data = testing_support::MakeData(300000, 7, true);
  TDeflateStream stream(1);
  std::vector<uint8_t> packed, out;
  const size_t chunk = 100000;
  for (size_t at = 0; at < data.size(); at += chunk) {
    const bool last = at + chunk >= data.size();
    // The full chunk length is passed each time, which stays inside the data only because 300000
    // is a multiple of 100000.
    const size_t n = stream.Deflate(data.data() + at, chunk, last, out);
    // Only the first n bytes of out are stream data; the vector itself may be longer.
    packed.insert(packed.end(), out.begin(), out.begin() + static_cast<long>(n));
    if (!last) {
      // Every chunk but the last ends with the empty stored block of a sync flush.
      ASSERT_GE(n, 4u);
      EXPECT_EQ(std::vector<uint8_t>(out.begin() + static_cast<long>(n) - 4,
                                     out.begin() + static_cast<long>(n)),
                (std::vector<uint8_t>{0x00, 0x00, 0xFF, 0xFF}));
    }
  }
  EXPECT_EQ(RawInflate(packed, data.size()), data);
}

TEST(DeflateStream, MatchesZlibFramingWithHeaderAndTrailerCut) {
  const auto data = testing_support::MakeData(200000, 3, true);
  // Reference: a zlib-framed stream with the same parameters and flushes.
  z_stream z{};
  // Window bits of 15 select zlib framing: a 2-byte header in front and a 4-byte Adler-32 at the
  // end.
  ASSERT_EQ(deflateInit2(&z, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<uint8_t> framed(400000);
  z.next_out = framed.data();
  z.avail_out = static_cast<uInt>(framed.size());
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = 120000;
  ASSERT_EQ(deflate(&z, Z_SYNC_FLUSH), Z_OK);
  // deflate has already moved next_in past the first 120000 bytes, so only the new length is set.
  z.avail_in = 80000;
  ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  framed.resize(z.total_out);
  deflateEnd(&z);

  TDeflateStream stream(1);
  std::vector<uint8_t> out, ours;
  // The split must match the reference, because a sync flush ends a block and so shapes the bytes
  // that follow.
  size_t n = stream.Deflate(data.data(), 120000, false, out);
  ours.assign(out.begin(), out.begin() + static_cast<long>(n));
  n = stream.Deflate(data.data() + 120000, 80000, true, out);
  ours.insert(ours.end(), out.begin(), out.begin() + static_cast<long>(n));
  EXPECT_EQ(ours, std::vector<uint8_t>(framed.begin() + 2, framed.end() - 4));
}

TEST(DeflateStream, IncompressibleChunkFitsOneCall) {
  const auto data = testing_support::MakeData(524288, 11, false);
  TDeflateStream stream(9);
  std::vector<uint8_t> out;
  const size_t n = stream.Deflate(data.data(), data.size(), true, out);
  // The buffer keeps its full bound size after the call, so the returned n is the only measure of
  // the output.
  EXPECT_EQ(out.size(), TDeflateStream::OutputBound(data.size()));
  EXPECT_EQ(RawInflate(std::vector<uint8_t>(out.begin(), out.begin() + static_cast<long>(n)),
                       data.size()),
            data);
}

}  // namespace
}  // namespace engine
