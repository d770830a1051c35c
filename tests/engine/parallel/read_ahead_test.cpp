// TReadAhead: output in key order whatever the workers' timing, tasks passed over are
// stopped, exceptions arrive after the pieces before them, and queued memory stays bounded.
#include "engine/parallel/read_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <stdexcept>
#include <string>

namespace engine::parallel {
namespace {

TPiece Numbered(int32_t key, int64_t n, size_t bytes = 0) {
  TPiece piece;
  piece.Kind = key;
  piece.Value = n;
  piece.Bytes.assign(bytes, static_cast<uint8_t>(n));
  return piece;
}

// Every piece of the claimed task, as "kind:value".
std::vector<std::string> Drain(TReadAhead& ahead) {
  std::vector<std::string> out;
  TPiece piece;
  while (ahead.Next(piece)) out.push_back(std::to_string(piece.Kind) + ":" + std::to_string(piece.Value));
  return out;
}

TEST(ReadAhead, GivesEachTasksPiecesInOrderAndStopsThoseClaimedPast) {
  TReadAheadLimits limits;
  limits.Threads = 3;
  limits.Lookahead = 4;
  std::atomic<int> refused{0};
  const std::vector<int32_t> keys = {1, 3, 4, 7, 8, 9, 12, 20, 21, 22};
  TReadAhead ahead(limits, keys, [&](int32_t key, TPieceWriter& out) {
    for (int64_t n = 0; n < key; ++n) {
      if (!out.Put(Numbered(key, n, 100))) {
        ++refused;
        return;
      }
    }
  });
  for (const int32_t key : {1, 4, 7, 8, 12, 21}) {  // 3, 9, 20 and 22 are passed over
    SCOPED_TRACE(key);
    ASSERT_TRUE(ahead.Claim(key));
    std::vector<std::string> expected;
    for (int n = 0; n < key; ++n) expected.push_back(std::to_string(key) + ":" + std::to_string(n));
    EXPECT_EQ(Drain(ahead), expected);
    EXPECT_FALSE(ahead.Next(*std::make_unique<TPiece>()));  // stays ended
  }
  EXPECT_FALSE(ahead.Claim(21));  // already passed
  EXPECT_FALSE(ahead.Claim(5));   // never listed
  EXPECT_FALSE(ahead.Claim(30));
}

TEST(ReadAhead, ATasksExceptionFollowsItsPiecesAndLaterTasksGoOn) {
  TReadAheadLimits limits;
  limits.Threads = 2;
  TReadAhead ahead(limits, {0, 1, 2}, [](int32_t key, TPieceWriter& out) {
    out.Put(Numbered(key, 10));
    out.Put(Numbered(key, 11));
    if (key == 1) throw std::runtime_error("item 1 is damaged");
  });
  ASSERT_TRUE(ahead.Claim(0));
  EXPECT_EQ(Drain(ahead), (std::vector<std::string>{"0:10", "0:11"}));
  ASSERT_TRUE(ahead.Claim(1));
  TPiece piece;
  EXPECT_TRUE(ahead.Next(piece));
  EXPECT_TRUE(ahead.Next(piece));
  EXPECT_THROW(ahead.Next(piece), std::runtime_error);
  EXPECT_FALSE(ahead.Next(piece));  // rethrown once
  ASSERT_TRUE(ahead.Claim(2));
  EXPECT_EQ(Drain(ahead), (std::vector<std::string>{"2:10", "2:11"}));
}

TEST(ReadAhead, QueuedOutputStaysWithinItsLimits) {
  constexpr int64_t kPieceBytes = 1000;
  constexpr int64_t kCost = kPieceBytes + 64;  // a piece's bytes and its bookkeeping
  TReadAheadLimits limits;
  limits.Threads = 4;
  limits.Lookahead = 8;
  limits.HeadCap = 10 * kCost;
  limits.Budget = 20 * kCost;
  std::mutex lock;
  std::condition_variable changed;
  int64_t outstanding = 0;  // put and not yet taken
  int64_t most = 0;
  std::vector<int32_t> keys;
  for (int32_t k = 0; k < 12; ++k) keys.push_back(k);
  TReadAhead ahead(limits, keys, [&](int32_t key, TPieceWriter& out) {
    for (int64_t n = 0; n < 50; ++n) {
      if (!out.Put(Numbered(key, n, kPieceBytes))) return;
      std::lock_guard<std::mutex> guard(lock);
      most = std::max(most, ++outstanding);
      changed.notify_all();
    }
  });
  ASSERT_TRUE(ahead.Claim(0));
  {
    // The head task alone fills its own share before anything is taken.
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return outstanding >= 10; });
  }
  for (const int32_t key : keys) {
    ASSERT_TRUE(key == 0 || ahead.Claim(key));
    TPiece piece;
    int64_t n = 0;
    while (ahead.Next(piece)) {
      EXPECT_EQ(piece.Value, n++);
      std::lock_guard<std::mutex> guard(lock);
      --outstanding;
    }
    EXPECT_EQ(n, 50);
  }
  // One piece may be counted as put before its taking is counted.
  EXPECT_LE(most, 10 + 20 + 1);
}

TEST(ReadAhead, EndingWhileTasksWaitForRoomStopsThem) {
  TReadAheadLimits limits;
  limits.Threads = 2;
  limits.HeadCap = 1;
  limits.Budget = 1;
  std::atomic<int> started{0};
  std::atomic<int> refused{0};
  {
    TReadAhead ahead(limits, {0, 1, 2, 3}, [&](int32_t, TPieceWriter& out) {
      ++started;
      for (;;) {
        if (!out.Put(Numbered(0, 0, 100))) {
          ++refused;
          return;
        }
      }
    });
    ASSERT_TRUE(ahead.Claim(0));
    TPiece piece;
    ASSERT_TRUE(ahead.Next(piece));
    ahead.Drop();
    EXPECT_FALSE(ahead.Next(piece));
  }  // joins: every task that started was refused and returned (how many started depends
     // on how soon the second worker got going)
  EXPECT_GE(started.load(), 1);
  EXPECT_EQ(refused.load(), started.load());
}

}  // namespace
}  // namespace engine::parallel
