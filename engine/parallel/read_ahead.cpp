#include "engine/parallel/read_ahead.h"

#include <utility>

namespace engine::parallel {

namespace {

// What a queued piece counts against the memory limits: its bytes and a little for itself.
int64_t CostOf(const TPiece& piece) {
  return static_cast<int64_t>(piece.Bytes.size() + piece.Text.size() * sizeof(char16_t)) + 64;
}

}  // namespace

// One task's queue and fate; guarded by the owner's FLock.
struct TPieceWriter::TState {
  explicit TState(int32_t key) : Key(key) {}
  const int32_t Key;
  std::deque<TPiece> Queue;
  int64_t Queued = 0;       // cost of Queue
  bool Stopped = false;     // the consumer dropped it: Put refuses, the queue stays empty
  bool Done = false;        // the task function returned or threw
  std::exception_ptr Error;
};

bool TPieceWriter::Put(TPiece piece) {
  const int64_t cost = CostOf(piece);
  std::unique_lock<std::mutex> guard(owner_.FLock);
  owner_.FChanged.wait(guard, [&] { return state_.Stopped || owner_.Fits(state_, cost); });
  if (state_.Stopped) return false;
  state_.Queue.push_back(std::move(piece));
  state_.Queued += cost;
  owner_.FQueued += cost;
  owner_.FChanged.notify_all();
  return true;
}

TReadAhead::TReadAhead(const TReadAheadLimits& limits, std::vector<int32_t> keys, TTask task)
    : FLimits(limits), FKeys(std::move(keys)), FTask(std::move(task)), FPool(limits.Threads) {
  std::lock_guard<std::mutex> guard(FLock);
  StartMore();
}

TReadAhead::~TReadAhead() {
  {
    std::lock_guard<std::mutex> guard(FLock);
    for (const auto& state : FWindow) Stop(*state);
    FWindow.clear();
  }
  FChanged.notify_all();
  // FPool, destroyed next, joins the running tasks: each ends at its next Put.
}

bool TReadAhead::Claim(int32_t key) {
  std::lock_guard<std::mutex> guard(FLock);
  if (FClaimed) {
    Stop(*FWindow.front());
    FWindow.pop_front();
    FClaimed = false;
  }
  while (!FWindow.empty() && FWindow.front()->Key < key) {
    Stop(*FWindow.front());
    FWindow.pop_front();
  }
  if (FWindow.empty()) {
    while (FNextStart < FKeys.size() && FKeys[FNextStart] < key) ++FNextStart;
  }
  StartMore();
  FClaimed = !FWindow.empty() && FWindow.front()->Key == key;
  FChanged.notify_all();  // the head may have changed: its task may now queue more
  return FClaimed;
}

bool TReadAhead::Next(TPiece& piece) {
  std::unique_lock<std::mutex> guard(FLock);
  if (!FClaimed) return false;
  TState& state = *FWindow.front();
  FChanged.wait(guard, [&] { return !state.Queue.empty() || state.Done; });
  if (!state.Queue.empty()) {
    piece = std::move(state.Queue.front());
    state.Queue.pop_front();
    const int64_t cost = CostOf(piece);
    state.Queued -= cost;
    FQueued -= cost;
    FChanged.notify_all();
    return true;
  }
  if (state.Error) std::rethrow_exception(std::exchange(state.Error, nullptr));
  return false;
}

void TReadAhead::Drop() {
  std::lock_guard<std::mutex> guard(FLock);
  if (!FClaimed) return;
  Stop(*FWindow.front());
  FWindow.pop_front();
  FClaimed = false;
  StartMore();
  FChanged.notify_all();
}

void TReadAhead::StartMore() {
  const size_t window = static_cast<size_t>(FLimits.Lookahead) + 1;
  while (FWindow.size() < window && FNextStart < FKeys.size()) {
    auto state = std::make_shared<TState>(FKeys[FNextStart++]);
    FWindow.push_back(state);
    FPool.Submit([this, state] { Run(state); });
  }
}

void TReadAhead::Stop(TState& state) {
  state.Stopped = true;
  FQueued -= state.Queued;
  state.Queued = 0;
  state.Queue.clear();
}

bool TReadAhead::Fits(const TState& state, int64_t cost) const {
  // The head always has room for one piece, and so keeps going while the others wait.
  if (&state == FWindow.front().get()) {
    return state.Queued == 0 || state.Queued + cost <= FLimits.HeadCap;
  }
  return FQueued + cost <= FLimits.Budget;
}

void TReadAhead::Run(const std::shared_ptr<TState>& state) {
  TPieceWriter out(*this, *state);
  std::exception_ptr error;
  try {
    FTask(state->Key, out);
  } catch (...) {
    error = std::current_exception();
  }
  std::lock_guard<std::mutex> guard(FLock);
  state->Done = true;
  // Handed over whole under the lock: the worker keeps no reference the consumer's rethrow
  // could meet.
  if (!state->Stopped) state->Error = std::move(error);
  error = nullptr;
  FChanged.notify_all();
}

}  // namespace engine::parallel
