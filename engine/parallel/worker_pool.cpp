#include "engine/parallel/worker_pool.h"

namespace engine::parallel {

int32_t DefaultThreadCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int32_t>(cores);
}

TWorkerPool::TWorkerPool(int32_t threads) {
  const int32_t count = threads < 1 ? 1 : threads;
  FWorkers.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) FWorkers.emplace_back([this] { WorkLoop(); });
}

TWorkerPool::~TWorkerPool() {
  {
    std::lock_guard<std::mutex> guard(FLock);
    FStopping = true;
    // Tasks never started break their promises: a waiter gets broken_promise, not a hang.
    FQueue.clear();
  }
  FWake.notify_all();
  for (std::thread& worker : FWorkers) worker.join();
}

std::future<void> TWorkerPool::Submit(std::function<void()> task) {
  return Run<void>(std::move(task));
}

void TWorkerPool::Enqueue(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> guard(FLock);
    FQueue.push_back(std::move(job));
  }
  FWake.notify_one();
}

void TWorkerPool::WorkLoop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> guard(FLock);
      FWake.wait(guard, [this] { return FStopping || !FQueue.empty(); });
      if (FQueue.empty()) return;
      job = std::move(FQueue.front());
      FQueue.pop_front();
    }
    job();  // a packaged task: its exception goes to its future
  }
}

}  // namespace engine::parallel
