// A quick count of what a backup will read: the regular files below a list of folders and
// their sizes, so progress can cover the whole run from its start. It is an estimate (files
// may come and go before they are read); unreadable folders and links are passed over.
// Runs on the caller's thread; stops early, with what it counted, once cancel is set.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace jobs {

struct TWorkCount {
  int32_t Files = 0;
  int64_t Bytes = 0;
};

class TLeaveOut;

// folders: engine-form paths; a folder listed twice is counted once. What rules leave out
// is not counted.
TWorkCount CountWork(const std::vector<std::u16string>& folders,
                     const std::atomic<bool>* cancel = nullptr, TLeaveOut* rules = nullptr);

// The size of a file by engine-form path; 0 when it cannot be read.
int64_t FileSizeOf(const std::u16string& path);

}  // namespace jobs
