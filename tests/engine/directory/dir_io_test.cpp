// The directory manager's signature scans: every hit once, in order, across chunk edges.
#include <gtest/gtest.h>

#include "engine/directory/dir_io.h"
#include "platform/streams.h"

namespace engine::dir_io {
namespace {

TEST(DirIo, VisitSignaturesSeesEveryHitOnceAcrossChunkEdges) {
  // Hits at 0, 5 (straddling the first 7-byte chunk's edge), 9 (overlapping bytes of the
  // previous one's tail) and at the very end.
  platform::TMemoryStream stream;
  stream.Bytes() = {'P', 'K', 7, 8, 0, 'P', 'K', 7, 8, 'P', 'K', 7, 8, 1, 2, 'P', 'K', 7, 8};
  for (uint64_t chunk : {uint64_t{4}, uint64_t{5}, uint64_t{7}, uint64_t{65535}}) {
    SCOPED_TRACE(chunk);
    std::vector<uint64_t> seen;
    const auto stop = VisitSignatures(
        stream, 0, 0x08074B50, [&](uint64_t at) { return seen.push_back(at), false; }, chunk);
    EXPECT_FALSE(stop);
    EXPECT_EQ(seen, (std::vector<uint64_t>{0, 5, 9, 15}));
    // Stops at the first position the visitor accepts, starting at from.
    EXPECT_EQ(VisitSignatures(
                  stream, 1, 0x08074B50, [](uint64_t at) { return at > 5; }, chunk),
              9u);
  }
}

}  // namespace
}  // namespace engine::dir_io
