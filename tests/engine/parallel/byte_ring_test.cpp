// TByteRing: regions never overlap while lent, room comes back only once every region
// reserved before it went back, the circle wraps to its start, and a region larger than the
// ring is refused.
#include "engine/parallel/byte_ring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace engine::parallel {
namespace {

TEST(ByteRing, LendsRegionsInACircleAndReusesThemInTheOrderReserved) {
  auto ring = std::make_shared<TByteRing>(1024);
  std::optional<TRingRegion> a = ring->Reserve(400);
  std::optional<TRingRegion> b = ring->Reserve(400);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(b->Data() - a->Data(), 448);  // regions start on cache lines
  EXPECT_FALSE(ring->Reserve(200));       // 128 bytes left at the end, none at the start
  EXPECT_TRUE(ring->Reserve(128));        // (given back at once)
  EXPECT_FALSE(ring->Reserve(1025));

  b.reset();  // given back before a: its room waits for a
  EXPECT_FALSE(ring->Reserve(300));
  a.reset();
  std::optional<TRingRegion> c = ring->Reserve(1024);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Size(), 1024);
  c.reset();

  // Wrapping: with one region at the end, the next goes to the start, up to the oldest.
  std::optional<TRingRegion> d = ring->Reserve(500);
  std::optional<TRingRegion> e = ring->Reserve(400);
  ASSERT_TRUE(d && e);
  d.reset();
  std::optional<TRingRegion> f = ring->Reserve(500);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Data() + 512, e->Data());
  EXPECT_FALSE(ring->Reserve(1));  // wrapped: nothing between f's end and e
}

TEST(ByteRing, RegionsHeldTogetherNeverShareAByte) {
  auto ring = std::make_shared<TByteRing>(10000);
  std::vector<TRingRegion> held;
  for (int round = 0; round < 200; ++round) {
    const int64_t size = 1 + (round * 397) % 3000;
    std::optional<TRingRegion> region = ring->Reserve(size);
    while (!region) {
      ASSERT_FALSE(held.empty()) << round;
      held.erase(held.begin());  // the oldest goes back first
      region = ring->Reserve(size);
    }
    std::memset(region->Data(), round & 0xFF, static_cast<size_t>(size));
    held.push_back(std::move(*region));
    for (size_t i = 0; i < held.size(); ++i) {
      const uint8_t mark = static_cast<uint8_t>((round - static_cast<int>(held.size() - 1 - i)) & 0xFF);
      for (int64_t at = 0; at < held[i].Size(); ++at)
        ASSERT_EQ(held[i].Data()[at], mark) << round << " " << i;
    }
  }
}

}  // namespace
}  // namespace engine::parallel
