#include "cli/signals.h"

#include "platform/console.h"

namespace cli {

namespace {

// A signal handler can reach only static storage; lock-free so setting it is signal-safe.
std::atomic<bool> gCancel{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void OnCancel() {
  gCancel.store(true);
}

}  // namespace

const std::atomic<bool>& InstallCancelSignals() {
  platform::InstallCancelHandler(OnCancel);
  return gCancel;
}

}  // namespace cli
