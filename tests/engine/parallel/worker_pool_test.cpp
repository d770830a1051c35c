/*
 * Looks at the pool only through the futures it returns: each result sits in the future of its own
 * submission, a task's exception is rethrown by get(), and destroying the pool breaks the futures
 * of tasks that never ran.
 */
#include "engine/parallel/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace engine::parallel {
namespace {

TEST(WorkerPool, ResultsComeBackInTheCallersOrderWhateverFinishesFirst) {
  TWorkerPool pool(4);
  std::vector<std::future<int>> results;
  for (int i = 0; i < 64; ++i) {
    results.push_back(pool.Run<int>([i] {
      // Every third task is slowed so that later ones can overtake it on the other threads.
      if (i % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
      return i * i;
    }));
  }
  for (int i = 0; i < 64; ++i) EXPECT_EQ(results[static_cast<size_t>(i)].get(), i * i);
}

TEST(WorkerPool, ATasksExceptionReachesItsWaiterAndTheOthersRun) {
  TWorkerPool pool(2);
  auto bad = pool.Submit([] { throw std::runtime_error("read failed: a.txt"); });
  auto good = pool.Run<int>([] { return 7; });
  EXPECT_THROW(bad.get(), std::runtime_error);
  EXPECT_EQ(good.get(), 7);
}

TEST(WorkerPool, ClosingDropsTasksNotStartedWithoutHanging) {
  // Declared before the pool's scope because the tasks increment it by reference.
  std::atomic<int> ran{0};
  std::vector<std::future<void>> pending;
  {
    TWorkerPool pool(1);
    for (int i = 0; i < 200; ++i) {
      pending.push_back(pool.Submit([&ran] {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        ++ran;
      }));
    }
  }
  int broken = 0;
  for (auto& f : pending) {
    try {
      f.get();
    } catch (const std::future_error&) {
      ++broken;
    }
  }
  // How many tasks run before closing depends on timing, so only the sum is fixed.
  EXPECT_EQ(ran.load() + broken, 200);
  EXPECT_GE(DefaultThreadCount(), 1);
  EXPECT_EQ(TWorkerPool(0).Threads(), 1);
}

}  // namespace
}  // namespace engine::parallel
