#include "cli/signals.h"

#include <csignal>

namespace cli {

namespace {

// A signal handler can reach only static storage; lock-free so setting it is signal-safe.
std::atomic<bool> gCancel{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnCancelSignal(int) {
  gCancel.store(true);
}

}  // namespace

const std::atomic<bool>& InstallCancelSignals() {
  struct sigaction action {};
  action.sa_handler = OnCancelSignal;
  sigemptyset(&action.sa_mask);
  // Restart interrupted system calls (the job stops at its own pace); the handler resets to
  // the default, so a second signal ends the process.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  return gCancel;
}

}  // namespace cli
