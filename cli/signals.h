// Ctrl-C and SIGTERM as a cancel: while a job runs, the first SIGINT or SIGTERM sets the flag
// the job reads at its next progress event (the handler does nothing else); a second one
// ends the process at once, as it would without us. Install once, before the job starts.
#pragma once

#include <atomic>

namespace cli {

// Installs the handlers and returns the flag they set.
const std::atomic<bool>& InstallCancelSignals();

}  // namespace cli
