// Requests and results of the backup and restore runs, shared by the command line and the
// desktop program. Plain data.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace jobs {

// Engine-form paths throughout (C:\home\ann\...); front ends convert host paths.
struct TBackupRequest {
  bool SmallMode = false;                // deflate (clFastest) instead of store (clNone)
  std::vector<std::u16string> Folders;   // each ending in '\', in list order, duplicates kept
  std::u16string ArchivePath;
};

struct TRestoreRequest {
  std::u16string ArchivePath;
};

// What the front end learns while a job runs. Every callback runs on the job's thread.
struct TJobObserver {
  // Overall percentage of the current transaction or extraction pass.
  std::function<void(double percent)> Progress;
  // A file starts (name as the engine shows it, disk form) with its size when known.
  std::function<void(const std::u16string& name)> FileStarted;
};

struct TJobResult {
  bool Completed = false;               // the run reached its end
  std::u16string FatalMessage;          // why it did not (the exception's message)
  std::vector<std::u16string> Skipped;  // items skipped or failed, with the reason
};

}  // namespace jobs
