#include "platform/batched_stream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <vector>

#include "platform/exception.h"

namespace platform {
namespace {

std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
  return v;
}

// A memory stream that counts the writes reaching it and, while Room is set, takes at most
// that many more bytes (a disk filling up).
class TCountingStream : public TMemoryStream {
 public:
  int Writes = 0;
  int64_t Room = -1;  // -1: no limit
  int64_t Write(const void* buffer, int64_t count) override {
    ++Writes;
    if (Room >= 0 && count > Room) count = Room;
    if (Room >= 0) Room -= count;
    return TMemoryStream::Write(buffer, count);
  }
  int LastError() const override { return Room == 0 ? ENOSPC : 0; }
};

// Whatever mix of writes, seeks (inside the buffer, past its end, back before it), size
// changes and reads: the inner stream ends up as a plain stream given the same calls.
TEST(BatchedStream, EndsAsAPlainStreamGivenTheSameCalls) {
  for (const uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    TMemoryStream plain;
    TCountingStream inner;
    // Both start with some bytes and a position inside them.
    const auto start = Bytes(3000, 9);
    plain.WriteBuffer(start.data(), 3000);
    inner.WriteBuffer(start.data(), 3000);
    plain.SetPosition(2500);
    inner.SetPosition(2500);
    {
      TBatchedStream view(inner, 4096);
      for (int step = 0; step < 400; ++step) {
        const uint32_t op = rng() % 10;
        if (op < 5) {
          const size_t n = (rng() % 4 == 0) ? rng() % 9000 : rng() % 300;
          const auto data = Bytes(n, static_cast<uint8_t>(step));
          ASSERT_EQ(view.Write(data.data(), static_cast<int64_t>(n)), static_cast<int64_t>(n));
          plain.Write(data.data(), static_cast<int64_t>(n));
        } else if (op < 8) {
          const int64_t size = plain.Size();
          const int64_t to = static_cast<int64_t>(rng() % static_cast<uint32_t>(size + 64));
          const TSeekOrigin origin = op == 5 ? TSeekOrigin::Begin
                                     : op == 6 ? TSeekOrigin::Current
                                               : TSeekOrigin::End;
          const int64_t offset = origin == TSeekOrigin::Begin     ? to
                                 : origin == TSeekOrigin::Current ? to - plain.Position()
                                                                  : to - size;
          ASSERT_EQ(view.Seek(offset, origin), plain.Seek(offset, origin));
        } else if (op == 8) {
          const int64_t size = static_cast<int64_t>(rng() % static_cast<uint32_t>(plain.Size() + 100));
          view.SetSize(size);
          plain.SetSize(size);
          ASSERT_EQ(view.Position(), plain.Position());
        } else {
          std::vector<uint8_t> a(200), b(200);
          ASSERT_EQ(view.Read(a.data(), 200), plain.Read(b.data(), 200));
          ASSERT_EQ(a, b);
        }
        ASSERT_EQ(view.Size(), plain.Size());
        ASSERT_EQ(view.Position(), plain.Position());
      }
      view.Flush();
    }
    EXPECT_EQ(inner.Bytes(), plain.Bytes());
  }
}

TEST(BatchedStream, SmallWritesAndRewritesReachTheInnerStreamAsFewLargeOnes) {
  TCountingStream inner;
  TBatchedStream view(inner, 1 << 16);
  for (int i = 0; i < 500; ++i) {
    const auto head = Bytes(30, 1);
    const auto data = Bytes(100, static_cast<uint8_t>(i));
    const int64_t at = view.Position();
    view.WriteBuffer(head.data(), 30);
    view.Seek(20, TSeekOrigin::Current);  // a block the rewrite fills
    view.WriteBuffer(data.data(), 100);
    view.SetPosition(at);
    view.WriteBuffer(data.data(), 30);
    view.Seek(20, TSeekOrigin::Current);
    view.WriteBuffer(head.data(), 20);
    view.Seek(0, TSeekOrigin::End);
  }
  ASSERT_TRUE(view.Drain());
  EXPECT_EQ(inner.Size(), 500 * 150);
  EXPECT_LE(inner.Writes, 6);  // 2,500 writes unbatched
  const auto data = Bytes(100, static_cast<uint8_t>(499));
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 30, inner.Bytes().begin() + 499 * 150));
}

TEST(BatchedStream, NoRoomTakesNothingKeepsTheBufferAndGoesOnOnceThereIsRoom) {
  TCountingStream inner;
  TBatchedStream view(inner, 1000);
  const auto first = Bytes(800, 1);
  const auto second = Bytes(400, 2);
  ASSERT_EQ(view.Write(first.data(), 800), 800);
  inner.Room = 300;
  // The buffer cannot pass on: this write takes nothing and says why.
  EXPECT_EQ(view.Write(second.data(), 400), 0);
  EXPECT_EQ(view.LastError(), ENOSPC);
  EXPECT_EQ(view.Position(), 800);
  EXPECT_EQ(inner.Size(), 300);
  EXPECT_FALSE(view.Drain());
  EXPECT_THROW(view.Flush(), EWriteError);
  inner.Room = -1;
  ASSERT_EQ(view.Write(second.data(), 400), 400);
  ASSERT_TRUE(view.Drain());
  std::vector<uint8_t> expected = first;
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(inner.Bytes(), expected);
}

TEST(BatchedStream, CuttingBackBufferedBytesNeverTouchesTheInnerStream) {
  TCountingStream inner;
  const auto old = Bytes(500, 3);
  inner.WriteBuffer(old.data(), 500);
  inner.Writes = 0;
  TBatchedStream view(inner);
  const auto entry = Bytes(300, 4);
  view.WriteBuffer(entry.data(), 300);
  view.SetSize(500);  // the entry failed: what it wrote goes
  view.SetPosition(500);
  EXPECT_EQ(view.Size(), 500);
  EXPECT_EQ(inner.Writes, 0);
  ASSERT_TRUE(view.Drain());
  EXPECT_EQ(inner.Bytes(), old);
}

}  // namespace
}  // namespace platform
