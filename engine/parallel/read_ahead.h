// TReadAhead: runs one producer task per key on a worker pool, ahead of a single consumer that
// takes their output in key order. A task streams its output as pieces into a queue of its
// own; the consumer replays them on its thread, so whatever it does with them (events,
// prompts, writes) happens there and in the same order as without workers.
//
// Memory is bounded: at most Lookahead tasks are started beyond the consumer; the others
// queue only while all queues together hold at most Budget bytes, and the task the consumer
// is at (the head) while its own queue holds at most HeadCap, so never more than Budget +
// HeadCap are queued. A task over its share waits until the consumer takes pieces. Tasks
// start in key order on a FIFO pool, so the head is always running or finished and the
// consumer never waits for a task that cannot go on.
//
// Threading: the consumer's operations are called from one thread; a task's TPieceWriter is
// used by that task alone. The destructor stops every task (at its next Put) and joins.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/parallel/worker_pool.h"

namespace engine::parallel {

// One unit of a task's output: a tag of the producer's choosing, a number, bytes, a text, and
// an object the producer hands over to the consumer.
struct TPiece {
  int32_t Kind = 0;
  int64_t Value = 0;
  std::vector<uint8_t> Bytes;
  std::u16string Text;
  std::shared_ptr<void> Object;
};

struct TReadAheadLimits {
  int32_t Threads = 2;
  int32_t Lookahead = 16;          // tasks started beyond the one the consumer is at
  int64_t HeadCap = 4 << 20;       // bytes the task the consumer is at may queue
  int64_t Budget = 12 << 20;       // bytes all tasks may queue together before others wait
};

class TReadAhead;

// What a task writes its pieces through.
class TPieceWriter {
 public:
  // Queues piece for the consumer, first waiting while the task is over its share of memory.
  // False when the consumer no longer wants this task's output: the task should end.
  bool Put(TPiece piece);

 private:
  friend class TReadAhead;
  struct TState;
  TPieceWriter(TReadAhead& owner, TState& state) : owner_(owner), state_(state) {}
  TReadAhead& owner_;
  TState& state_;
};

class TReadAhead {
 public:
  using TTask = std::function<void(int32_t key, TPieceWriter& out)>;

  // keys: strictly increasing. task(key, out) runs on a worker for each key.
  TReadAhead(const TReadAheadLimits& limits, std::vector<int32_t> keys, TTask task);
  ~TReadAhead();
  TReadAhead(const TReadAhead&) = delete;
  TReadAhead& operator=(const TReadAhead&) = delete;

  // Moves the consumer to key: the task it was at and every task of a smaller key are
  // dropped (stopped, their output discarded). True when key has a task, whose output Next
  // then gives; false when it has none (never listed, or already passed).
  bool Claim(int32_t key);
  // The next piece of the claimed task, waiting for it. False when the task ended and all
  // its pieces were taken; a task that ended by an exception rethrows it here, once.
  bool Next(TPiece& piece);
  // Drops the claimed task's remaining output and stops it.
  void Drop();

 private:
  friend class TPieceWriter;
  using TState = TPieceWriter::TState;

  void StartMore();                  // REQUIRES: FLock held
  void Stop(TState& state);          // REQUIRES: FLock held
  bool Fits(const TState& state, int64_t cost) const;  // REQUIRES: FLock held
  void Run(const std::shared_ptr<TState>& state);

  const TReadAheadLimits FLimits;
  const std::vector<int32_t> FKeys;
  const TTask FTask;

  std::mutex FLock;
  std::condition_variable FChanged;
  std::deque<std::shared_ptr<TState>> FWindow;  // started tasks not yet passed, in key order
  size_t FNextStart = 0;                        // index into FKeys of the next task to start
  bool FClaimed = false;                        // FWindow.front() is claimed by the consumer
  int64_t FQueued = 0;                          // bytes queued by all tasks

  // Last: destroyed first, so no task outlives the state above.
  TWorkerPool FPool;
};

}  // namespace engine::parallel
