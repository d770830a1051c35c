// Requests and results of the backup and restore runs, shared by the command line and the
// desktop program. Plain data.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace jobs {

// Engine-form paths throughout (C:\home\ann\...); front ends convert host paths.
struct TBackupRequest {
  bool SmallMode = false;               // deflate (clFastest) instead of store (clNone)
  std::vector<std::u16string> Folders;  // each ending in '\', in list order, duplicates kept
  std::u16string ArchivePath;
};

struct TRestoreRequest {
  std::u16string ArchivePath;
};

// A snapshot of a running job, for progress displays.
struct TJobProgress {
  double Percent = 0;          // of the current transaction or extraction pass
  int32_t FilesDone = 0;       // items finished in it
  int32_t FilesTotal = 0;      // items it will process
  int64_t BytesDone = 0;       // source bytes done in the whole run
  std::u16string CurrentFile;  // as the user knows it: host form for absolute paths
};

// What the front end learns while a job runs, and how it stops one. The callback runs on
// the job's thread; Cancel may be set from any thread (a UI handler, a signal handler) and
// the job stops at the engine's next progress event.
struct TJobObserver {
  std::function<void(const TJobProgress&)> Progress;
  const std::atomic<bool>* Cancel = nullptr;
};

struct TJobResult {
  bool Completed = false;               // the run reached its end and its work is in place
  bool Cancelled = false;               // it stopped because Cancel was set
  std::u16string FatalMessage;          // why it did not complete
  std::vector<std::u16string> Skipped;  // every item not handled, named, with the reason
  int32_t ItemsDone = 0;                // items written to the archive or restored
  bool DirectoryRebuilt = false;        // the archive's items were rebuilt from local headers
};

}  // namespace jobs
