// TWorkerPool: a fixed set of worker threads running tasks in the order they were given. The
// engine's concurrency lives here: callers hand work out with Submit and take results back in
// their own order through the futures, so events, prompts and the archive's byte order stay on
// the calling thread as with one thread. A task's exception reaches whoever waits on its future.
// The destructor discards tasks not yet started and joins the workers after the running ones.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace engine::parallel {

// Workers to use when the caller asks for "all cores": the host's count, at least 1.
int32_t DefaultThreadCount();

class TWorkerPool {
 public:
  explicit TWorkerPool(int32_t threads);
  ~TWorkerPool();
  TWorkerPool(const TWorkerPool&) = delete;
  TWorkerPool& operator=(const TWorkerPool&) = delete;

  int32_t Threads() const { return static_cast<int32_t>(FWorkers.size()); }

  std::future<void> Submit(std::function<void()> task);

  // Submits a task returning a value.
  template <typename R>
  std::future<R> Run(std::function<R()> task) {
    auto shared = std::make_shared<std::packaged_task<R()>>(std::move(task));
    std::future<R> result = shared->get_future();
    Enqueue([shared] { (*shared)(); });
    return result;
  }

 private:
  void Enqueue(std::function<void()> job);
  void WorkLoop();

  std::mutex FLock;
  std::condition_variable FWake;
  std::deque<std::function<void()>> FQueue;
  bool FStopping = false;
  std::vector<std::thread> FWorkers;
};

}  // namespace engine::parallel
